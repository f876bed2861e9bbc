// Whole files: read in one go, and replaced only once the new content is
// whole (written beside the file, then renamed over it). Every writer of a
// user's file or of the program's own files goes through PutInPlace, so a
// failed write or rename never leaves a part file behind and never replaces
// the old file.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.h"

namespace pelun {

// Why a file could not be replaced: the new content could not be written
// beside it (`Write`), or not renamed over it (`Rename`). `code` is the
// system's reason where there is one.
struct ReplaceFailure {
  enum class Step { Write, Rename } step = Step::Write;
  std::error_code code;
};

// Where the new content of `file` is written until it is whole: "FILE.part".
std::filesystem::path PartFileOf(const std::filesystem::path& file);

// Renames `part` over `file`. When that fails, `part` is removed and `file`
// is as it was.
Expected<void, std::error_code> PutInPlace(const std::filesystem::path& part, const std::filesystem::path& file);

// Writes `write`'s bytes to `part` (default: FILE.part) and puts it in place
// of `file`. `write` may return false to say it failed itself. Either way a
// failure leaves no part file and `file` as it was.
Expected<void, ReplaceFailure> ReplaceFileWith(const std::filesystem::path& file,
                                               const std::function<bool(std::ostream&)>& write,
                                               const std::filesystem::path& part = {});
Expected<void, ReplaceFailure> ReplaceFileWith(const std::filesystem::path& file, std::string_view bytes,
                                               const std::filesystem::path& part = {});

// The bytes of a whole file; the system's reason when it cannot be read
// (missing, a folder, unreadable).
Expected<std::string, std::error_code> ReadWholeFile(const std::filesystem::path& file);

}  // namespace pelun
