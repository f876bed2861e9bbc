// pelun-cli as a user runs it: the real binary against the stand-in site,
// its files, its messages and its exit statuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "areas/area_db.h"
#include "lists/row.h"
#include "engine/job.h"
#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "testsite/certs.h"
#include "site/catalog.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;
using test::ReadFileBytes;
using test::TempDir;

using test::Cli;
using test::Fast;
using test::kCli;

// The engine itself, in this process, with the request the window would
// give it.
class EngineHost : public JobHost {
 public:
  // Each callback does nothing: the comparison needs only the bytes the job writes, not its
  // progress or its end report.
  void OnAreaCount(int) override {}
  void OnAreaStarted() override {}
  void OnStatus(const std::string&, int, int) override {}
  void OnEnded(const JobReport&) override {}
};

// The request is taken by value, so pointing its output at engine.csv in the given folder changes
// only this copy. The CLI's file can then sit in the same TempDir under another name. The pause
// between requests is set to zero so the in-process run is quick.
std::string EngineBytes(JobRequest c, const TempDir& dir) {
  c.output = dir / "engine.csv";
  JobOptions options;
  options.politeness.pause = std::chrono::milliseconds(0);
  EngineHost host;
  // Start is followed by Wait, and the file is read only after Wait returns, so the comparison
  // uses what the job wrote by the time it ended.
  Job job(c, host, options);
  job.Start();
  job.Wait();
  return ReadFileBytes(c.output);
}

// Prefecture numbers are kept in the order given. The CLI cases pass them in another order
// ("東京都,1" against {1, 13}, "13,2,1" against {1, 2, 13}), so equal bytes also show that the CLI
// orders them this way.
JobRequest Prefectures(std::vector<int> prefs) {
  JobRequest c;
  for (int p : prefs) c.prefectures.push_back(PrefectureCode(p));
  return c;
}

// The cities in the area list's order, with their codes from the area
// database.
JobRequest Cities(int pref, std::vector<std::string> namesUtf8) {
  JobRequest c;
  c.cityPrefecture = PrefectureCode(pref);
  AreaDb db(test::DatabaseBesideTheTests());
  // The loop walks the database's list rather than namesUtf8, so cities come out in the area
  // list's order whatever order the names were given in. A name not in the list is dropped without
  // notice. For example, {"千代田区", "港区"} gives those two in list order, each with its code from
  // LookupCityID.
  for (const auto& name : db.CityList(pref))
    if (std::find(namesUtf8.begin(), namesUtf8.end(), name) != namesUtf8.end())
      c.cities.push_back({db.LookupCityID(pref, name), name});
  return c;
}

// Only CRLF terminators are counted: a last line without \r\n, or any bare \n, adds nothing. A
// file holding just the header counts 1, which is why the row count in the end message is
// CountLines - 1.
std::size_t CountLines(const std::string& bytes) {
  std::size_t n = 0;
  // The next search starts at at + 2, past the pair just found, so each \r\n is counted once.
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

// Each line keeps its own \r\n. Bytes after the last \r\n are dropped, so "a\r\nb" gives only
// "a\r\n".
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", start)) {
    out.push_back(bytes.substr(start, at + 2 - start));
    start = at + 2;
  }
  return out;
}

// The detail page URL at the end of a row line.
std::string LastField(const std::string& line) {
  // This takes everything from the last `,"` to the end, which for quoted CSV fields is the final
  // field with its leading comma and quote. A line without that pair comes back whole.
  const auto open = line.rfind(",\"");
  return open == std::string::npos ? line : line.substr(open);
}

// Each case pairs command-line arguments with the request built for the same choices, and the
// CLI's file must equal the in-process engine's file byte for byte.
TEST(CliRun, WritesTheEngineBytesForTheSameConditions) {
  struct Case {
    std::vector<std::string> args;
    JobRequest conditions;
  };
  std::vector<Case> cases;
  cases.push_back({{"--pref", "東京都,1"}, Prefectures({1, 13})});
  {
    JobRequest c = Cities(13, {"千代田区", "港区"});
    c.corporationTypes = {"01", "05"};
    // --corp mixes a code and a name, and cities are given out of list order. The request holds
    // {"01", "05"} and the cities in list order, so equality shows both are normalised the same
    // way.
    cases.push_back({{"--pref", "13", "--city", "港区,千代田区", "--corp", "05,社会福祉法人（社協以外）"}, c});
  }
  {
    JobRequest c = Prefectures({13});
    // The service is given by name here and by code 150 in the next case; both end as a code in
    // the request.
    c.serviceCode = "110";
    c.keyword = "さくら 千代田区";
    c.keywordAnd = true;
    cases.push_back({{"--pref", "13", "--service", "訪問介護", "--keyword", "さくら 千代田区", "--and"}, c});
  }
  {
    JobRequest c = Prefectures({13});
    c.serviceCode = "150";
    c.keyword = "さくら みどり";
    cases.push_back({{"--pref", "13", "--service", "150", "--keyword", "さくら みどり"}, c});
  }
  {
    JobRequest c = Prefectures({1, 2, 13});
    // updatedOnly goes with whole prefectures only; the refusal test shows it is rejected together
    // with --city.
    c.updatedOnly = true;
    cases.push_back({{"--pref", "13,2,1", "--updated-only"}, c});
  }

  for (auto& c : cases) {
    TempDir dir;
    auto args = c.args;
    // -o and its path go in front, so args[3] is the value of --pref (for example "東京都,1"), used
    // as the case's label in the failure messages.
    args.insert(args.begin(), {"-o", (dir / "cli.csv").string()});
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string cli = ReadFileBytes(dir / "cli.csv");
    const std::string engine = EngineBytes(c.conditions, dir);
    // More than one line means at least one row beyond the header, so a case cannot pass with both
    // sides finding nothing.
    EXPECT_GT(CountLines(engine), 1u) << "the case finds nothing: " << args[3];
    EXPECT_TRUE(cli == engine) << "for " << args[3] << ": " << cli.size() << " bytes against " << engine.size();
    EXPECT_NE(r.err.find("情報の取得処理が完了しました。ファイル「" + (dir / "cli.csv").string() + "」に " +
                         std::to_string(CountLines(cli) - 1) + "件を書き込みました"),
              std::string::npos)
        << r.err;
    // In a normal run everything goes to stderr, and stdout stays empty.
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(dir / "cli.csv.pelun.json")) << "a complete run leaves nothing to resume";
    EXPECT_FALSE(fs::exists(dir / "cli.csv.failed.txt"));
  }
}

// 青森県, given here by name and below as 2, finds nothing at the test site. The file still gets the
// header line alone, and --quiet drops even the not-found message while keeping status 1.
TEST(CliRun, NothingFoundExitsWith1AndKeepsTheHeader) {
  TempDir dir;
  const auto r = Cli({"-o", (dir / "a.csv").string(), "--pref", "青森県"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFileBytes(dir / "a.csv"), CsvHeaderLine(false));
  EXPECT_NE(r.err.find("該当する事業所情報は見つかりませんでした。"), std::string::npos) << r.err;

  const auto quiet = Cli({"-o", (dir / "b.csv").string(), "--pref", "2", "--quiet"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, "");
}

// A site that lists the whole prefecture whatever the form asked for: the
// file holds the chosen service only, as where the site applies the
// conditions, and the end report says how many were left out and why.
TEST(CliRun, ASiteIgnoringTheConditionsIsSaidSo) {
  TempDir dir;
  const auto applied = Cli({"-o", (dir / "applied.csv").string(), "--pref", "13", "--service", "150"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err.find("サイトが検索条件を反映しなかった"), std::string::npos) << applied.err;

  // The site is shared by every test in this process, so ignoring is switched off right after the
  // run, before any check could fail.
  test::TheSite().SetIgnoreConditions(true);
  const auto r = Cli({"-o", (dir / "ignored.csv").string(), "--pref", "13", "--service", "150"});
  test::TheSite().SetIgnoreConditions(false);
  EXPECT_EQ(r.status, 0) << r.err;
  // The file must equal the one from the run where the site filtered, which shows the CLI drops
  // the other services' rows itself.
  EXPECT_TRUE(ReadFileBytes(dir / "ignored.csv") == ReadFileBytes(dir / "applied.csv"));
  // This counts 東京都 businesses of any service other than 150: the rows the site listed and the CLI
  // left out, which the end report must name by number.
  long others = 0;
  for (const auto* b : testsite::BusinessesOf(13)) others += b->serviceCd != "150";
  EXPECT_NE(r.err.find("サイトが検索条件を反映しなかったため、一覧にあった指定のサービス以外の事業所 " +
                       std::to_string(others) + "件は取得せず"),
            std::string::npos)
      << r.err;
}

// A site that ignores the corporation types, in the form that carries them
// in its rows: the file holds the chosen types only, and the end report says
// how many others were left out, and that the keyword could not be checked.
TEST(CliRun, ASiteIgnoringTheCorporationTypesIsSaidSo) {
  TempDir dir;
  // Both site settings are restored before ASSERT_GT below, which would return early and otherwise
  // leave the shared site altered for later tests.
  test::TheSite().SetShape(testsite::Shape::PublicRecord);
  const std::vector<std::string> args = {"--pref", "13", "--corp", "01,03", "--keyword", "さくら"};
  // The two runs differ only in the output file name; the conditions after -o are the same.
  auto with = [&](const char* file) {
    std::vector<std::string> a = {"-o", (dir / file).string()};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  };
  const auto applied = Cli(with("applied.csv"));
  testsite::IgnoredConditions ignored;
  ignored.corporationType = true;
  test::TheSite().SetIgnoredConditions(ignored);
  const auto r = Cli(with("ignored.csv"));
  test::TheSite().SetIgnoreConditions(false);
  test::TheSite().SetShape(testsite::Shape::Original);
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err.find("サイトが検索条件を反映"), std::string::npos) << applied.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(dir / "ignored.csv") == ReadFileBytes(dir / "applied.csv"));
  long others = 0;
  // Rows the site would list for the keyword さくら whose type is neither 01 nor 03 are the ones the
  // CLI must leave out. ASSERT_GT makes sure the case actually exercises that.
  for (const auto* b : testsite::BusinessesOf(13))
    others += b->name.find("さくら") != std::string::npos && b->houjinType != "01" && b->houjinType != "03";
  ASSERT_GT(others, 0);
  EXPECT_NE(r.err.find("一覧にあった指定の法人の種類以外の事業所 " + std::to_string(others) + "件は取得せず"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("指定したキーワードの条件は一覧から確かめられないため、ファイルには指定より多くの事業所が"),
            std::string::npos)
      << r.err;
}

// A site that cannot be reached and a certificate that cannot be verified
// both end with status 4, under the same first sentence; the cause follows.
TEST(CliRun, SiteOutOfReachExitsWith4AndSaysWhy) {
  TempDir dir;
  // Another authority than the one that signed the stand-in's certificate.
  const auto otherCa = testsite::MakeCertificates(dir / "other-ca").caFile;
  const std::string host(kSiteHost);
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string cause;
  };
  const Case cases[] = {
      // Nothing listens on port 1.
      {"no connection",
       {{"PELUN_CONNECT_TO", host + ":443:127.0.0.1:1," + host + ":80:127.0.0.1:1"}},
       "原因: サイトに接続できませんでした（"},
      {"untrusted certificate", {{"PELUN_CA_FILE", otherCa.string()}}, "原因: サイトの証明書を確認できませんでした（"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions o = Fast();
    // Each case's variables are laid over the Fast() options, so only the named variable differs
    // from an ordinary run.
    for (const auto& [key, value] : c.env) o.env[key] = value;
    const auto r = Cli({"-o", (dir / "a.csv").string(), "--pref", "13", "--quiet"}, o);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("pelun-cli: サイトへのアクセスができませんでした。\n"
                         "しばらく時間を置いてから再度実行してください。\n" +
                         c.cause),
              std::string::npos)
        << r.err;
    // --quiet keeps progress out, so all three newlines belong to the error: two for the sentence
    // and one ending the cause.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << "the sentence and one line of cause: " << r.err;
  }
}

// A run that writes no row never costs the user the file they had, nor the
// record beside it; the first row of a run that finds some replaces it.
TEST(CliRun, ARunWithoutRowsLeavesAnExistingFileAsItWas) {
  // There are two ways to write no row: a keyword matching nothing (status 1) and an unreachable
  // site (status 4).
  TempDir dir;
  const auto file = dir / "keep.csv";
  const std::string old = CsvHeaderLine(false) + "\"an\",\"earlier\",\"run\"\r\n";
  ProcessOptions unreachable = Fast();
  const std::string host(kSiteHost);
  unreachable.env["PELUN_CONNECT_TO"] = host + ":443:127.0.0.1:1," + host + ":80:127.0.0.1:1";
  struct Case {
    std::vector<std::string> args;
    ProcessOptions options;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--pref", "2", "--keyword", "該当なしの名前"}, Fast(), 1},
      {{"--pref", "13"}, unreachable, 4},
  };
  for (const Case& c : cases) {
    // The old file and a resume record holding "saved" are rewritten before each case, so each
    // case starts from the same state whatever the previous one did.
    test::WriteFileBytes(file, old);
    test::WriteFileBytes(dir / "keep.csv.pelun.json", "saved");
    auto args = c.args;
    args.insert(args.begin(), {"-o", file.string(), "--quiet"});
    const auto r = Cli(args, c.options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ReadFileBytes(file), old);
    EXPECT_EQ(ReadFileBytes(dir / "keep.csv.pelun.json"), "saved");
    EXPECT_FALSE(fs::exists(dir / "keep.csv.part"));
  }
  // Prefecture 1 does find rows, so this run must replace the old file and remove the resume
  // record.
  const auto found = Cli({"-o", file.string(), "--pref", "1", "--quiet"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(ReadFileBytes(file), old);
  EXPECT_FALSE(fs::exists(dir / "keep.csv.pelun.json")) << "a complete run leaves nothing to resume";
}

TEST(CliRun, OutputThatCannotBeWrittenExitsWith3) {
  TempDir dir;
  // Each of the three outputs fails differently but all end with status 3: a missing folder, a
  // path that cannot be replaced (/proc/version on Linux), and a folder.
  const auto missingFolder = Cli({"-o", (dir / "no" / "such" / "a.csv").string(), "--pref", "13"});
  EXPECT_EQ(missingFolder.status, 3);
  EXPECT_NE(missingFolder.err.find("に書き込めませんでした"), std::string::npos) << missingFolder.err;

  const auto undeletable = Cli({"-o", "/proc/version", "--pref", "13"});
  EXPECT_EQ(undeletable.status, 3);
  EXPECT_NE(undeletable.err.find("を置き換えられません"), std::string::npos) << undeletable.err;

  const auto folder = Cli({"-o", dir.path().string(), "--pref", "13"});
  EXPECT_EQ(folder.status, 3);
  EXPECT_NE(folder.err.find("はフォルダです"), std::string::npos) << folder.err;
  // The folder named by -o must still exist afterwards: the refusal removes nothing.
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

// Each case is refused with status 2, a message starting with the program name, nothing on stdout,
// and the existing file left holding "mine".
TEST(CliRun, RefusalsExitWith2AndLeaveTheOutputFileAlone) {
  TempDir dir;
  const auto file = dir / "keep.csv";
  test::WriteFileBytes(file, "mine");
  const std::string o = file.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The misspelt inputs expect a second line suggesting the closest known name. The 51-character
  // keyword is refused as too long. The last case has no -o at all.
  const std::vector<Case> cases = {
      {{"-o", o}, "取得する地域は1つ以上を指定してください。"},
      {{"-o", o, "--pref", "13", "--city", "千代田区", "--updated-only"},
       "更新された介護情報の取得は市区町村ごとにはできません。"},
      {{"-o", o, "--pref", "東亰都"}, "都道府県「東亰都」はありません。\nもしかして: 東京都"},
      {{"-o", o, "--pref", "13", "--city", "千代田"},
       "市区町村「千代田」は東京都の一覧にありません。\nもしかして: 千代田区"},
      {{"-o", o, "--pref", "13", "--service", "訪問看介護"},
       "サービスの種類「訪問看介護」はありません。\nもしかして: 訪問介護"},
      {{"-o", o, "--pref", "13", "--corp", "営利"}, "法人種別「営利」はありません。\nもしかして: 営利法人"},
      {{"-o", o, "--pref", "13", "--keyword", std::string(51, 'a')}, "キーワードが長すぎます"},
      {{"-o", o, "--pref", "13", "--bogus"}, "知らないオプションです: --bogus"},
      {{"--pref", "13"}, "出力ファイルを -o ファイル名 で指定してください。"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("pelun-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileBytes(file), "mine");
  }
}

// Ctrl-C (and a TERM from a service manager) stop the job at its next check:
// every row written stays, the temporary file goes, the status is 130.
TEST(CliRun, StopSignalKeepsTheRowsWritten) {
  TempDir full;
  // A full in-process run of 東京都 gives the reference bytes. More than 20 lines leaves room for the
  // stop to land mid-run.
  const std::string all = EngineBytes(Prefectures({13}), full);
  ASSERT_GT(CountLines(all), 20u);

  for (int sig : {SIGINT, SIGTERM}) {
    TempDir dir;
    fs::create_directories(dir / "tmp");
    ProcessOptions o = Fast();
    o.env["PELUN_PAUSE_MS"] = "100";  // keeps the job busy for a while
    // TMPDIR points into the test folder, so fs::is_empty can show that the temporary file was
    // removed.
    o.env["TMPDIR"] = (dir / "tmp").string();
    const auto file = dir / "a.csv";
    test::ChildProcess child({kCli, "-o", file.string(), "--pref", "13"}, o, dir.path());
    // Wait until a few rows are in (bounded, in case the child never writes).
    for (int i = 0; i < 3000 && CountLines(ReadFileBytes(file)) < 4; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.Signal(sig);
    const auto r = child.Wait();
    EXPECT_EQ(r.status, 130) << r.err;
    const std::string got = ReadFileBytes(file);
    // At least four lines (the header and three rows) were present before the signal, and fewer
    // than the full run's, so the stop really came mid-run.
    EXPECT_GE(CountLines(got), 4u);
    EXPECT_LT(CountLines(got), CountLines(all));
    // The rows kept are the first rows of a full run; the last one may hold
    // only what its page gave before the stop, but is that business's row.
    const auto gotLines = Lines(got), allLines = Lines(all);
    ASSERT_LE(gotLines.size(), allLines.size());
    // Every line but the last must equal the full run's line at the same position. The last line
    // is compared only by its final field.
    for (std::size_t i = 0; i + 1 < gotLines.size(); ++i) EXPECT_TRUE(gotLines[i] == allLines[i]) << "row " << i;
    const std::size_t last = gotLines.size() - 1;
    EXPECT_EQ(LastField(gotLines[last]), LastField(allLines[last]));
    // Even after the stop, the file ends with a complete CRLF line.
    EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary file is removed";
    EXPECT_NE(r.err.find("中断しました。"), std::string::npos) << r.err;
  }
}

// A request that hangs does not keep a stop request waiting.
TEST(CliRun, StopSignalEndsAHangingRequest) {
  TempDir dir;
  test::TheSite().SetFault("action_kouhyou_detail_010_", testsite::Fault::Stall);
  const auto file = dir / "a.csv";
  test::ChildProcess child({kCli, "-o", file.string(), "--pref", "13"}, Fast(), dir.path());
  // Header and nine rows: the tenth page is the one hanging.
  for (int i = 0; i < 3000 && CountLines(ReadFileBytes(file)) < 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  child.Signal(SIGINT);
  const auto r = child.Wait(std::chrono::seconds(60));
  // Faults are cleared as soon as the child has ended, because the site is shared with later
  // tests.
  test::TheSite().ClearFaults();
  EXPECT_EQ(r.status, 130) << r.err;
  const auto lines = Lines(ReadFileBytes(file));
  // The file holds 10 or 11 lines: the header and nine rows, plus possibly the hanging business's
  // row, which must then name the stalled page.
  ASSERT_GE(lines.size(), 10u);
  EXPECT_LE(lines.size(), 11u);
  if (lines.size() == 11) {
    EXPECT_NE(lines[10].find("action_kouhyou_detail_010_"), std::string::npos);
  }
  EXPECT_NE(r.err.find("中断しました。"), std::string::npos) << r.err;
}

// Without a terminal, stderr gets plain start and count lines with no \r. With stderrIsTerminal, a
// bar is redrawn with \r and the ANSI erase-to-end-of-line sequence, and no start lines appear.
// --quiet prints nothing even at a terminal. The last check shows the progress mode does not
// change the file's bytes.
TEST(CliRun, ProgressOnATerminalPlainLinesOtherwiseNothingWhenQuiet) {
  TempDir dir;
  const auto plain = Cli({"-o", (dir / "a.csv").string(), "--pref", "1,13"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("[1/2] 北海道 取得開始\n"), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("[1/2] 北海道 3件 (経過 "), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("[2/2] 東京都 120件 (経過 "), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);

  ProcessOptions o = Fast();
  o.stderrIsTerminal = true;
  const auto tty = Cli({"-o", (dir / "b.csv").string(), "--pref", "1,13"}, o);
  ASSERT_EQ(tty.status, 0) << tty.err;
  EXPECT_NE(tty.err.find("\r\x1b[K[2/2 東京都] 120/120件 [####################] 100% 経過 "), std::string::npos)
      << tty.err;
  EXPECT_EQ(tty.err.find("取得開始"), std::string::npos);

  const auto quiet = Cli({"-o", (dir / "c.csv").string(), "--pref", "1", "--quiet"}, o);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(ReadFileBytes(dir / "a.csv"), ReadFileBytes(dir / "b.csv"));
}

// prefs, services and corps print one code and name per line, separated by a tab. cities prints
// names only, exactly as the database lists them, and accepts the partial name 東京.
TEST(CliList, PrintsTheNamesToUse) {
  const auto prefs = Cli({"--list", "prefs"});
  EXPECT_EQ(prefs.status, 0);
  EXPECT_EQ(prefs.out.rfind("01\t北海道\n02\t青森県\n", 0), 0u);
  EXPECT_NE(prefs.out.find("\n13\t東京都\n"), std::string::npos);

  const auto services = Cli({"--list", "services"});
  EXPECT_EQ(services.out.rfind("110\t訪問介護\n", 0), 0u);
  EXPECT_NE(services.out.find("\n551\tショートステイ（介護医療院）\n"), std::string::npos);

  const auto corps = Cli({"--list", "corps"});
  EXPECT_NE(corps.out.find("\n99\tその他\n"), std::string::npos);

  const auto cities = Cli({"--list", "cities", "東京"});
  EXPECT_EQ(cities.status, 0) << cities.err;
  std::string expected;
  for (const auto& name : AreaDb(test::DatabaseBesideTheTests()).CityList(13)) expected += name + "\n";
  EXPECT_EQ(cities.out, expected);
  EXPECT_EQ(cities.out.rfind("千代田区\n", 0), 0u);

  // --list cities without a prefecture is a refusal with status 2.
  const auto bad = Cli({"--list", "cities"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--list cities には都道府県を指定してください"), std::string::npos);
}

// English comes with LANG=en_US.UTF-8. -h under LANG=C.UTF-8 gives the same text as --help under
// Fast()'s own environment. Both languages show the same example command.
TEST(CliHelp, JapaneseOrEnglishWithExamples) {
  ProcessOptions ja = Fast();
  const auto j = Cli({"--help"}, ja);
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("使い方:"), std::string::npos);
  EXPECT_NE(j.out.find("例:\n  pelun-cli -o tokyo.csv --pref 東京都"), std::string::npos);
  EXPECT_NE(j.out.find("終了コード:"), std::string::npos);

  ProcessOptions en = Fast();
  en.env["LANG"] = "en_US.UTF-8";
  const auto e = Cli({"--help"}, en);
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.out.find("Usage:"), std::string::npos);
  EXPECT_NE(e.out.find("Examples:\n  pelun-cli -o tokyo.csv --pref 東京都"), std::string::npos);

  ProcessOptions c = Fast();
  c.env["LANG"] = "C.UTF-8";
  EXPECT_EQ(Cli({"-h"}, c).out, j.out);

  const auto v = Cli({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("pelun-cli ", 0), 0u);
}

}  // namespace
}  // namespace pelun

namespace pelun {
namespace {

// The refresh rewrites the area database beside the binary, so it runs on a
// copy of both.
class CliRefresh : public ::testing::Test {
 protected:
  // The refresh writes the database beside the binary, so the binary and its db folder are copied
  // here. tmp.dat is removed first, so its absence after a refresh is not just a leftover of the
  // copy.
  void SetUp() override {
    fs::copy_file(kCli, dir_ / "pelun-cli");
    fs::copy(fs::path(kCli).parent_path() / "db", dir_ / "db", fs::copy_options::recursive);
    fs::remove(dir_ / "db" / "tmp.dat");
  }
  std::string Cli() const { return (dir_ / "pelun-cli").string(); }
  // This returns the path of pelun_data.db in the copy, which is what AreaDb opens.
  fs::path DataFolder() const { return dir_ / "db" / "pelun_data.db"; }
  TempDir dir_;
};

// The stand-in lists a few cities per prefecture, far fewer than the
// shipped table: a refresh that loses more than a tenth of the cities.
TEST_F(CliRefresh, RebuildsTheCityTableFromTheSite) {
  const auto before = AreaDb(DataFolder()).AllCities().size();
  ASSERT_GT(AreaDb(DataFolder()).CityList(13).size(), 4u);
  // --yes lets the refresh replace the table without asking; LosingManyCitiesAsksFirst covers runs
  // without it.
  const auto r = test::RunProcess({Cli(), "--refresh-cities", "--yes"}, Fast());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto after = AreaDb(DataFolder()).AllCities().size();
  EXPECT_EQ(r.err.rfind("1/47 取得\n2/47 取得\n", 0), 0u) << r.err;
  // The change, then the done message, once.
  EXPECT_NE(r.err.find("\n47/47 取得\n市区町村の数: " + std::to_string(before) + " → " + std::to_string(after) +
                       "\n市区町村のない都道府県（"),
            std::string::npos)
      << r.err;
  const std::string done = "完了: " + std::to_string(after) + "件の市区町村を登録しました。\n";
  // The done message must be the last thing on stderr: its last position plus its length reaches
  // the end.
  EXPECT_EQ(r.err.size() - r.err.rfind(done), done.size()) << r.err;
  // find and rfind agreeing means 完了 appears only once.
  EXPECT_EQ(r.err.find("完了"), r.err.rfind("完了")) << r.err;
  EXPECT_EQ(r.err.find("更新しました"), std::string::npos) << r.err;
  // After the refresh, 東京都 holds exactly the four cities the test site lists, in that order, and
  // 港区 has the test site's code.
  EXPECT_EQ(AreaDb(DataFolder()).CityList(13), (std::vector<std::string>{"千代田区", "中央区", "港区", "新宿区"}));
  EXPECT_EQ(AreaDb(DataFolder()).LookupCityID(13, "港区"), "13103");
  EXPECT_GT(AreaDb(test::DatabaseBesideTheTests()).AllCities().size(), after)
      << "the database beside the tests is untouched";
  EXPECT_FALSE(fs::exists(dir_ / "db" / "tmp.dat"));
}

// A refresh that would lose more than a tenth of the cities asks first: at a
// terminal the answer decides; without one it stops unless --yes is given.
TEST_F(CliRefresh, LosingManyCitiesAsksFirst) {
  const auto before = AreaDb(DataFolder()).AllCities().size();
  const std::string question = "市区町村が1割より多く減ります。市区町村の一覧を置き換えますか？ [y/N]: ";
  struct Case {
    const char* what;
    std::optional<std::string> typed;  // none: no terminal
    int status;
    bool replaced;
    const char* says;
  };
  const Case cases[] = {
      {"no terminal", std::nullopt, 2, false, "置き換えるときは --yes を付けて実行してください。"},
      {"answered no", "n\n", 1, false, "市区町村の一覧は変えていません。"},
      {"answered nothing", "\n", 1, false, "市区町村の一覧は変えていません。"},
      {"answered yes", "y\n", 0, true, "[y/N]: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the shipped database, so a replacement in one case cannot change
    // the next case's starting count.
    fs::copy_file(fs::path(kCli).parent_path() / "db" / "pelun_data.db", DataFolder(),
                  fs::copy_options::overwrite_existing);
    ProcessOptions o = Fast();
    // With no typed value there is no terminal, so the run cannot ask and stops with status 2.
    // Typed text is fed as the answer: only "y" replaces, and an empty line counts as no.
    o.typedAtTerminal = c.typed;
    const auto r = test::RunProcess({Cli(), "--refresh-cities", "--quiet"}, o);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Quiet, yet the change is printed before the question or the refusal.
    EXPECT_NE(r.err.find("市区町村の数: " + std::to_string(before) + " → "), std::string::npos) << r.err;
    // The question is printed exactly when there is a terminal to answer it.
    EXPECT_EQ(r.err.find(question) != std::string::npos, c.typed.has_value()) << r.err;
    // Replacement is judged by the city count changing from before.
    EXPECT_EQ(AreaDb(DataFolder()).AllCities().size() != before, c.replaced);
  }
}

TEST_F(CliRefresh, SiteOutOfReachLeavesTheTableAsItWas) {
  const auto before = AreaDb(DataFolder()).AllCities().size();
  ProcessOptions o = Fast();
  const std::string host(kSiteHost);
  o.env["PELUN_CONNECT_TO"] = host + ":443:127.0.0.1:1," + host + ":80:127.0.0.1:1";
  // The run is pointed at a port where nothing listens, so it ends with status 4 and the city
  // count must stay as it was.
  const auto r = test::RunProcess({Cli(), "--refresh-cities", "--quiet"}, o);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.err.rfind("pelun-cli: ", 0), 0u) << r.err;
  EXPECT_EQ(AreaDb(DataFolder()).AllCities().size(), before);
}

TEST_F(CliRefresh, StopSignalLeavesTheTableAsItWas) {
  const auto before = AreaDb(DataFolder()).AllCities().size();
  ProcessOptions o = Fast();
  // The 100 ms pause slows the 47 fetches. The signal is sent once "2/47 取得" appears, and "47/47
  // 取得" must never appear, so the stop landed before the last fetch.
  o.env["PELUN_PAUSE_MS"] = "100";
  test::ChildProcess child({Cli(), "--refresh-cities"}, o, dir_.path());
  for (int i = 0; i < 3000 && child.StderrSoFar().find("2/47 取得") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  child.Signal(SIGINT);
  const auto r = child.Wait();
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("中断しました。市区町村の一覧は変えていません。"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("47/47 取得"), std::string::npos);
  EXPECT_EQ(AreaDb(DataFolder()).AllCities().size(), before);
}

TEST_F(CliRefresh, MissingDatabaseIsReported) {
  fs::remove(DataFolder());
  // Listing cities needs the database, and without the file the run ends with status 2 and the
  // configuration message.
  const auto r = test::RunProcess({Cli(), "--list", "cities", "13"}, Fast());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("DBファイルの設定が正しくありません。\n管理者に確認してください。"), std::string::npos) << r.err;
  // Prefectures need no database.
  const auto prefs = test::RunProcess({Cli(), "--list", "prefs"}, Fast());
  EXPECT_EQ(prefs.status, 0);
}

}  // namespace
}  // namespace pelun
