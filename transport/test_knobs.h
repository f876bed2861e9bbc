// The program's settings from the environment, read here and nowhere else.
//
// For the demo and the tests, in every program (README: "Environment
// variables for tests and the demo"):
//   PELUN_CONNECT_TO     libcurl's connect-to entries, comma-separated (the
//                        site's host name sent to the stand-in's port)
//   PELUN_CA_FILE        a certificate authority to trust (the stand-in's)
//
// For the tests only: the waits, read by the tests' programs alone. They are
// defined in transport/timing_knobs.cpp, which each program links in one of
// two builds: the programs that ship read nothing there, so their pause
// after a request is never under 300 ms whatever the environment says.
//   PELUN_PAUSE_MS        the pause after each request, in milliseconds
//   PELUN_RETRY_WAIT_MS   the first wait before a request is tried again
//   PELUN_REFUSAL_WAIT_MS the first wait after the site refused access
//
// Each is read when asked for, so that a test may change it between runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelun {

std::optional<std::chrono::milliseconds> PauseKnob();
std::optional<std::chrono::milliseconds> RetryWaitKnob();
std::optional<std::chrono::milliseconds> RefusalWaitKnob();
std::vector<std::string> ConnectToKnob();
std::string CaFileKnob();

}  // namespace pelun
