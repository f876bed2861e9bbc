/*
 * Handles the stop request on POSIX with the self-pipe pattern. The constructor opens a pipe and
 * installs the SIGINT and SIGTERM handler; the handler sets g_stopRequested and writes a byte.
 * Wake lets other threads write their own bytes, Wait polls the pipe and returns every byte read,
 * and the destructor restores the old handlers and closes the pipe.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/arguments.h"
#include "cli/stop.h"

namespace pelun::cli {

std::atomic<bool> g_stopRequested{false};

namespace {

// SIGINT and SIGTERM are the stop request. The handler only sets a flag and
// writes one byte to a pipe; the main thread watches the pipe.
int g_wakePipe[2] = {-1, -1};
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

void OnStopSignal(int) {
  // write may change errno, and the code the handler interrupted must see its own value.
  const int saved = errno;
  g_stopRequested.store(true);
  const char c = kWakeSignal;
  [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &c, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe(g_wakePipe) != 0) throw CliError("内部エラー: pipe を作れませんでした。", kExitOutputFile);
  // Non-blocking ends so that Wait can drain the pipe without hanging, and a full pipe cannot
  // block the handler.
  for (int fd : g_wakePipe) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  // The previous actions are kept for the destructor to restore.
  sigaction(SIGINT, &sa, &g_oldInt);
  sigaction(SIGTERM, &sa, &g_oldTerm);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  for (int& fd : g_wakePipe) {
    ::close(fd);
    fd = -1;
  }
}

void StopSignals::Wake(char c) { [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &c, 1); }

std::string StopSignals::Wait(std::chrono::milliseconds timeout) {
  pollfd p{g_wakePipe[0], POLLIN, 0};
  // A timeout or an error returns an empty string.
  const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  std::string got;
  if (r > 0) {
    char buf[64];
    ssize_t n;
    while ((n = ::read(g_wakePipe[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace pelun::cli
