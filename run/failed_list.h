// FILE.failed.txt: the pages a run could not collect, one URL a line, for a
// later --resume.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelun {

std::filesystem::path FailedListOf(const std::filesystem::path& output);

std::vector<std::string> ReadFailedList(const std::filesystem::path& output);
// No URL: the list is removed.
void WriteFailedList(const std::filesystem::path& output, const std::vector<std::string>& urls);

}  // namespace pelun
