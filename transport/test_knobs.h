// What tests set in the program's environment, read here and nowhere else.
// A program run by a user finds none of them set.
//
//   PELUN_PAUSE_MS       the pause after each request, in milliseconds
//   PELUN_RETRY_WAIT_MS  the first wait before a request is tried again
//   PELUN_REFUSAL_WAIT_MS the first wait after the site refused access
//   PELUN_CONNECT_TO     libcurl's connect-to entries, comma-separated (the
//                        site's host name sent to the stand-in's port)
//   PELUN_CA_FILE        a certificate authority to trust (the stand-in's)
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
