// Progress on the program's taskbar button through ITaskbarList3 (Windows 7
// and later). Without the interface every call does nothing and reports
// false.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pelun::win32 {

enum class TaskbarProgressState { None = 0, Indeterminate = 1, Normal = 2, Error = 3, Paused = 4 };

// The platform flag each state is passed as (TBPF_*: 0, 1, 2, 4, 8);
// anything outside the enumeration is passed as 0.
TBPFLAG TaskbarStateFlag(TaskbarProgressState state);

class Taskbar {
 public:
  Taskbar() = default;
  ~Taskbar();
  Taskbar(const Taskbar&) = delete;
  Taskbar& operator=(const Taskbar&) = delete;

  // Obtains the interface for the button of `window`, once, on systems that
  // report version 6.1 or later; true when it is held.
  bool Initialize(HWND window);
  bool Ready() const { return list_ != nullptr; }
  bool SetState(TaskbarProgressState state);
  bool SetValue(std::uint64_t completed, std::uint64_t total);

  // Told every call made to the interface ("state 0", "value 2/3"), for the
  // tests: wine's taskbar shows nothing.
  std::function<void(const std::string&)> onCall;

 private:
  HWND window_ = nullptr;
  ITaskbarList3* list_ = nullptr;
  bool tried_ = false;
};

}  // namespace pelun::win32
