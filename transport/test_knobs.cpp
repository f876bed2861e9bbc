#include "transport/test_knobs.h"

#include <cstdlib>

namespace pelun {
namespace {

std::string Read(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A whole non-negative decimal number; nothing otherwise.
std::optional<std::chrono::milliseconds> Milliseconds(const char* name) {
  const std::string v = Read(name);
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

std::vector<std::string> ConnectToKnob() {
  const std::string all = Read("PELUN_CONNECT_TO");
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) entries.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

std::string CaFileKnob() { return Read("PELUN_CA_FILE"); }

}  // namespace pelun
