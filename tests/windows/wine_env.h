// Running the Windows programs under wine from the tests: this machine's
// paths as the programs see them, and the environment of a run (the tests'
// wine prefix, the stand-in site's authority, a display and the Japanese
// locale where a window is shown).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/cli/process.h"

namespace pelun::test {

// A path of this machine as the Windows program sees and writes it.
std::string WinePath(const std::filesystem::path& p);

// The zip unpacked into `dir`, as a user unpacks it; "" or what went wrong.
std::string UnpackZip(const std::filesystem::path& zip, const std::filesystem::path& dir);

// Options for a Windows program in `dir` without a window: no pauses, short
// retry waits, the stand-in's authority, UTF-8 arguments, and the tests'
// display when there is one (see below).
ProcessOptions WineConsoleOptions(const std::filesystem::path& dir);

// The display and the locale the wine display fixture made (see
// wine_display.sh); nothing when there is none.
struct WineDisplay {
  std::string display;  // ":N"
  std::string locpath;  // the folder holding ja_JP.UTF-8, "" when it could not be made
};
std::optional<WineDisplay> TheWineDisplay();

// Options for a Windows program with a window: as above, on the display,
// in Japanese where the locale is there.
ProcessOptions WineWindowOptions(const std::filesystem::path& dir, const WineDisplay& display);

}  // namespace pelun::test
