// A file replaced only once its new content is whole: written beside it
// (FILE.part), then renamed over it.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace pelun {

// Writes `write`'s bytes to FILE.part and renames it over `file`. A write
// that fails throws RunError (OutputFile) naming the part file; a rename that
// fails throws RunError "「FILE」" + `renameFailure` + ": " + the reason.
// Either way the part file is gone and `file` is as it was.
void ReplaceFileWith(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write,
                     const std::string& renameFailure);

}  // namespace pelun
