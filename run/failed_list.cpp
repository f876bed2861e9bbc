/*
 * Keeps the side file of URLs a run could not collect. Its path is the output path with
 * ".failed.txt" appended. Reading drops a trailing CR and blank lines. Writing an empty list
 * removes the file rather than leaving an empty one.
 */
#include "run/failed_list.h"

#include <fstream>
#include <system_error>

#include "base/file_io.h"

namespace pelun {

namespace fs = std::filesystem;

fs::path FailedListOf(const fs::path& output) { return fs::path(output) += ".failed.txt"; }

std::vector<std::string> ReadFailedList(const fs::path& output) {
  std::vector<std::string> urls;
  std::ifstream in(FailedListOf(output), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) urls.push_back(line);
  }
  return urls;
}

void WriteFailedList(const fs::path& output, const std::vector<std::string>& urls) {
  std::error_code ec;
  if (urls.empty()) {
    fs::remove(FailedListOf(output), ec);
    return;
  }
  std::string text;
  for (const auto& u : urls) text += u + "\n";
  (void)ReplaceFileWith(FailedListOf(output), text);
}

}  // namespace pelun
