// Whether the CSV file a run writes may go where it was asked to.
#pragma once

#include <filesystem>

namespace pelun::cli {

// Refuses a folder and a file that cannot be replaced; changes nothing (an
// existing file stays until the run has its first row). Throws CliError
// (status 3).
void CheckOutputFile(const std::filesystem::path& path);

}  // namespace pelun::cli
