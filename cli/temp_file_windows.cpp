#include <windows.h>

#include "cli/temp_file.h"

namespace pelun::cli {

namespace fs = std::filesystem;

// Through the wide API: the temporary folder is often under a user name in
// Japanese.
fs::path MakeTempFile() {
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  wchar_t name[MAX_PATH + 1];
  if (!ec && GetTempFileNameW(dir.c_str(), L"plc", 0, name) != 0) return fs::path(name);
  return dir / "pelun-cli.tmp";
}

}  // namespace pelun::cli
