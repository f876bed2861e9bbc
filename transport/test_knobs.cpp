/*
 * Reads the environment settings the header declares; an unset variable reads as an empty string.
 */
#include "transport/test_knobs.h"

#include <cstdlib>

namespace pelun {
namespace {

std::string Read(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::vector<std::string> ConnectToKnob() {
  const std::string all = Read("PELUN_CONNECT_TO");
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    // Empty pieces are skipped: "a,,b," gives two entries, a and b.
    if (end > start) entries.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

std::string CaFileKnob() { return Read("PELUN_CA_FILE"); }

}  // namespace pelun
