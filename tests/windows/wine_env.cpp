#include "tests/windows/wine_env.h"

#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"

namespace pelun::test {

namespace fs = std::filesystem;

std::string WinePath(const fs::path& p) {
  std::string w = "Z:" + p.string();
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

std::string UnpackZip(const fs::path& zip, const fs::path& dir) {
  ProcessOptions o;
  o.workDir = dir;
  const auto r = RunProcess({PELUN_CMAKE_COMMAND, "-E", "tar", "xf", zip.string()}, o);
  return r.status == 0 ? std::string() : "unpacking " + zip.string() + " failed: " + r.err;
}

ProcessOptions WineConsoleOptions(const fs::path& dir) {
  ProcessOptions o = Fast();
  o.workDir = dir;
  o.env["WINEPREFIX"] = PELUN_WINEPREFIX;
  o.env["WINEDEBUG"] = "-all";
  o.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  // One display for every run in the tests' prefix: a wineserver whose
  // first program ran without one makes no windows for the later ones.
  if (const auto display = TheWineDisplay()) {
    o.env["DISPLAY"] = display->display;
  } else {
    o.env["DISPLAY"] = std::nullopt;
  }
  // wine turns the arguments into the Windows command line in the locale's
  // character set: UTF-8, whichever locales this machine has.
  o.env["LC_ALL"] = "C.UTF-8";
  o.env["PELUN_CA_FILE"] = WinePath(TheSite().CaFile());
  return o;
}

std::optional<WineDisplay> TheWineDisplay() {
  const fs::path dir = PELUN_WINE_DISPLAY_DIR;
  std::string display = ReadFileBytes(dir / "display");
  while (!display.empty() && (display.back() == '\n' || display.back() == '\r')) display.pop_back();
  if (display.empty()) return std::nullopt;
  WineDisplay d;
  d.display = ":" + display;
  if (fs::exists(dir / "locale" / "ja_JP.UTF-8")) d.locpath = (dir / "locale").string();
  return d;
}

ProcessOptions WineWindowOptions(const fs::path& dir, const WineDisplay& display) {
  ProcessOptions o = WineConsoleOptions(dir);
  o.env["DISPLAY"] = display.display;
  if (!display.locpath.empty()) {
    o.env["LOCPATH"] = display.locpath;
    o.env["LC_ALL"] = "ja_JP.UTF-8";
  }
  return o;
}

}  // namespace pelun::test
