// pelun-cli.exe on a real wine console (a pseudo-terminal behind it, as a
// terminal window is), not a pipe: the Japanese arrives intact, the progress
// line is drawn in place; and redirected output stays UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_env.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::TempDir;

const fs::path kZip = PELUN_WINDOWS_ZIP;

// What the console shows, without the escape sequences wine's console
// draws it with.
std::string Shown(const std::string& terminal) {
  static const std::regex sequence("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\][^\x07]*\x07|\r");
  return std::regex_replace(terminal, sequence, "");
}

class WindowsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kZip)) GTEST_SKIP() << kZip << " is missing: run scripts/build-windows.sh";
    ASSERT_EQ(test::UnpackZip(kZip, dir_.path()), "");
  }
  test::ProcessResult Run(std::vector<std::string> args, bool onConsole) {
    ProcessOptions o = test::WineConsoleOptions(dir_.path());
    o.onTerminal = onConsole;
    args.insert(args.begin(), {PELUN_WINE, (dir_ / "pelun-cli.exe").string()});
    return test::RunProcess(args, o);
  }
  TempDir dir_;
};

TEST_F(WindowsConsole, JapaneseArrivesIntactOnTheConsoleAndAsUtf8WhenRedirected) {
  const auto console = Run({"--list", "prefs"}, true);
  ASSERT_EQ(console.status, 0) << console.out;
  const std::string shown = Shown(console.out);
  for (const char* line : {"01\t北海道", "13\t東京都", "47\t沖縄県"}) {
    // The console turns tabs into blanks.
    std::string expected = line;
    expected.replace(expected.find('\t'), 1, "");
    std::string compact = shown;
    std::erase(compact, ' ');
    std::erase(compact, '\t');
    EXPECT_NE(compact.find(expected), std::string::npos) << line << " in:\n" << shown;
  }

  const auto redirected = Run({"--list", "prefs"}, false);
  ASSERT_EQ(redirected.status, 0);
  // UTF-8, with the C library's CR LF line ends of a Windows text stream.
  EXPECT_EQ(redirected.out.rfind("01\t北海道\r\n02\t青森県\r\n", 0), 0u) << redirected.out.substr(0, 80);
}

TEST_F(WindowsConsole, TheProgressLineAndTheEndMessageOnTheConsole) {
  const auto run = Run({"-o", "介護事業所一覧.csv", "--pref", "北海道,東京都"}, true);
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string shown = Shown(run.out);
  EXPECT_NE(shown.find("[2/2 東京都] 120/120件"), std::string::npos) << shown;
  EXPECT_NE(shown.find("情報の取得処理が完了しました。"), std::string::npos) << shown;
  EXPECT_TRUE(fs::exists(dir_ / "介護事業所一覧.csv"));
}

}  // namespace
}  // namespace pelun
