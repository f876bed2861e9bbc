// pelun.exe's window under wine: the scenario build (pelun-scenarios.exe, the
// same window driving its own controls with window messages) against the
// stand-in site, on the tests' display in the Japanese locale. The CSV bytes
// it writes are those of pelun-cli built for this machine under the same
// conditions; the checks inside each scenario print "FAIL: ...".
#include <gtest/gtest.h>

#include <filesystem>

#include "lists/row.h"
#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_env.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFileBytes;
using test::TempDir;

const fs::path kZip = PELUN_WINDOWS_ZIP;
const fs::path kScenarios = PELUN_WINDOWS_SCENARIOS;

std::size_t Rows(const std::string& csv) {
  std::size_t n = 0;
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++n;
  return n == 0 ? 0 : n - 1;
}

class WindowsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kZip) || !fs::exists(kScenarios))
      GTEST_SKIP() << kZip << " or " << kScenarios << " is missing: run scripts/build-windows.sh";
    display_ = test::TheWineDisplay();
    if (!display_) GTEST_SKIP() << "no display for wine (Xvfb missing)";
    ASSERT_EQ(test::UnpackZip(kZip, program_.path()), "");
    test::TheSite().ClearFaults();
    test::TheSite().ClearOverrides();
  }

  fs::path Out() const { return program_ / "介護事業所一覧.csv"; }
  // No stopped run's record beside Out() and no settings of the scenario
  // before (saved as its run started): the next one starts anew.
  void StartAnew() const {
    std::error_code ec;
    fs::remove(fs::path(Out()) += ".pelun.json", ec);
    fs::remove(program_ / "db" / "pelun.ini", ec);
  }

  // Runs one scenario; its report on failure.
  ProcessResult Scenario(const std::string& name, int pauseMs = 0) {
    ProcessOptions o = test::WineWindowOptions(program_.path(), *display_);
    o.env["PELUN_PAUSE_MS"] = std::to_string(pauseMs);
    o.env["PELUN_RETRY_WAIT_MS"] = "10";  // the window's runs retry as pelun-cli's
    return test::RunProcess(
        {PELUN_WINE, kScenarios.string(), name, test::WinePath(program_.path()), test::WinePath(Out())}, o);
  }
  static void ExpectPassed(const ProcessResult& r) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  }

  // The CSV pelun-cli built here writes for `args`.
  std::string LinuxCsv(std::vector<std::string> args) {
    TempDir dir;
    args.insert(args.begin(), {test::kCli, "-o", (dir / "out.csv").string()});
    ProcessOptions o = test::Fast();
    const auto r = test::RunProcess(args, o);
    EXPECT_LE(r.status, 1) << r.err;
    return ReadFileBytes(dir / "out.csv");
  }

  std::optional<test::WineDisplay> display_;
  TempDir program_;
};

TEST_F(WindowsWindow, JobsWriteTheBytesOfTheLinuxProgram) {
  struct Case {
    const char* scenario;
    std::vector<std::string> cliArgs;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"prefectures", {"--pref", "北海道,東京都"}, 123},
      {"cities", {"--pref", "東京都", "--city", "千代田区,港区", "--corp", "社会福祉法人（社協以外）"}, 0},
      {"updated-only", {"--pref", "1,13", "--updated-only"}, 0},
      {"nothing-found", {"--pref", "青森県"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    std::error_code ec;
    fs::remove(Out(), ec);
    fs::remove(program_ / "db" / "pelun.ini", ec);
    const ProcessResult r = Scenario(c.scenario);
    ExpectPassed(r);
    const std::string window = ReadFileBytes(Out());
    const std::string cli = LinuxCsv(c.cliArgs);
    EXPECT_TRUE(window == cli) << window.size() << " bytes against " << cli.size();
    if (c.rows > 0) {
      EXPECT_EQ(Rows(window), c.rows);
    }
  }
  EXPECT_EQ(ReadFileBytes(Out()), CsvHeaderLine(false)) << "nothing found: the header only";
}

TEST_F(WindowsWindow, CancelAndCloseDuringAJobKeepTheRowsWritten) {
  const std::string full = LinuxCsv({"--pref", "東京都"});
  for (const char* scenario : {"cancel", "close-during-job"}) {
    SCOPED_TRACE(scenario);
    std::error_code ec;
    fs::remove(Out(), ec);
    StartAnew();
    ExpectPassed(Scenario(scenario, 30));
    const std::string part = ReadFileBytes(Out());
    EXPECT_LT(Rows(part), Rows(full));
    EXPECT_EQ(full.rfind(part, 0), 0u) << "every row kept is whole";
  }
}

TEST_F(WindowsWindow, SettingsRoundTripRefusalsAndTheMissingDatabase) {
  ExpectPassed(Scenario("settings-save"));
  const std::string ini = ReadFileBytes(program_ / "db" / "pelun.ini");
  EXPECT_NE(ini.find("[Config]\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("AreaSel=13\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Area=001"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Company=1111111111111\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("KeyWordOpt=1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Service=1\r\n"), std::string::npos) << ini;
  // The keyword in code page 932.
  EXPECT_NE(ini.find("KeyWord=\x96\x4b\x96\xe2 \x83\x50\x83\x41\r\n"), std::string::npos) << ini;
  ExpectPassed(Scenario("settings-restore"));

  // The refusals start from the design values.
  fs::remove(program_ / "db" / "pelun.ini");
  ExpectPassed(Scenario("refusals"));

  fs::remove_all(program_ / "db");
  fs::create_directories(program_ / "db");
  ExpectPassed(Scenario("no-database"));
}

// A run that reaches nothing keeps the user's file byte for byte; the bar of
// a one-prefecture run shows the share of businesses done; an open that
// fails names the file.
TEST_F(WindowsWindow, AFailedRunKeepsTheOldFileAndTheBarShowsTheShareOfWork) {
  const std::string old = "old,file\r\n\x82\xa0\r\n";
  test::WriteFileBytes(Out(), old);
  test::TheSite().SetFault("", testsite::Fault::CloseWithoutAnswer);
  ExpectPassed(Scenario("old-file-kept"));
  test::TheSite().ClearFaults();
  EXPECT_TRUE(ReadFileBytes(Out()) == old) << "the old file changed";

  const ProcessResult progress = Scenario("progress", 30);
  ExpectPassed(progress);
  EXPECT_NE(progress.out.find("progress: "), std::string::npos) << progress.out;

  StartAnew();
  ExpectPassed(Scenario("open-fails"));
}

TEST_F(WindowsWindow, TheHiddenCityRefreshRunsOffTheWindowsThread) { ExpectPassed(Scenario("city-refresh")); }

}  // namespace
}  // namespace pelun
