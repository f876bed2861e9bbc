#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "cli/stop.h"

namespace pelun::cli {

std::atomic<bool> g_stopRequested{false};

namespace {

// The console calls the handler on a thread of its own; it only sets the
// flag and wakes the main thread.
std::mutex g_mutex;
std::condition_variable g_woken;
std::string g_wakeUps;
bool g_catching = false;  // a StopSignals lives

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_stopRequested.store(true);
      StopSignals::Wake(kWakeSignal);
      return TRUE;
    case CTRL_CLOSE_EVENT: {
      // The process ends when this returns: give the run a few seconds to
      // stop and write what it keeps (Windows allows about five).
      g_stopRequested.store(true);
      StopSignals::Wake(kWakeSignal);
      std::unique_lock lock(g_mutex);
      g_woken.wait_for(lock, std::chrono::seconds(4), [] { return !g_catching; });
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals() {
  {
    std::lock_guard lock(g_mutex);
    g_catching = true;
    g_wakeUps.clear();
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::lock_guard lock(g_mutex);
  g_catching = false;
  g_woken.notify_all();
}

void StopSignals::Wake(char c) {
  std::lock_guard lock(g_mutex);
  g_wakeUps.push_back(c);
  g_woken.notify_all();
}

std::string StopSignals::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_mutex);
  g_woken.wait_for(lock, timeout, [] { return !g_wakeUps.empty(); });
  std::string got;
  got.swap(g_wakeUps);
  return got;
}

}  // namespace pelun::cli
