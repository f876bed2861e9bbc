// Progress on the program's taskbar button.
//
// On Linux the desktop's launcher shows it: we send the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus for
// "application://pelun.desktop" (KDE Plasma, Dash to Dock/Panel and others
// listen for it). Without a session bus there is no taskbar progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pelun {

enum class TaskbarProgressState {
  None = 0,
  Indeterminate = 1,
  Normal = 2,
  Error = 3,
  Paused = 4,
};

// The platform flag that each state is passed as (0, 1, 2, 4, 8); anything
// outside the enumeration is passed as 0.
unsigned TaskbarStateFlag(TaskbarProgressState state);

// Where the three operations go. One backend per platform.
class TaskbarBackend {
 public:
  virtual ~TaskbarBackend() = default;
  // Obtains the facility; false when there is none.
  virtual bool Initialize() = 0;
  virtual bool SetState(unsigned platformFlag) = 0;
  virtual bool SetValue(std::uint64_t completed, std::uint64_t total) = 0;
};

// The launcher entry over D-Bus; `appUri` is the desktop entry's URI. With an
// empty `busAddress` it uses the session bus, else the bus at that address.
std::unique_ptr<TaskbarBackend> MakeLauncherEntryBackend(std::string appUri = "application://pelun.desktop",
                                                         std::string busAddress = {});

// Replaces the backend (before InitializeTaskbarAPI; the default is the
// launcher entry). Drops any reference held.
void SetTaskbarBackend(std::unique_ptr<TaskbarBackend> backend);

// True when the facility is held (already, or obtained now).
bool InitializeTaskbarAPI();
// False when the facility is not held, else whether the call succeeded.
bool SetTaskbarProgressState(TaskbarProgressState state);
bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total);
// Drops the facility (at program end, and between tests).
void FinalizeTaskbarAPI();

}  // namespace pelun
