// Whether a run may write its file at a path: the check both front ends make
// before a run starts. Nothing at the path is changed: the old file stays
// until the run has a row to put in its place (CsvFile).
#pragma once

#include <filesystem>

namespace pelun {

enum class OutputTarget {
  Free,         // nothing there: the run creates the file
  Replaceable,  // a file the run may replace
  Folder,       // a folder: never replaced
  Locked,       // a file that cannot be replaced (in use, no permission to write beside it)
};

OutputTarget CheckOutputTarget(const std::filesystem::path& path);

}  // namespace pelun
