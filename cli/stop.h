// The stop request of a running command: Ctrl-C (and SIGTERM) on POSIX,
// Ctrl-C, Ctrl-Break and closing the console window on Windows. The request
// only sets a flag and wakes the main thread, which asks the job to stop; the
// job's end is announced through the same wake-up.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace pelun::cli {

// Set once a stop has been asked for.
extern std::atomic<bool> g_stopRequested;

constexpr char kWakeSignal = 'S';
constexpr char kWakeJobEnded = 'E';

// Catches the stop request while it lives.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static void Wake(char c);
  // Waits up to `timeout` for wake-ups; returns them.
  static std::string Wait(std::chrono::milliseconds timeout);
};

}  // namespace pelun::cli
