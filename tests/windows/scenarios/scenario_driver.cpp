/*
 * Answers message boxes on the current thread from a 50 ms thread timer, and drives controls by
 * sending them the messages a user's action would produce. The timer callback reaches the one live
 * driver through a global pointer that the constructor sets and the destructor clears. The timer
 * fires only while messages are dispatched, whether by Pump or by a box's own modal loop. Each
 * newly seen dialog is read (caption, longest static text, icon, buttons, default button, topmost
 * flag), recorded in `boxes_`, and answered with the next queued button or a fallback. Each input
 * helper ends with a short Settle, so the window's handlers have run before the caller checks
 * anything.
 */
#include "tests/windows/scenarios/scenario_driver.h"

#include <commctrl.h>

#include <algorithm>

#include "win32/wide.h"

namespace pelun::win32 {
namespace {

// Set by the constructor and cleared by the destructor; a second live driver would take the timer
// callbacks from the first.
ScenarioDriver* g_driver = nullptr;

// The 64-character buffer truncates longer class names, but the names compared here are short; a
// failed call leaves the zero-filled buffer, so the result is empty.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// Callback for EnumThreadWindows: keeps visible windows of the system dialog class "#32770", which
// message boxes use, and returns TRUE so enumeration goes on.
BOOL CALLBACK CollectDialog(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && ClassOf(window) == L"#32770")
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The box's icon and text: its static controls (their identifiers differ
// between systems).
struct BoxContents {
  HICON icon = nullptr;
  std::wstring text;
};

// Icon-style statics give the icon through STM_GETICON; among text statics the longest text wins,
// so a short label cannot replace the message.
BOOL CALLBACK ReadStatic(HWND child, LPARAM contents) {
  auto& c = *reinterpret_cast<BoxContents*>(contents);
  if (ClassOf(child) != L"Static") return TRUE;
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    c.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  } else if (const std::wstring text = TextOf(child); text.size() > c.text.size()) {
    c.text = text;
  }
  return TRUE;
}

// Matches only when the box shows the same shared handle that LoadIconW returns for the system
// icon; any other icon, a warning for instance, gives '?'.
char IconLetter(HICON icon) {
  if (icon == nullptr) return '-';
  if (icon == LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION))) return 'q';
  if (icon == LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION))) return 'i';
  if (icon == LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_ERROR))) return 'e';
  return '?';
}

}  // namespace

// With a null window, SetTimer picks the timer id itself; it is kept for KillTimer.
ScenarioDriver::ScenarioDriver() {
  g_driver = this;
  timer_ = SetTimer(nullptr, 0, 50, &ScenarioDriver::Tick);
}

ScenarioDriver::~ScenarioDriver() {
  KillTimer(nullptr, timer_);
  g_driver = nullptr;
}

void CALLBACK ScenarioDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_driver != nullptr) g_driver->AnswerBoxes();
}

// `handled_` stops a box from being read and clicked twice, since it stays open until its posted
// click is processed and the timer may fire again before that.
void ScenarioDriver::AnswerBoxes() {
  std::vector<HWND> dialogs;
  EnumThreadWindows(GetCurrentThreadId(), &CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
  for (HWND box : dialogs) {
    if (std::find(handled_.begin(), handled_.end(), box) != handled_.end()) continue;
    handled_.push_back(box);
    SeenBox seen;
    seen.caption = TextOf(box);
    BoxContents contents;
    EnumChildWindows(box, &ReadStatic, reinterpret_cast<LPARAM>(&contents));
    seen.text = contents.text;
    seen.icon = IconLetter(contents.icon);
    seen.yesNo = GetDlgItem(box, IDYES) != nullptr;
    // A button counts as the default only through its BS_DEFPUSHBUTTON style; if no button has it,
    // `defaultButton` stays 0.
    for (int id : {IDOK, IDYES, IDNO}) {
      const HWND button = GetDlgItem(box, id);
      if (button != nullptr && (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        seen.defaultButton = id;
    }
    seen.topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    // Fallback: No for a Yes/No box, otherwise OK; queued answers are used in the order the boxes
    // appear.
    int button = seen.yesNo ? IDNO : IDOK;
    if (answers_.empty()) {
      seen.expected = false;
    } else {
      button = answers_.front();
      answers_.pop_front();
    }
    boxes_.push_back(seen);
    // Posted rather than sent, so the box's own modal loop handles the click after this timer
    // callback has returned.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
  }
  // Boxes gone are forgotten (a handle may come back for a new box).
  handled_.erase(std::remove_if(handled_.begin(), handled_.end(), [](HWND w) { return !IsWindow(w); }), handled_.end());
}

// `done` is tested before every wait; each wait lasts at most 20 ms, or less if input arrives.
// Pump returns false once the deadline has passed, even if `done` would have held later.
bool ScenarioDriver::Pump(const std::function<bool()>& done, int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

void ScenarioDriver::Settle(int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  // The Pump limit is `ms` plus a second, so the time check in `done` always ends the loop before
  // Pump's own deadline.
  Pump([end] { return GetTickCount64() > end; }, ms + 1000);
}

// The WM_COMMAND is sent, so the parent's handler, including any modal box it opens and the timer
// answers, has finished before Settle.
void ScenarioDriver::Click(HWND button) {
  // What a button tells its window when it is clicked (a check box or radio
  // button changes its mark first).
  const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
  // Only the auto styles change their mark here; other button types just get the notification.
  if (type == BS_AUTOCHECKBOX) {
    const bool checked = SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageW(button, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (type == BS_AUTORADIOBUTTON) {
    // The others of its group lose their mark.
    for (HWND other = GetNextDlgGroupItem(GetParent(button), button, FALSE); other != nullptr && other != button;
         other = GetNextDlgGroupItem(GetParent(button), other, FALSE)) {
      SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
  }
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  Settle(20);
}

// The row is given focus and selection first, because the space key acts on the list's focused
// item.
void ScenarioDriver::ToggleRow(HWND list, int row) {
  SetFocus(list);
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0x00390001);
  SendMessageW(list, WM_KEYUP, VK_SPACE, 0xC0390001);
  Settle(20);
}

// CB_SETCURSEL sends no notification to the parent, so CBN_SELENDOK is sent to `window` by hand.
void ScenarioDriver::Pick(HWND window, HWND combo, int index) {
  SetFocus(combo);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  Settle(20);
}

// Each character goes through the edit's own WM_CHAR handling, so any text limit set on the
// control still applies.
void ScenarioDriver::Type(HWND edit, const std::wstring& text) {
  SetFocus(edit);
  for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
  Settle(20);
}

}  // namespace pelun::win32
