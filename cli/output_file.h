// Making way for the CSV file a run writes.
#pragma once

#include <filesystem>

namespace pelun::cli {

// Refuses a folder, deletes an existing file. Throws CliError (status 3) when
// it cannot be replaced.
void PrepareOutputFile(const std::filesystem::path& path);

}  // namespace pelun::cli
