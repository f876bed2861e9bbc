#include "win32/main_window.h"

#include <commctrl.h>
#include <imm.h>
#include <shellapi.h>

#include <atomic>
#include <exception>
#include <system_error>

#include "form/settings_record.h"
#include "win32/message_box.h"
#include "win32/save_dialog.h"
#include "win32/wide.h"

namespace pelun::win32 {
namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get != nullptr && window != nullptr) {
    if (const UINT dpi = get(window); dpi != 0) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(instance, MainWindow::kClassName, &wc)) return true;
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = MainWindow::kClassName;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace

MainWindow::MainWindow(AppDirs dirs, WindowHooks hooks) : dirs_(std::move(dirs)), hooks_(std::move(hooks)) {
  std::error_code ec;
  databaseFound_ = std::filesystem::is_regular_file(dirs_.databaseFile, ec);
  form_ = std::make_unique<SearchForm>(dirs_.databaseFile);
}

MainWindow::~MainWindow() {
  refreshStop_.store(true);
  if (refresh_.joinable()) refresh_.join();
  // A job still at work is stopped; its remaining calls reach no one.
  bridge_.reset();
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

bool MainWindow::Create(int show) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterWindowClass(instance, &MainWindow::Proc)) return false;
  // The window's place: the screen's top-left corner; its size: the client
  // area at the monitor's DPI.
  const UINT dpi = DpiOf(nullptr);
  const SIZE size = WindowSizeFor(kWindowStyle, 0, dpi);
  window_ = CreateWindowExW(0, kClassName, L"Pelun", kWindowStyle, 0, 0, size.cx, size.cy, nullptr, nullptr, instance,
                            this);
  if (window_ == nullptr) return false;
  if (const UINT actual = DpiOf(window_); actual != dpi) {
    const SIZE again = WindowSizeFor(kWindowStyle, 0, actual);
    SetWindowPos(window_, nullptr, 0, 0, again.cx, again.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
  ShowWindow(window_, show);
  UpdateWindow(window_);
  // The start-up step runs once the window is on screen and its show is
  // over.
  if (!afterShowPosted_) {
    afterShowPosted_ = true;
    PostMessageW(window_, kAfterShowMessage, 0, 0);
  }
  return true;
}

bool MainWindow::PreTranslate(MSG& msg) const {
  return window_ != nullptr && IsDialogMessageW(window_, &msg);
}

LRESULT CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* self = nullptr;
  if (message == WM_NCCREATE) {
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
  LRESULT result = 0;
  if (bridge_ && bridge_->Handle(message, wParam, lParam, result)) return result;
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
      // The application-starting cursor over the whole window while a job
      // runs.
      if (!run_.Idle() && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // The focus leaves with the window and comes back where it was, as in
      // a dialog.
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (const HWND focus = GetFocus(); focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
      } else {
        const HWND back = lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)
                              ? lastFocus_
                              : GetNextDlgTabItem(window_, nullptr, FALSE);
        if (back != nullptr) SetFocus(back);
      }
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      Guarded([this] { OnClose(); });
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case kAfterShowMessage:
      Guarded([this] { FinishStartUp(); });
      return 0;
    case kEndProgramMessage:
      DestroyWindow(window_);
      return 0;
    case kRefreshProgressMessage:
      SetStatus(RefreshStatusText(static_cast<int>(wParam)));
      return 0;
    case kRefreshDoneMessage:
      Guarded([this] { FinishRefresh(); });
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::OnCreate() {
  dpi_ = DpiOf(window_);
  controls_.Create(window_, dpi_);
  keyword_.Attach(controls_.txtWord);
  // The check lists take no input method.
  ImmAssociateContextEx(controls_.clstArea, nullptr, 0);
  ImmAssociateContextEx(controls_.clstCompany, nullptr, 0);
  view_ = std::make_unique<ConditionsView>(controls_, keyword_);
  view_->Show(form_->Values());
  bridge_ = std::make_unique<JobBridge>(window_, *this);
  taskbar_.Initialize(window_);
  // The first control in tab order has the focus at start.
  lastFocus_ = controls_.chkArea;
}

void MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  controls_.Place(dpi);
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::OnCommand(int id, int code) {
  switch (id) {
    case kChkArea:
      if (code == BN_CLICKED) React([this] { return form_->AllAreasChanged(); });
      break;
    case kChkCompany:
      if (code == BN_CLICKED) React([this] { return form_->AllCompaniesChanged(); });
      break;
    case kChkUpdate:
      if (code == BN_CLICKED) React([] { return Reaction{}; });
      break;
    case kCmbArea:
      // The user's pick: taken when the closed list's selection changes
      // (the arrow keys), or when the dropped-down list closes on an entry.
      if (code == CBN_DROPDOWN) comboReacted_ = false;
      if (code == CBN_SELCHANGE && !SendMessageW(controls_.cmbArea, CB_GETDROPPEDSTATE, 0, 0)) {
        comboReacted_ = true;
        React([this] { return form_->AreaEntryPicked(); });
      }
      if (code == CBN_SELENDOK) {
        if (!comboReacted_) React([this] { return form_->AreaEntryPicked(); });
        comboReacted_ = false;
      }
      break;
    case kTxtWord:
      if (code == EN_CHANGE) keyword_.FollowChange();
      break;
    case kBtnAction:
      if (code == BN_CLICKED) Guarded([this] { StartJob(); });
      break;
    case kBtnClear:
      if (code == BN_CLICKED) Guarded([this] { ClearConditions(); });
      break;
    case kBtnCancel:
      if (code == BN_CLICKED) Guarded([this] { AskToStop(); });
      break;
    case kBtnUpdateArea:
      if (code == BN_CLICKED) Guarded([this] { RefreshCityTable(); });
      break;
    default:
      break;
  }
}

void MainWindow::OnNotify(const NMHDR& header) {
  if (header.code != LVN_ITEMCHANGED) return;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  if (header.hwndFrom == controls_.clstArea && view_->AreaList().IsUserToggle(change)) {
    React([this] {
      form_->AreaToggled();
      return Reaction{};
    });
  } else if (header.hwndFrom == controls_.clstCompany && view_->CompanyList().IsUserToggle(change)) {
    React([this] {
      form_->CompanyToggled();
      return Reaction{};
    });
  }
}

// ---------------------------------------------------------------------------
// Start-up and closing

void MainWindow::FinishStartUp() {
  // A per-user folder that could not be prepared: said once, then the window
  // goes on with what it has.
  for (const std::string& warning : dirs_.warnings) Show(SettingsWarning(warning));
  if (databaseFound_) {
    React([this] { return form_->Restore(LoadSettingsFile(dirs_.settingsFile)); });
  } else {
    Show(DatabaseMissingMessage());
    EndProgram();
  }
  if (hooks_.afterShowDone) hooks_.afterShowDone();
}

void MainWindow::OnClose() {
  if (run_.Apply(RunEvent::CloseAsked) == RunEffect::SaveAndClose) {
    SaveSettings();
    DestroyWindow(window_);
    return;
  }
  if (Show(CloseQuestion()) != Answer::Yes) return;
  const std::optional<RunEffect> effect = run_.Apply(RunEvent::CloseConfirmed);
  Job* const job = RunningJob();
  if (effect == RunEffect::StopJob && job) {
    // A job whose work is over but whose end has not arrived yet: the end
    // closes the program.
    if (job->Running()) job->Stop();
  } else {
    // The job has ended meanwhile (its end message may be up).
    FinishClosing();
  }
}

void MainWindow::FinishClosing() {
  EnableWindow(controls_.btnCancel, FALSE);
  run_.Apply(RunEvent::JobEnded);
  SaveSettings();
  EndProgram();
}

void MainWindow::SaveSettings() {
  Guarded([this] {
    view_->Read(form_->Values());
    SaveSettingsFile(dirs_.settingsFile, form_->Record());
  });
}

void MainWindow::EndProgram() { PostMessageW(window_, kEndProgramMessage, 0, 0); }

// ---------------------------------------------------------------------------
// The conditions

void MainWindow::React(const std::function<Reaction()>& reaction) {
  Reaction done;
  try {
    view_->Read(form_->Values());
    done = reaction();
  } catch (const std::exception& e) {
    done.error = e.what();
  } catch (...) {
    done.error = std::string();
  }
  view_->Show(form_->Values());
  view_->MoveFocus(done.focus);
  ShowEnabled();
  if (done.error) ReportError(*done.error);
}

void MainWindow::ShowEnabled() {
  view_->Enable(EnabledIn(run_.State(), form_->Values().updatedOnly));
  KeepFocusUsable();
}

void MainWindow::KeepFocusUsable() {
  const HWND focus = GetFocus();
  if (focus != nullptr && IsWindowEnabled(focus)) return;
  // The next control in tab order that takes the focus.
  if (const HWND next = GetNextDlgTabItem(window_, focus, FALSE); next != nullptr) SetFocus(next);
}

void MainWindow::ClearConditions() {
  if (Show(ClearQuestion()) != Answer::Yes) return;
  React([this] { return form_->Clear(); });
}

// ---------------------------------------------------------------------------
// Start and stop

bool MainWindow::ChooseOutputFile() {
  const SaveDialogTexts texts = SaveDialog();
  saveFileName_ = Wide(texts.proposedName);
  const std::optional<std::wstring> chosen =
      hooks_.chooseSaveFile ? hooks_.chooseSaveFile(texts) : ChooseSaveFile(window_, texts);
  if (!chosen || chosen->empty()) return false;
  saveFileName_ = Wide(WithCsvExtension(Utf8(*chosen)));

  // An existing file is replaced: it must go first.
  const std::filesystem::path out(saveFileName_);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(out, ec))) {
    std::filesystem::remove(out, ec);
    std::error_code ec2;
    if (ec || std::filesystem::exists(std::filesystem::symlink_status(out, ec2))) {
      Show(FileInUseMessage());
      return false;
    }
  }
  return true;
}

void MainWindow::StartJob() {
  if (!run_.Find(RunEvent::StartAccepted) || Refreshing()) return;
  view_->Read(form_->Values());
  JobRequest request = form_->Request();
  if (const RequestProblem problem = CheckRequest(request); problem != RequestProblem::None) {
    Show(RefusalMessage(problem));
    return;
  }
  if (!ChooseOutputFile()) return;

  run_.Apply(RunEvent::StartAccepted);
  ShowEnabled();
  SetStatus(StartStatusText());
  progressValue_ = 0;
  SendMessageW(controls_.prgBar, PBM_SETPOS, 0, 0);
  SetFocus(controls_.btnCancel);
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  if (!RunningJob()) {
    request.output = std::filesystem::path(saveFileName_);
    form_->LookUpCityCodes(request);
    bridge_->Start(std::move(request));  // no retries
  }
}

void MainWindow::AskToStop() {
  Job* const asked = RunningJob();
  // No job (its end is being told), or its work is over and its end will
  // settle it; a stop already asked for winds down.
  const std::optional<RunTransition> click = run_.Find(RunEvent::CancelClicked);
  if (!click || click->effect != RunEffect::AskToStop || !asked || !asked->Running()) return;
  // The job may have ended, or the window been closed, while the question
  // was up.
  if (Show(StopQuestion()) == Answer::Yes && RunningJob() == asked &&
      run_.Apply(RunEvent::StopConfirmed) == RunEffect::StopJob) {
    asked->Stop();
  }
}

void MainWindow::ClickCityRefresh() { OnCommand(kBtnUpdateArea, BN_CLICKED); }

void MainWindow::RefreshCityTable() {
  // The city table refresh runs off the window's thread, on a connection of
  // its own; the conditions wait meanwhile, as during a job.
  if (!run_.Idle() || Refreshing()) return;
  view_->Read(form_->Values());
  view_->Enable(EnabledIn(RunState::Running, form_->Values().updatedOnly));
  EnableWindow(controls_.btnCancel, FALSE);
  refreshStop_.store(false);
  const std::filesystem::path database = dirs_.databaseFile;
  const HWND window = window_;
  refresh_ = std::thread([this, database, window] {
    RefreshOptions options;
    options.stop = &refreshStop_;
    options.progress = [window](int prefecture) {
      PostMessageW(window, kRefreshProgressMessage, static_cast<WPARAM>(prefecture), 0);
    };
    try {
      AreaDb db(database);
      refreshResult_ = RefreshCities(db, options);
    } catch (const std::exception& e) {
      refreshResult_ = RefreshResult{};
      refreshResult_.outcome = RefreshOutcome::PageMissing;
      refreshResult_.message = e.what();
    }
    PostMessageW(window, kRefreshDoneMessage, 0, 0);
  });
}

void MainWindow::FinishRefresh() {
  if (refresh_.joinable()) refresh_.join();
  SetStatus(std::string());
  ShowEnabled();
  Show(refreshResult_.Replaced() ? RefreshDoneMessage() : RefreshFailedMessage(refreshResult_.message));
}

// ---------------------------------------------------------------------------
// The job's progress and end

void MainWindow::OnAreaCount(int areaCount) {
  progressMax_ = areaCount > 0 ? areaCount : 1;
  progressValue_ = 0;
  SendMessageW(controls_.prgBar, PBM_SETRANGE32, 0, progressMax_);
  SendMessageW(controls_.prgBar, PBM_SETPOS, 0, 0);
}

void MainWindow::OnAreaStarted() {
  if (progressValue_ < progressMax_) ++progressValue_;
  SendMessageW(controls_.prgBar, PBM_SETPOS, static_cast<WPARAM>(progressValue_), 0);
  if (taskbar_.Ready()) {
    taskbar_.SetValue(static_cast<std::uint64_t>(progressValue_), static_cast<std::uint64_t>(progressMax_));
  }
}

void MainWindow::OnStatus(const std::string& areaName, int done, int total) {
  SetStatus(BusinessStatusText(areaName, done, total));
}

void MainWindow::OnEnded(const JobReport& report) {
  Guarded([&] {
    const std::optional<RunTransition> end = run_.Find(RunEvent::JobEnded);
    if (end && end->effect == RunEffect::SaveAndQuit) {
      FinishClosing();
    } else {
      // A stop the user asked for ends silently.
      if (!end || end->effect == RunEffect::TellOutcome) TellOutcome(report);
      BackToIdle();
    }
  });
  if (hooks_.jobFinished) hooks_.jobFinished(report);
}

void MainWindow::TellOutcome(const JobReport& report) {
  const EndOfRun end = EndOfRunFor(report);
  if (end.alert) {
    MessageBeep(MB_ICONQUESTION);
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window_;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 30;
    flash.dwTimeout = 700;
    FlashWindowEx(&flash);
  }
  if (!end.message) return;
  if (Show(*end.message) != Answer::Yes || !end.offersToOpen) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::path(saveFileName_), ec)) {
    if (hooks_.openFile) {
      hooks_.openFile(saveFileName_);
    } else {
      ShellExecuteW(nullptr, L"open", saveFileName_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  } else {
    Show(FileMissingMessage());
  }
}

void MainWindow::BackToIdle() {
  if (taskbar_.Ready()) taskbar_.SetState(TaskbarProgressState::None);
  SetStatus(std::string());
  progressValue_ = 0;
  SendMessageW(controls_.prgBar, PBM_SETPOS, 0, 0);
  run_.Apply(RunEvent::JobEnded);
  ShowEnabled();
}

// ---------------------------------------------------------------------------
// Messages

Answer MainWindow::Show(const Message& message) { return ShowMessage(window_, message); }

void MainWindow::ReportError(const std::string& text) { Show(ErrorMessage(text)); }

void MainWindow::ReportStartupError(const std::string& text) { ShowMessage(nullptr, ErrorMessage(text)); }

void MainWindow::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError(std::string());
  }
}

void MainWindow::SetStatus(const std::string& utf8) { controls_.SetStatus(Wide(utf8)); }

}  // namespace pelun::win32
