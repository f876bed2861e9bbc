/*
 * Drives the progress shown on the window's taskbar button through ITaskbarList3. Initialize makes
 * one attempt per Taskbar; it stores the window and, if the version check passes, creates and
 * initialises the COM object. SetState and SetValue do nothing and return false without it.
 * Otherwise they first report the call as text through onCall, if set, then forward it and return
 * true only on S_OK. The destructor releases the object.
 */
#include "win32/taskbar.h"

namespace pelun::win32 {
namespace {

// Taskbar progress exists from Windows 7 (6.1) on; both parts are tested on
// their own, as the program always did. The manifest names no system after
// Windows 8.1, so later ones report 6.3.
bool ReportsWindows7OrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool known = GetVersionExW(&info) != 0;
#pragma GCC diagnostic pop
  // 6.1 passes and 6.0 fails: both numbers must meet their own threshold.
  return known && info.dwMajorVersion >= 6 && info.dwMinorVersion >= 1;
}

}  // namespace

TBPFLAG TaskbarStateFlag(TaskbarProgressState state) {
  switch (state) {
    case TaskbarProgressState::None:
      return TBPF_NOPROGRESS;
    case TaskbarProgressState::Indeterminate:
      return TBPF_INDETERMINATE;
    case TaskbarProgressState::Normal:
      return TBPF_NORMAL;
    case TaskbarProgressState::Error:
      return TBPF_ERROR;
    case TaskbarProgressState::Paused:
      return TBPF_PAUSED;
  }
  // Reached only for a value outside the enum's listed cases.
  return TBPF_NOPROGRESS;
}

Taskbar::~Taskbar() {
  if (list_ != nullptr) list_->Release();
}

bool Taskbar::Initialize(HWND window) {
  if (list_ != nullptr) return true;
  // A failed attempt is not repeated; later calls return false at once.
  if (tried_) return false;
  tried_ = true;
  // The window is stored even when the attempt fails.
  window_ = window;
  if (!ReportsWindows7OrLater()) return false;
  ITaskbarList3* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&list))) ||
      list == nullptr) {
    return false;
  }
  // The list may be used only after HrInit succeeds; on failure it is released and the Taskbar
  // stays without a list.
  if (list->HrInit() != S_OK) {
    list->Release();
    return false;
  }
  list_ = list;
  return true;
}

bool Taskbar::SetState(TaskbarProgressState state) {
  if (list_ == nullptr) return false;
  const TBPFLAG flag = TaskbarStateFlag(state);
  // For example, "state 0" for None (TBPF_NOPROGRESS is 0).
  if (onCall) onCall("state " + std::to_string(static_cast<int>(flag)));
  return list_->SetProgressState(window_, flag) == S_OK;
}

bool Taskbar::SetValue(std::uint64_t completed, std::uint64_t total) {
  if (list_ == nullptr) return false;
  // For example, "value 250/1000" for a quarter of the window's progress.
  if (onCall) onCall("value " + std::to_string(completed) + "/" + std::to_string(total));
  return list_->SetProgressValue(window_, completed, total) == S_OK;
}

}  // namespace pelun::win32
