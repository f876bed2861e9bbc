// The installer round trip under wine, in a scratch copy of the tests' wine
// prefix: pelun-setup.exe /S installs per user without administrator rights
// (the program folder, the Start-menu entry, the entry in Apps & features);
// the installed pelun-cli.exe works from there with the per-user folders;
// the uninstaller removes the program and keeps the user's database.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/process.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_env.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFileBytes;
using test::TempDir;

const fs::path kSetup = PELUN_WINDOWS_SETUP;

// The one folder matching drive_c/users/*/REST, or an empty path.
fs::path UserFolder(const fs::path& prefix, const fs::path& rest) {
  std::error_code ec;
  for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users", ec)) {
    if (fs::exists(user.path() / rest)) return user.path() / rest;
  }
  return {};
}

class WindowsInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSetup)) GTEST_SKIP() << kSetup << " is missing: run scripts/build-windows.sh";
    // A copy of the tests' prefix: a new one would take a wineboot.
    std::error_code ec;
    fs::copy(PELUN_WINEPREFIX, scratch_ / "prefix", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    ASSERT_FALSE(ec) << ec.message();
    prefix_ = scratch_ / "prefix";
  }
  void TearDown() override {
    if (!prefix_.empty()) WineServer("-k");
  }

  ProcessOptions Options() const {
    ProcessOptions o = test::WineConsoleOptions(scratch_.path());
    o.env["WINEPREFIX"] = prefix_.string();
    return o;
  }
  // A program in the scratch prefix; its wineserver with an option.
  ProcessResult Wine(std::vector<std::string> args) const {
    args.insert(args.begin(), PELUN_WINE);
    return test::RunProcess(args, Options());
  }
  ProcessResult WineServer(const std::string& option) const {
    return test::RunProcess({PELUN_WINESERVER, option}, Options());
  }

  TempDir scratch_;
  fs::path prefix_;
};

TEST_F(WindowsInstaller, InstallsPerUserRunsFromThereAndUninstallsKeepingTheUsersData) {
  const ProcessResult install = Wine({kSetup.string(), "/S"});
  ASSERT_EQ(install.status, 0) << install.err;
  WineServer("-w");

  const fs::path program = UserFolder(prefix_, "AppData/Local/Programs/Pelun");
  ASSERT_FALSE(program.empty()) << "no program folder in the user's AppData\\Local\\Programs";
  for (const char* file : {"pelun.exe", "pelun-cli.exe", "uninstall.exe", "README.txt", "data/pelun_data.db"})
    EXPECT_TRUE(fs::exists(program / file)) << file;
  EXPECT_FALSE(fs::exists(program / "db")) << "no portable db folder: the per-user folders are used";
  const fs::path shortcut =
      UserFolder(prefix_, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pelun 介護事業所一覧.lnk");
  EXPECT_FALSE(shortcut.empty()) << "the Start-menu entry";
  const std::string userReg = ReadFileBytes(prefix_ / "user.reg");
  EXPECT_NE(userReg.find("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Pelun]"),
            std::string::npos)
      << "the entry in Apps & features";

  // pelun-cli from the installed place: the per-user copy of the database.
  const ProcessResult list = Wine({(program / "pelun-cli.exe").string(), "--list", "prefs"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.rfind("01\t北海道\r\n", 0), 0u) << list.out.substr(0, 60);
  const fs::path copy = UserFolder(prefix_, "AppData/Local/Pelun/pelun_data.db");
  ASSERT_FALSE(copy.empty()) << "the database copied to %LOCALAPPDATA%\\Pelun";
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(program / "data" / "pelun_data.db"));

  // The uninstaller runs from a copy of itself; wineserver -w waits for it.
  const ProcessResult uninstall = Wine({(program / "uninstall.exe").string(), "/S"});
  EXPECT_EQ(uninstall.status, 0) << uninstall.err;
  WineServer("-w");
  EXPECT_FALSE(fs::exists(program)) << "the program folder is gone";
  EXPECT_TRUE(
      UserFolder(prefix_, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pelun 介護事業所一覧.lnk").empty())
      << "the Start-menu entry is gone";
  EXPECT_EQ(ReadFileBytes(prefix_ / "user.reg").find("CurrentVersion\\\\Uninstall\\\\Pelun]"), std::string::npos);
  EXPECT_TRUE(fs::exists(copy)) << "the user's database stays";
}

}  // namespace
}  // namespace pelun
