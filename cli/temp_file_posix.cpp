/*
 * Creates a uniquely named, empty file in the system's temporary folder, or in /tmp when that
 * folder cannot be found, and returns its path.
 */
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "cli/temp_file.h"

namespace pelun::cli {

namespace fs = std::filesystem;

fs::path MakeTempFile() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string pattern = (dir / "pelun-cli-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

}  // namespace pelun::cli
