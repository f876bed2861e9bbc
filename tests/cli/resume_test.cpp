// Long runs of the binary: --resume, --retries and FILE.failed.txt, the
// conditions saved beside the file. The record's parts on their own are in
// tests/run/resume_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <thread>

#include "areas/area_db.h"
#include "run/failed_list.h"
#include "run/resume.h"
#include "run/saved_conditions.h"
#include "lists/csv_line.h"
#include "lists/row.h"
#include "engine/job.h"
#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using testsite::Fault;

using test::Cli;
using test::Fast;
using test::kCli;

// An uninterrupted run of the same conditions, by the same binary.
std::string FullRun(const std::vector<std::string>& conditions, const TempDir& dir) {
  auto args = conditions;
  const auto file = dir / "full.csv";
  args.insert(args.begin(), {"-o", file.string()});
  const auto r = Cli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadFileBytes(file);
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", start)) {
    out.push_back(bytes.substr(start, at + 2 - start));
    start = at + 2;
  }
  return out;
}

std::size_t DetailRequests(const std::string& needle = "action_kouhyou_detail_") {
  std::size_t n = 0;
  for (const auto& r : test::TheSite().Requests())
    if (r.target.find(needle) != std::string::npos) ++n;
  return n;
}

class Resume : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TheSite().ClearFaults();
    test::TheSite().ClearRequests();
  }
  void TearDown() override {
    test::TheSite().ClearFaults();
    test::TheSite().SetShape(testsite::Shape::Original);
  }
  TempDir dir_;
  fs::path File() const { return dir_ / "out.csv"; }

  // Runs pelun-cli on File() with `args`, slowed down, until the file holds
  // `lines` lines, then sends `signal`; returns how the run ended.
  test::ProcessResult InterruptAfter(std::vector<std::string> args, std::size_t lines, int signal) {
    ProcessOptions slow = Fast();
    slow.env["PELUN_PAUSE_MS"] = "50";
    args.insert(args.begin(), {kCli, "-o", File().string()});
    test::ChildProcess child(args, slow, dir_.path());
    for (int i = 0; i < 3000 && Lines(ReadFileBytes(File())).size() < lines; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.Signal(signal);
    return child.Wait();
  }
};

// ------------------------------------------------------------ the binary

TEST_F(Resume, KilledRunResumedGivesTheBytesOfAnUninterruptedRun) {
  const std::string full = FullRun({"--pref", "1,13"}, dir_);
  const auto total = Lines(full).size() - 1;

  EXPECT_EQ(InterruptAfter({"--pref", "1,13", "--quiet"}, 15, SIGKILL).status, 128 + SIGKILL);
  const auto kept = Lines(ReadFileBytes(File())).size() - 1;
  ASSERT_GE(kept, 14u);
  ASSERT_LT(kept, total);
  ASSERT_TRUE(fs::exists(dir_ / "out.csv.pelun.json"));

  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), total - kept) << "detail pages already in the file are not fetched again";
  EXPECT_GT(test::TheSite().Requests().size(), DetailRequests()) << "the listings are requested again";
  EXPECT_NE(r.err.find("続きを取得します（取得済み " + std::to_string(kept) + "件）"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.pelun.json"));
}

TEST_F(Resume, DetailPagesFailingForAWhileAreRecoveredByRetries) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  test::TheSite().SetFault("action_kouhyou_detail_005_", Fault::Status500, 2);
  test::TheSite().SetFault("action_kouhyou_detail_009_", Fault::CloseWithoutAnswer, 2);
  test::TheSite().ClearRequests();
  const auto r = Cli({"-o", File().string(), "--pref", "13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests("action_kouhyou_detail_005_"), 3u);
  EXPECT_EQ(DetailRequests("action_kouhyou_detail_009_"), 3u);
  // (libcurl itself may try a connection closed without an answer once more,
  // so the count of our own retries is not fixed.)
  EXPECT_NE(r.err.find("回取り直しました。"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.failed.txt"));
}

// Another business's page under a detail URL: its row keeps only the
// defaults, the URL is listed, and --resume fetches it again.
TEST_F(Resume, APageOfAnotherBusinessIsListedAndFetchedAgain) {
  test::TheSite().SetShape(testsite::Shape::PublicRecord);
  const std::string full = FullRun({"--pref", "1"}, dir_);
  const std::string needle = "JigyosyoCd=" + testsite::BusinessesOf(1)[1]->BusinessCode() + "&";
  test::TheSite().SetFault(needle, Fault::AnotherBusiness, 1);
  const auto r = Cli({"-o", File().string(), "--pref", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("内容を読み取れなかったページが 1件あります"), std::string::npos) << r.err;
  const auto failed = ReadFailedList(File());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(needle), std::string::npos);
  EXPECT_EQ(Lines(ReadFileBytes(File()))[2], CsvRowLine(BusinessRow::WithDefaults(failed[0]), false));

  test::TheSite().ClearRequests();
  const auto resumed = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), 1u);
  EXPECT_FALSE(fs::exists(FailedListOf(File())));
}

// A detail page cut short leaves a half row (the fields of the part that
// arrived) and its URL in the list; --resume fetches it again, puts the whole
// row in the half row's place and drops the URL.
TEST_F(Resume, AHalfRowIsFetchedAgainAndReplaced) {
  const std::string full = FullRun({"--pref", "1"}, dir_);
  const std::string needle = "JigyosyoCd=" + testsite::BusinessesOf(1)[1]->BusinessCode() + "&";
  test::TheSite().SetFault(needle, Fault::CutOffBody);
  const auto r = Cli({"-o", File().string(), "--pref", "1", "--retries", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("詳細ページを取得できなかった事業所が 1件あります"), std::string::npos) << r.err;
  const auto failed = ReadFailedList(File());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(needle), std::string::npos);
  const std::string half = Lines(ReadFileBytes(File()))[2];
  const std::string whole = Lines(full)[2];
  EXPECT_NE(half, whole);
  EXPECT_NE(half, CsvRowLine(BusinessRow::WithDefaults(failed[0]), false));
  EXPECT_EQ(half.substr(0, half.find(',')), whole.substr(0, whole.find(','))) << "the number arrived";

  test::TheSite().ClearFaults();
  test::TheSite().ClearRequests();
  const auto resumed = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), 1u);
  EXPECT_EQ(DetailRequests(needle), 1u);
  EXPECT_FALSE(fs::exists(FailedListOf(File())));
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.pelun.json"));
}

TEST_F(Resume, A4xxIsNotTriedAgainAndPagesThatNeverArrivedAreListed) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  test::TheSite().SetFault("action_kouhyou_detail_005_", Fault::Status404);
  test::TheSite().SetFault("action_kouhyou_detail_007_", Fault::Status500);
  test::TheSite().ClearRequests();
  const auto r = Cli({"-o", File().string(), "--pref", "13", "--retries", "1"});
  EXPECT_EQ(r.status, 0) << "rows were written: " << r.err;
  EXPECT_EQ(DetailRequests("action_kouhyou_detail_005_"), 1u);
  EXPECT_EQ(DetailRequests("action_kouhyou_detail_007_"), 2u);
  EXPECT_NE(r.err.find("詳細ページを取得できなかった事業所が 2件あります"), std::string::npos) << r.err;

  const auto fullLines = Lines(full);
  const auto gotLines = Lines(ReadFileBytes(File()));
  ASSERT_EQ(gotLines.size(), fullLines.size());
  const auto failed = ReadFailedList(File());
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_NE(failed[0].find("action_kouhyou_detail_005_"), std::string::npos);
  EXPECT_NE(failed[1].find("action_kouhyou_detail_007_"), std::string::npos);
  EXPECT_TRUE(gotLines[5] == CsvRowLine(BusinessRow::WithDefaults(failed[0]), false));
  ASSERT_TRUE(fs::exists(dir_ / "out.csv.pelun.json")) << "kept for the resume";

  // The site is well again: only the two pages are fetched, their rows take
  // their places, nothing is left to resume.
  test::TheSite().ClearFaults();
  test::TheSite().ClearRequests();
  const auto again = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(DetailRequests(), 2u);
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.failed.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.pelun.json"));
  EXPECT_NE(again.err.find("（今回取得 2件、前回までの行 " + std::to_string(fullLines.size() - 3) + "件）"),
            std::string::npos)
      << again.err;
}

// The first run lost an area's second listing page; the resume walks the
// listing again, writes each business once and lists nothing of the first run.
TEST_F(Resume, AnAreaCutShortIsCompletedByTheResume) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  test::TheSite().SetFault("&p_offset=50&", Fault::Status500);
  const auto first = Cli({"-o", File().string(), "--pref", "13", "--retries", "0"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("一覧を最後まで取得できなかった地域があります: 東京都"), std::string::npos) << first.err;
  const auto listed = ReadFailedList(File());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(listed[0].find("p_offset=50&"), std::string::npos);
  ASSERT_EQ(Lines(ReadFileBytes(File())).size(), 51u);

  test::TheSite().ClearFaults();
  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), Lines(full).size() - 51);
  EXPECT_FALSE(fs::exists(FailedListOf(File()))) << test::ReadFileBytes(FailedListOf(File()));
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.pelun.json"));
}

TEST_F(Resume, UpdatedOnlyRowsOfDefaultsAreFetchedAgain) {
  const std::string full = FullRun({"--pref", "1,13", "--updated-only"}, dir_);
  ASSERT_GT(Lines(full).size(), 3u);
  test::TheSite().SetFault("action_kouhyou_detail_", Fault::Status500, 1);  // the first detail page
  Cli({"-o", File().string(), "--pref", "1,13", "--updated-only", "--retries", "0"});
  ASSERT_FALSE(ReadFileBytes(File()) == full);
  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string(), "--pref", "北海道,東京都", "--updated-only"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DetailRequests(), 1u);
  EXPECT_TRUE(ReadFileBytes(File()) == full);
}

TEST_F(Resume, ARowOfDefaultsMissingFromTheFailedListIsFetchedAgain) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  test::TheSite().SetFault("action_kouhyou_detail_005_", Fault::Status500);
  Cli({"-o", File().string(), "--pref", "13", "--retries", "0"});
  test::TheSite().ClearFaults();
  ASSERT_FALSE(ReadFileBytes(File()) == full);
  // As if the run had been killed before it wrote the list.
  ASSERT_TRUE(fs::remove(FailedListOf(File())));
  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DetailRequests(), 1u);
  EXPECT_EQ(DetailRequests("action_kouhyou_detail_005_"), 1u);
  EXPECT_TRUE(ReadFileBytes(File()) == full);
}

// The detail URL carries the business's place in the listing: a business
// added at the front overnight moves every other one place on.
TEST_F(Resume, AListingThatGainedABusinessAtItsFrontEndsWithEveryBusinessOnce) {
  const auto today = testsite::BusinessesOf(13);
  ASSERT_GT(today.size(), 100u);
  const std::vector<const testsite::Business*> yesterday(today.begin() + 1, today.end());
  for (int offset : {0, 50, 100})
    test::TheSite().SetOverride("p_offset=" + std::to_string(offset) + "&",
                                testsite::ListingPage(yesterday, 50, offset), "application/json; charset=UTF-8");
  EXPECT_EQ(InterruptAfter({"--pref", "13", "--quiet"}, 15, SIGKILL).status, 128 + SIGKILL);
  const auto kept = Lines(ReadFileBytes(File())).size() - 1;
  ASSERT_GE(kept, 14u);
  ASSERT_LT(kept, yesterday.size());

  test::TheSite().ClearOverrides();
  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DetailRequests(), today.size() - kept) << "only the businesses not in the file are fetched";
  std::multiset<std::string> got, expected;
  for (const testsite::Business* b : today) expected.insert(b->BusinessCode() + " " + b->serviceCd);
  const auto lines = Lines(ReadFileBytes(File()));
  std::vector<std::string> fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(SplitCsvLine(std::string_view(lines[i]).substr(0, lines[i].size() - 2), fields));
    got.insert(BusinessKey(fields[kColDetailUrl]));
  }
  EXPECT_EQ(got, expected);
}

TEST_F(Resume, CutOffLastLineIsDroppedAndFetchedAgain) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  const auto lines = Lines(full);
  std::string partial;
  for (std::size_t i = 0; i < 11; ++i) partial += lines[i];
  partial += lines[11].substr(0, lines[11].size() / 2);
  WriteFileBytes(File(), partial);
  test::TheSite().ClearRequests();
  // No conditions file: the conditions come from the command line.
  const auto r = Cli({"--resume", "-o", File().string(), "--pref", "13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), lines.size() - 11);
}

TEST_F(Resume, ForeignFilesAndOtherConditionsAreRefusedAndLeftAlone) {
  struct Case {
    std::string content;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string header = CsvHeaderLine(false);
  const std::vector<Case> cases = {
      {"name,age\r\nTaro,20\r\n", {"--pref", "13"}, "は pelun-cli が書いた CSV ファイルではありません"},
      {CsvHeaderLine(true), {"--pref", "13"}, "は更新種別の列があるファイルです"},
      {header, {"--pref", "13", "--updated-only"}, "は更新種別の列のないファイルです"},
      {header + "\"a\",\"b\"\r\n", {"--pref", "13"}, "の 2 行目は pelun-cli が書いた行ではありません"},
      {header, {}, "前回の条件が見つかりません"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(File(), c.content);
    test::TheSite().ClearRequests();
    auto args = c.args;
    args.insert(args.begin(), {"--resume", "-o", File().string()});
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(File()), c.content);
    EXPECT_TRUE(test::TheSite().Requests().empty());
  }

  // Conditions saved by an earlier run, and others given now.
  WriteFileBytes(File(), header);
  JobRequest before;
  before.prefectures = {"13"};
  WriteFileBytes(ConditionsFileOf(File()), ConditionsToJson(before));
  const auto r = Cli({"--resume", "-o", File().string(), "--pref", "1", "--service", "110"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("前回と条件が違うため、続きを取得できません。\n"
                       "  都道府県 (--pref): 前回 東京都 / 今回 北海道\n"
                       "  サービスの種類 (--service): 前回 指定なし / 今回 110\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileBytes(File()), header);
  EXPECT_TRUE(test::TheSite().Requests().empty());
}

TEST_F(Resume, InterruptedRunLeavesWholeRowsThatTheResumeCompletes) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  {
    const auto r = InterruptAfter({"--pref", "13"}, 6, SIGINT);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("続きは pelun-cli --resume -o " + File().string() + " で取得できます。"), std::string::npos)
        << r.err;
  }
  // Every row written is a whole one: the business whose page the stop cut
  // short has none, and nothing is listed as failed.
  const std::string part = ReadFileBytes(File());
  EXPECT_GT(Lines(part).size(), 1u);
  EXPECT_EQ(full.rfind(part, 0), 0u) << "the interrupted file is the start of the full one";
  EXPECT_TRUE(ReadFailedList(File()).empty());
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
}

// A run of the first version saved its conditions without the cities'
// codes: `--resume -o FILE` alone still goes on with them, looking the codes
// up as the command line would.
TEST_F(Resume, ConditionsSavedByTheFirstVersionAreResumed) {
  const std::vector<std::string> conditions = {"--pref", "13", "--city", "千代田区,港区", "--keyword", "介護"};
  const std::string full = FullRun(conditions, dir_);
  const auto lines = Lines(full);
  ASSERT_GT(lines.size(), 4u);
  std::string part;
  for (std::size_t i = 0; i < 4; ++i) part += lines[i];
  WriteFileBytes(File(), part);
  WriteFileBytes(ConditionsFileOf(File()),
                 "{\n  \"format\": \"pelun-cli conditions 1\",\n  \"pref\": [\"東京都\"],\n"
                 "  \"city\": [\"千代田区\", \"港区\"],\n  \"service\": \"\",\n  \"keyword\": \"介護\",\n"
                 "  \"and\": false,\n  \"corp\": [],\n  \"updatedOnly\": false\n}\n");
  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), lines.size() - 4);

  // The same file with the conditions given again: no difference.
  WriteFileBytes(File(), part);
  WriteFileBytes(ConditionsFileOf(File()),
                 "{\"format\": \"pelun-cli conditions 1\", \"pref\": [\"東京都\"], \"city\": [\"千代田区\", \"港区\"],"
                 " \"service\": \"\", \"keyword\": \"介護\", \"and\": false, \"corp\": [], \"updatedOnly\": false}");
  auto again = conditions;
  again.insert(again.begin(), {"--resume", "-o", File().string()});
  const auto g = Cli(again);
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
}

// The site refusing a detail page for good: the run stops as a stop does
// (exit status 5, the rows before it kept, the conditions kept), and the
// resume, once the site answers again, gives the uninterrupted run's bytes.
TEST_F(Resume, ARunStoppedByARefusalResumesToTheBytesOfAnUninterruptedRun) {
  const std::string full = FullRun({"--pref", "13"}, dir_);
  const std::size_t total = Lines(full).size() - 1;
  const std::string needle = "action_kouhyou_detail_006_";
  test::TheSite().ClearRequests();
  test::TheSite().SetFault(needle, Fault::Forbidden);
  const auto refused = Cli({"-o", File().string(), "--pref", "13"});
  EXPECT_EQ(refused.status, 5) << refused.err;
  EXPECT_NE(refused.err.find("サイトにアクセスを拒否されたため、取得を中断しました。\n"
                             "しばらく時間を置くか、別のネットワークから再度実行してください。"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("は 5件です（今回 5件）。\n続きは pelun-cli --resume -o " + File().string()),
            std::string::npos)
      << refused.err;
  const auto fullLines = Lines(full);
  ASSERT_GT(fullLines.size(), 7u);
  EXPECT_EQ(Lines(ReadFileBytes(File())), std::vector<std::string>(fullLines.begin(), fullLines.begin() + 6));
  EXPECT_EQ(DetailRequests(needle), 4u);  // the first and 3 tries after waits
  EXPECT_EQ(DetailRequests(), 5u + 4u) << "nothing is asked after the refusal";
  EXPECT_TRUE(fs::exists(dir_ / "out.csv.pelun.json"));

  test::TheSite().ClearFaults();
  test::TheSite().ClearRequests();
  const auto r = Cli({"--resume", "-o", File().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(File()) == full);
  EXPECT_EQ(DetailRequests(), total - 5);
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.pelun.json"));
  EXPECT_FALSE(fs::exists(dir_ / "out.csv.failed.txt"));
}

// --pause: the pause after every request, kept beside the file for the
// resume. Run with the real pause (no PELUN_PAUSE_MS): 7 requests (top
// page, search form, listing, a detail page refused and tried 3 times)
// take at least 7 pauses.
TEST_F(Resume, AChosenPauseIsKeptForTheResume) {
  ProcessOptions real = Fast();
  real.env["PELUN_PAUSE_MS"] = std::nullopt;
  test::TheSite().SetFault("action_kouhyou_detail_", Fault::Forbidden);
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume);
    test::TheSite().ClearRequests();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = resume ? Cli({"--resume", "-o", File().string()}, real)
                          : Cli({"-o", File().string(), "--pref", "1", "--pause", "450"}, real);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.status, 5) << r.err;
    ASSERT_EQ(test::TheSite().Requests().size(), 7u);
    EXPECT_GE(took, std::chrono::milliseconds(7 * 450));
    EXPECT_EQ(SavedPauseMs(ReadFileBytes(dir_ / "out.csv.pelun.json")), 450);
  }
}

}  // namespace
}  // namespace pelun
