/*
 * Hosts the presenter in a fixed-size top-level window. Proc finds the MainWindow through the
 * pointer stored at WM_NCCREATE. Handle sends commands, list notifications, closing and the
 * window's own messages to the presenter, and the WindowView methods carry out what the presenter
 * asks. Create posts kAfterShowMessage, so StartUp runs only after the window is shown. Post
 * carries calls from other threads as heap std::function objects that Handle runs and deletes.
 * Quit posts kEndProgramMessage, whose DestroyWindow leads to WM_DESTROY and PostQuitMessage,
 * which ends the message loop.
 */
#include "win32/main_window.h"

#include <commctrl.h>
#include <imm.h>
#include <shellapi.h>

#include "form/save_folder.h"
#include "win32/message_box.h"
#include "win32/save_dialog.h"
#include "win32/wide.h"

namespace pelun::win32 {
namespace {

// There is no thick frame and no maximize box, so the size is set only from the DPI through
// WindowSizeFor.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The progress bar and the taskbar both use 0..1000, matching the presenter's thousandths.
constexpr int kProgressSteps = 1000;

bool RegisterWindowClass(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW wc{};
  // A class already registered in this process is reused, so a second MainWindow can call Create.
  if (GetClassInfoExW(instance, MainWindow::kClassName, &wc)) return true;
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour index plus one is the documented way to give a colour as a class brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = MainWindow::kClassName;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace

MainWindow::MainWindow(AppDirs dirs, WindowHooks hooks) : hooks_(std::move(hooks)) {
  // The static_cast reaches the private WindowView base, which only the class itself can name.
  presenter_ = std::make_unique<WindowPresenter>(static_cast<WindowView&>(*this), std::move(dirs),
                                                 DocumentsFolder(UserEnvironment::FromProcess()));
}

MainWindow::~MainWindow() {
  // A run or a refresh still at work is stopped; their calls reach no one.
  presenter_.reset();
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

bool MainWindow::Create(int show) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterWindowClass(instance, &MainWindow::Proc)) return false;
  // The screen's top-left corner; the client area sized at the monitor's DPI.
  const UINT dpi = DpiOf(nullptr);
  const SIZE size = WindowSizeFor(kWindowStyle, 0, dpi);
  window_ =
      CreateWindowExW(0, kClassName, L"Pelun", kWindowStyle, 0, 0, size.cx, size.cy, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  // If the window lands on a monitor with a different DPI, it is resized; the empty rectangle
  // keeps it at 0,0. For example, a window planned at 96 DPI that lands at 144 is resized for 144.
  if (const UINT actual = DpiOf(window_); actual != dpi) OnDpiChanged(actual, RECT{0, 0, 0, 0});
  ShowWindow(window_, show);
  UpdateWindow(window_);
  // The start-up step runs once the window is on screen and its show is over.
  if (!afterShowPosted_) {
    afterShowPosted_ = true;
    PostMessageW(window_, kAfterShowMessage, 0, 0);
  }
  return true;
}

bool MainWindow::PreTranslate(MSG& msg) const { return window_ != nullptr && IsDialogMessageW(window_, &msg); }

LRESULT CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    // lpCreateParams is the `this` passed to CreateWindowExW. Messages that arrive before
    // WM_NCCREATE find no pointer and go to DefWindowProcW.
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_SETCURSOR:
      // The application-starting cursor over the whole window during a run.
      if (busy_ && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      OnActivate(LOWORD(wParam) != WA_INACTIVE);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      // DefWindowProcW is skipped on purpose, because it would destroy the window; the presenter
      // decides, and a refusal keeps the window open.
      if (presenter_ && presenter_->CloseAsked()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case kAfterShowMessage:
      presenter_->StartUp();
      return 0;
    case kCallMessage: {
      // Taking the pointer made by Post means it is deleted even if the call throws.
      const std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lParam));
      (*call)();
      return 0;
    }
    case kEndProgramMessage:
      DestroyWindow(window_);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::OnCreate() {
  controls_.Create(window_, DpiOf(window_));
  SendMessageW(controls_.prgBar, PBM_SETRANGE32, 0, kProgressSteps);
  keyword_.Attach(controls_.txtWord);
  // The check lists take no input method.
  ImmAssociateContextEx(controls_.clstArea, nullptr, 0);
  ImmAssociateContextEx(controls_.clstCorporationType, nullptr, 0);
  // ConditionsView takes the controls and the keyword field by reference, so both must exist
  // first.
  conditions_ = std::make_unique<ConditionsView>(controls_, keyword_);
  conditions_->Show(presenter_->Values());
  // This can fail on older systems; ShowProgress then checks Ready and skips the taskbar.
  taskbar_.Initialize(window_);
  // The first control in tab order has the focus at start.
  lastFocus_ = controls_.chkArea;
}

void MainWindow::OnActivate(bool active) {
  // The focus leaves with the window and comes back where it was, as in a
  // dialog.
  if (!active) {
    if (const HWND focus = GetFocus(); focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
    return;
  }
  const HWND back = lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)
                        ? lastFocus_
                        : GetNextDlgTabItem(window_, nullptr, FALSE);
  if (back != nullptr) SetFocus(back);
}

void MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
  const SIZE size = WindowSizeFor(kWindowStyle, 0, dpi);
  // Only the suggested position is used; the size comes from the client size at the new DPI.
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  controls_.Place(dpi);
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::OnCommand(int id, int code) {
  WindowPresenter& p = *presenter_;
  const bool clicked = code == BN_CLICKED;
  switch (id) {
    case kChkArea:
      if (clicked) p.AllAreasChanged();
      break;
    case kChkCorporationType:
      if (clicked) p.AllCorporationTypesChanged();
      break;
    case kChkUpdate:
      if (clicked) p.UpdatedOnlyChanged();
      break;
    case kCmbArea:
      // The user's pick: taken when the closed list's selection changes (the
      // arrow keys), or when the dropped-down list closes on an entry.
      if (code == CBN_DROPDOWN) comboReacted_ = false;
      if (code == CBN_SELCHANGE && !SendMessageW(controls_.cmbArea, CB_GETDROPPEDSTATE, 0, 0)) {
        comboReacted_ = true;
        p.AreaEntryPicked();
      }
      if (code == CBN_SELENDOK) {
        if (!comboReacted_) p.AreaEntryPicked();
        comboReacted_ = false;
      }
      break;
    case kTxtWord:
      if (code == EN_CHANGE) keyword_.FollowChange();
      break;
    case kBtnAction:
      if (clicked) p.StartClicked();
      break;
    case kBtnClear:
      if (clicked) p.ClearClicked();
      break;
    case kBtnCancel:
      if (clicked) p.CancelClicked();
      break;
    case kBtnUpdateArea:
      if (clicked) p.RefreshClicked();
      break;
    default:
      break;
  }
}

void MainWindow::OnNotify(const NMHDR& header) {
  if (header.code != LVN_ITEMCHANGED) return;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  // IsUserToggle keeps item changes made by the program from reaching the presenter as user
  // toggles.
  if (header.hwndFrom == controls_.clstArea && conditions_->AreaList().IsUserToggle(change)) {
    presenter_->AreaToggled();
  } else if (header.hwndFrom == controls_.clstCorporationType &&
             conditions_->CorporationTypeList().IsUserToggle(change)) {
    presenter_->CorporationTypeToggled();
  }
}

// ---------------------------------------------------------------------------
// The view

void MainWindow::EnableControls(const EnabledControls& enabled) {
  conditions_->Enable(enabled);
  // The focus left on a control just disabled moves on in tab order.
  const HWND focus = GetFocus();
  if (focus != nullptr && IsWindowEnabled(focus)) return;
  // With no focus, GetNextDlgTabItem starts from the first control in tab order.
  if (const HWND next = GetNextDlgTabItem(window_, focus, FALSE); next != nullptr) SetFocus(next);
}

void MainWindow::FocusCancel() {
  SetFocus(controls_.btnCancel);
  // RDW_UPDATENOW paints the window and its children before returning, rather than waiting for
  // WM_PAINT from the queue.
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void MainWindow::ShowBusy(bool busy) {
  busy_ = busy;
  // The cursor changes at once; from then on WM_SETCURSOR keeps the busy cursor over the client
  // area.
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(busy ? IDC_APPSTARTING : IDC_ARROW)));
}

Answer MainWindow::Ask(const Message& message) { return ShowMessage(window_, message); }

void MainWindow::ReportStartupError(const std::string& text) { ShowMessage(nullptr, ErrorMessage(text)); }

std::optional<SaveFileChoice> MainWindow::ChooseSaveFile(const SaveFileQuestion& question) {
  return hooks_.chooseSaveFile ? hooks_.chooseSaveFile(question) : win32::ChooseSaveFile(window_, question);
}

void MainWindow::ShowStatus(const std::string& text) { controls_.SetStatus(Utf8ToWide(text)); }

void MainWindow::ShowProgress(std::optional<int> thousandths) {
  // No value sets the bar to 0 and takes the progress off the taskbar button; 250 shows a quarter
  // on both.
  SendMessageW(controls_.prgBar, PBM_SETPOS, static_cast<WPARAM>(thousandths.value_or(0)), 0);
  if (!taskbar_.Ready()) return;
  if (thousandths) {
    taskbar_.SetValue(static_cast<std::uint64_t>(*thousandths), kProgressSteps);
  } else {
    taskbar_.SetState(TaskbarProgressState::None);
  }
}

void MainWindow::Alert() {
  MessageBeep(MB_ICONQUESTION);
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = window_;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  flash.uCount = 30;
  // The caption and button flash 700 ms apart while the window is not in the foreground.
  flash.dwTimeout = 700;
  FlashWindowEx(&flash);
}

void MainWindow::OpenFile(const std::filesystem::path& file, std::function<void()> failed) {
  const bool opened = hooks_.openFile ? hooks_.openFile(file)
                                      : reinterpret_cast<INT_PTR>(ShellExecuteW(window_, L"open", file.c_str(), nullptr,
                                                                                nullptr, SW_SHOWNORMAL)) > 32;
  // `failed` runs before OpenFile returns, on the window's thread.
  if (!opened) failed();
}

// Posting lets the current message finish before the window is destroyed.
void MainWindow::Quit() { PostMessageW(window_, kEndProgramMessage, 0, 0); }

void MainWindow::Post(std::function<void()> call) {
  auto* posted = new std::function<void()>(std::move(call));
  // After a successful post, the kCallMessage case owns the object; if nothing was posted it is
  // deleted here.
  if (window_ == nullptr || !PostMessageW(window_, kCallMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

}  // namespace pelun::win32
