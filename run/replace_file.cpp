/*
 * Writes new content to FILE.part, then renames it over the file, so the file changes only once
 * the write has wholly succeeded; on either failure the part file is removed and RunError is
 * thrown.
 */
#include "run/replace_file.h"

#include <fstream>
#include <system_error>

#include "run/run_error.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

void ReplaceFileWith(const fs::path& file, const std::function<void(std::ostream&)>& write,
                     const std::string& renameFailure) {
  const fs::path part = fs::path(file) += ".part";
  bool ok = false;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    write(out);
    out.close();
    // Checked after close, so a failure flushing the last bytes counts too.
    ok = static_cast<bool>(out);
  }
  std::error_code ec;
  if (!ok) {
    fs::remove(part, ec);
    throw RunError("「" + PathUtf8(part) + "」に書き込めませんでした。", RunError::Kind::OutputFile);
  }
  fs::rename(part, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw RunError("「" + PathUtf8(file) + "」" + renameFailure + ": " + ec.message(), RunError::Kind::OutputFile);
  }
}

}  // namespace pelun
