// pelun-cli's temporary download file: a new, empty file of its own in the
// system's temporary folder, so that several runs do not share one.
#pragma once

#include <filesystem>

namespace pelun::cli {

std::filesystem::path MakeTempFile();

}  // namespace pelun::cli
