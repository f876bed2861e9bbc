// Where the program keeps its files: the folder "db" beside the executable.
#pragma once

#include <filesystem>

namespace pelun {

// The folder of the running executable.
std::filesystem::path ExecutableDir();

}  // namespace pelun
