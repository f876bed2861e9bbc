/*
 * Shows the presenter's messages as MessageBoxW boxes. MessageBoxFlags turns a Message into the
 * flags for its icon, buttons and default button. ShowMessage installs a CBT hook on the calling
 * thread for the box's lifetime. When a box of class #32770 is activated, the hook sets it
 * topmost, then removes itself. The hook handle is a global shared by both functions, and either
 * one clears it once it is unhooked. The button pressed is mapped back to an Answer.
 */
#include "win32/message_box.h"

#include <iterator>

#include "win32/wide.h"

namespace pelun::win32 {

UINT MessageBoxFlags(const Message& message) {
  // Every box asks to be topmost and in the foreground.
  UINT flags = MB_TOPMOST | MB_SETFOREGROUND;
  switch (message.icon) {
    case MessageIcon::None:
      break;
    case MessageIcon::Information:
      flags |= MB_ICONINFORMATION;
      break;
    case MessageIcon::Question:
      flags |= MB_ICONQUESTION;
      break;
    case MessageIcon::Error:
      flags |= MB_ICONERROR;
      break;
  }
  if (message.buttons == MessageButtons::YesNo) {
    flags |= MB_YESNO;
    // In a Yes/No box the second button is No, so this makes No the default.
    if (message.defaultAnswer == Answer::No) flags |= MB_DEFBUTTON2;
  } else {
    flags |= MB_OK;
  }
  return flags;
}

namespace {

// Set only while ShowMessage waits on a box; null means no hook is installed.
HHOOK g_topmostHook = nullptr;

// The box is made topmost as it is activated, also where the system leaves
// MB_TOPMOST to a window manager that is not there (wine without one).
LRESULT CALLBACK MakeTopmost(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t name[16] = {};
    GetClassNameW(box, name, static_cast<int>(std::size(name)));
    // #32770 is the system's dialog class, which message boxes use; other windows pass through.
    if (lstrcmpW(name, L"#32770") == 0) {
      SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      UnhookWindowsHookEx(g_topmostHook);
      const HHOOK hook = g_topmostHook;
      // Clearing the global tells ShowMessage the hook is already gone; the local copy still
      // passes the event on.
      g_topmostHook = nullptr;
      return CallNextHookEx(hook, code, wParam, lParam);
    }
  }
  return CallNextHookEx(g_topmostHook, code, wParam, lParam);
}

}  // namespace

Answer ShowMessage(HWND owner, const Message& message) {
  const std::wstring text = Utf8ToWide(message.text);
  const std::wstring caption = Utf8ToWide(message.caption);
  // A box shown while another waits reuses the hook already in place.
  if (g_topmostHook == nullptr) g_topmostHook = SetWindowsHookExW(WH_CBT, &MakeTopmost, nullptr, GetCurrentThreadId());
  const int pressed = MessageBoxW(owner, text.c_str(), caption.c_str(), MessageBoxFlags(message));
  if (g_topmostHook != nullptr) {
    UnhookWindowsHookEx(g_topmostHook);
    g_topmostHook = nullptr;
  }
  switch (pressed) {
    case IDYES:
      return Answer::Yes;
    case IDNO:
      return Answer::No;
    default:
      // Reached with IDOK, or with 0 when the box could not be shown; a Yes/No question then reads
      // as No.
      return message.buttons == MessageButtons::YesNo ? Answer::No : Answer::Ok;
  }
}

}  // namespace pelun::win32
