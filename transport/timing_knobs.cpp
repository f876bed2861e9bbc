// The waits that tests shorten (transport/test_knobs.h): PauseKnob,
// RetryWaitKnob, RefusalWaitKnob. This file is compiled twice and every
// program links exactly one of the two (transport/CMakeLists.txt):
//
//   pelun_timing_fixed    without PELUN_TIMING_KNOBS: nothing is read. The
//                         programs that ship (pelun, pelun-cli: the .deb,
//                         the Windows zip and installer) link this one, so
//                         no environment makes them pause under 300 ms
//                         between requests.
//   pelun_timing_knobs    with it: PELUN_PAUSE_MS, PELUN_RETRY_WAIT_MS and
//                         PELUN_REFUSAL_WAIT_MS, each a whole non-negative
//                         number of milliseconds. Only the tests' programs
//                         link this one.
#include "transport/test_knobs.h"

#ifdef PELUN_TIMING_KNOBS
#include <cstdlib>
#include <string>
#endif

namespace pelun {

#ifdef PELUN_TIMING_KNOBS

namespace {

// A whole non-negative decimal number; nothing otherwise.
std::optional<std::chrono::milliseconds> Milliseconds(const char* name) {
  const char* set = std::getenv(name);
  const std::string v = set ? set : "";
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  const long ms = std::strtol(v.c_str(), &end, 10);
  if (end == v.c_str() || *end != '\0' || ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::optional<std::chrono::milliseconds> PauseKnob() { return Milliseconds("PELUN_PAUSE_MS"); }
std::optional<std::chrono::milliseconds> RetryWaitKnob() { return Milliseconds("PELUN_RETRY_WAIT_MS"); }
std::optional<std::chrono::milliseconds> RefusalWaitKnob() { return Milliseconds("PELUN_REFUSAL_WAIT_MS"); }

#else

std::optional<std::chrono::milliseconds> PauseKnob() { return std::nullopt; }
std::optional<std::chrono::milliseconds> RetryWaitKnob() { return std::nullopt; }
std::optional<std::chrono::milliseconds> RefusalWaitKnob() { return std::nullopt; }

#endif

}  // namespace pelun
