// Keeping a list current with the binary against the stand-in: sync merges
// the latest-updates lists into a list (leaving it as it was when the run
// fails or stops), diff names what changed between two full runs. The merge
// and the comparison on their own are in tests/run/sync_merge_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "lists/row.h"
#include "lists/csv_reader.h"
#include "lists/csv_line.h"
#include "lists/workbook_writer.h"
#include "lists/csv_to_workbook.h"
#include "lists/workbook_list.h"
#include "lists/sheet_reader.h"
#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::Fast;
using test::kCli;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using testsite::Edition;
using testsite::Fault;
using testsite::Shape;

// Splits bytes into lines that each keep their "\r\n"; bytes after the last terminator are
// dropped, so a cut-off last row is not counted. For example "a\r\nb\r\nc" gives {"a\r\n",
// "b\r\n"}, and empty input gives no lines.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each search resumes just past the previous terminator, so the pieces are consecutive and
  // together cover every byte up to the last "\r\n".
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", start)) {
    out.push_back(bytes.substr(start, at + 2 - start));
    start = at + 2;
  }
  return out;
}

// Counts the business detail pages the shared site has been asked for since its last
// ClearRequests, so a test can measure what one command fetched.
std::size_t DetailRequests() {
  std::size_t n = 0;
  for (const auto& r : test::TheSite().Requests())
    if (r.target.find("action_kouhyou_detail_") != std::string::npos) ++n;
  return n;
}

// Fixture for the sync and diff tests: each test gets its own temporary directory, and the
// process-wide site is put back to a known state both before and after the test, so one test's
// edition, faults or overrides never reach the next.
class KeepCurrent : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Restores the page shape, the Sample edition and its latest-updates time, then drops every
  // fault, override and recorded request; the tests build each scenario on top of this state.
  static void Reset() {
    auto& site = test::TheSite();
    site.SetShape(Shape::PublicRecord);  // the detail URLs of the site's public record
    site.SetEdition(Edition::Sample);
    site.SetLatestTime(testsite::kLatestTimeOfSample);
    site.ClearFaults();
    site.ClearOverrides();
    site.ClearRequests();
  }
  // A full run of 北海道 and 東京都 into `name`; its bytes.
  std::string FullRun(const std::string& name) {
    // A plain collecting run with no subcommand, for prefecture codes 1 and 13. EXPECT rather than
    // ASSERT lets the caller go on and compare the bytes even when the status is wrong.
    const auto r = Cli({"-o", (dir_ / name).string(), "--pref", "1,13", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Returns the file exactly as written, so callers can compare whole lists byte for byte.
    return ReadFileBytes(dir_ / name);
  }
  // The list that sync reads and replaces; its side files are named by appending to this path,
  // such as ".changes.csv", ".updates.csv" and ".part".
  fs::path List() const { return dir_ / "list.csv"; }
  TempDir dir_;
};

// ------------------------------------------------------------------ sync

TEST_F(KeepCurrent, SyncMakesTheListOfAFullRunAndKeepsUntouchedRows) {
  // The Sample edition gives the starting list. The Updated edition's full run gives what sync
  // must produce, and clearing the requests afterwards leaves only sync's own fetches to be
  // counted.
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Updated);
  const std::string later = FullRun("later.csv");
  test::TheSite().ClearRequests();

  const auto r = Cli({"sync", "-o", List().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = ReadFileBytes(List());
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing both whole files.
  EXPECT_TRUE(after == later) << "the list equals a full run's file of the same prefectures";
  // Only the latest-updates lists' businesses were fetched: 4 of 北海道, 9 of 東京都.
  EXPECT_EQ(DetailRequests(), 13u);
  // The counts add up to the thirteen fetched pages: 3 new + 3 changed + 0 closed + 7 unchanged =
  // 13.
  EXPECT_NE(r.err.find("を更新しました: 新規 3件、変更 3件、廃止 0件、変更なし 7件。"), std::string::npos) << r.err;

  // Every row of the businesses the updates did not change is there with its
  // bytes, in the same order.
  const std::set<std::string> touched = {"0110100002", "1310100004", "1310300015"};
  // kept holds the starting list's lines for businesses the updates did not touch, in their old
  // order.
  std::vector<std::string> kept, afterLines = Lines(after);
  for (const std::string& line : Lines(before))
    if (!touched.count(line.substr(1, 10))) kept.push_back(line);
  // Keeping only those lines of the merged list that also appear in kept, in the merged list's
  // order, and then requiring equality shows that every untouched row survives with its exact
  // bytes and its relative order.
  std::vector<std::string> keptAfter;
  std::copy_if(afterLines.begin(), afterLines.end(), std::back_inserter(keptAfter),
               [&](const std::string& l) { return std::find(kept.begin(), kept.end(), l) != kept.end(); });
  EXPECT_EQ(keptAfter, kept);
  // Three new businesses add three rows; the changed ones replace their rows in place and nothing
  // closes.
  EXPECT_EQ(afterLines.size(), Lines(before).size() + 3);

  // The change log: header, then one line per new or changed business.
  const std::string log = Cp932ToUtf8(ReadFileBytes(dir_ / "list.csv.changes.csv"));
  const auto logLines = Lines(log);
  // A header line plus one line for each of the 3 new and 3 changed businesses.
  ASSERT_EQ(logLines.size(), 7u) << log;
  EXPECT_EQ(logLines[0],
            "\"日付\",\"介護保険事業所番号\",\"介護サービスの種類\",\"事業所名\",\"更新種別\",\"反映\","
            "\"詳細ページURL\"\r\n");
  // A new business is logged with the update kind 新規事業所 and 反映 新規; a changed one is logged with
  // 公表情報更新 and 変更.
  EXPECT_NE(log.find("\"0110100003\",\"介護老人福祉施設\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"新規事業所\",\"新規\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"1310100004\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"公表情報更新\",\"変更\""), std::string::npos) << log;
  // Both the fetched updates and their record are gone after a successful merge, so a later sync
  // starts fresh.
  EXPECT_FALSE(fs::exists(dir_ / "list.csv.updates.csv")) << "the run's file goes once merged";
  EXPECT_FALSE(fs::exists(dir_ / "list.csv.updates.csv.pelun.json"));

  // Again: nothing new, the list and the log stay as they are.
  const auto again = Cli({"sync", "-o", List().string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("は最新です（新規 0件、変更 0件、廃止 0件、変更なし 13件）"), std::string::npos)
      << again.err;
  EXPECT_TRUE(ReadFileBytes(List()) == later);
  EXPECT_EQ(Cp932ToUtf8(ReadFileBytes(dir_ / "list.csv.changes.csv")), log);
}

TEST_F(KeepCurrent, SyncOfChosenPrefecturesLeavesTheOthersAlone) {
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Updated);
  // Only 北海道 is synced; the counts 1 + 1 + 0 + 2 match its 4 businesses on the latest-updates
  // list.
  const auto r = Cli({"sync", "-o", List().string(), "--pref", "北海道"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("新規 1件、変更 1件、廃止 0件、変更なし 2件"), std::string::npos) << r.err;
  const auto after = Lines(ReadFileBytes(List()));
  const auto old = Lines(before);
  // 東京都's rows, after 北海道's, are the old ones.
  ASSERT_EQ(after.size(), old.size() + 1);
  EXPECT_TRUE(std::equal(old.begin() + 4, old.end(), after.begin() + 5));
}

// Exit statuses seen across these tests: 4 when the site cannot be reached, 5 when it refuses, 130
// after SIGINT, 3 when the merged list cannot be written. In every case the list keeps its bytes
// and no change log appears.
TEST_F(KeepCurrent, AFailedOrStoppedSyncLeavesTheListAsItWas) {
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Updated);

  // No answer at all.
  test::TheSite().SetFault("", Fault::CloseWithoutAnswer);
  auto r = Cli({"sync", "-o", List().string(), "--retries", "0"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("サイトへのアクセスができませんでした。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("はそのままです。"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(List()) == before);
  EXPECT_FALSE(fs::exists(dir_ / "list.csv.changes.csv"));
  // Faults are cleared between cases so each failure is tested on its own.
  test::TheSite().ClearFaults();

  // Refused by the site (403 on every page of a business): nothing merged.
  test::TheSite().SetFault("action_kouhyou_detail_", Fault::Forbidden);
  r = Cli({"sync", "-o", List().string(), "--retries", "0"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("アクセスを拒否"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("はそのままです。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pelun-cli sync --resume -o"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(List()) == before);
  EXPECT_FALSE(fs::exists(dir_ / "list.csv.changes.csv"));
  test::TheSite().ClearFaults();

  // Stopped part-way (Ctrl-C): nothing merged; --resume goes on and merges.
  test::ProcessOptions slow = Fast();
  slow.env["PELUN_PAUSE_MS"] = "60";
  const fs::path updates = dir_ / "list.csv.updates.csv";
  {
    test::ChildProcess child({kCli, "sync", "-o", List().string()}, slow, dir_.path());
    for (int i = 0; i < 3000 && Lines(ReadFileBytes(updates)).size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    child.Signal(SIGINT);
    r = child.Wait();
  }
  // 130 is 128 + SIGINT.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("pelun-cli sync --resume -o"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(List()) == before);
  EXPECT_FALSE(fs::exists(dir_ / "list.csv.changes.csv"));
  // Rows fetched before the stop: the updates file's lines minus its header. They must number at
  // least 2 and fewer than 13, which proves the stop really fell mid-run.
  const std::size_t fetched = Lines(ReadFileBytes(updates)).size() - 1;
  ASSERT_GE(fetched, 2u);
  ASSERT_LT(fetched, 13u);

  test::TheSite().ClearRequests();
  r = Cli({"sync", "--resume", "-o", List().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Resume fetches only the remaining pages; with 4 kept, for example, it makes 9 detail requests.
  // This is checked before FullRun adds its own requests.
  EXPECT_EQ(DetailRequests(), 13u - fetched) << "the pages the stopped run fetched are kept";
  EXPECT_TRUE(ReadFileBytes(List()) == FullRun("later.csv"));
  EXPECT_FALSE(fs::exists(updates));
}

// Once the fetch is under way, a directory is made where the merged list's ".part" file would go,
// so the run ends with status 3 and keeps the fetched updates for --resume.
TEST_F(KeepCurrent, AListThatCannotBeReplacedStaysAndTheUpdatesWaitForAResume) {
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Updated);
  // Once the run is under way, a folder where the merged list would be
  // written.
  test::ProcessOptions slow = Fast();
  slow.env["PELUN_PAUSE_MS"] = "30";
  test::ProcessResult r;
  {
    test::ChildProcess child({kCli, "sync", "-o", List().string()}, slow, dir_.path());
    // The directory is made only after the updates file holds a header and one row, so the failure
    // falls after fetching has begun.
    for (int i = 0; i < 3000 && Lines(ReadFileBytes(dir_ / "list.csv.updates.csv")).size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fs::create_directory(dir_ / "list.csv.part");
    // No signal is sent; the child is left to end on its own.
    r = child.Wait();
  }
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("pelun-cli sync --resume -o"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(List()) == before);
  EXPECT_FALSE(fs::exists(dir_ / "list.csv.changes.csv"));

  // With the directory gone, resume merges the rows already fetched and asks for no detail page.
  fs::remove(dir_ / "list.csv.part");
  test::TheSite().ClearRequests();
  r = Cli({"sync", "--resume", "-o", List().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DetailRequests(), 0u) << "the rows fetched before are merged as they are";
  EXPECT_TRUE(ReadFileBytes(List()) == FullRun("later.csv"));
}

TEST_F(KeepCurrent, SyncNamesAPrefectureWhoseUpdatesCouldNotBeRead) {
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Updated);
  // Only 東京都's latest-updates list answers 500. The run still succeeds, names the prefecture, and
  // reports 1 change, which is 北海道's.
  test::TheSite().SetFault("/13/index.php?action_kouhyou_pref_latestinfo_list", Fault::Status500);
  const auto r = Cli({"sync", "-o", List().string(), "--retries", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("更新一覧を読めなかった都道府県: 東京都"), std::string::npos) << r.err;
  // 東京都's listing still names its two new businesses; its changed ones
  // wait for a latest-updates list.
  EXPECT_NE(r.err.find("新規 3件、変更 1件"), std::string::npos) << r.err;
  const auto after = Lines(ReadFileBytes(List()));
  const auto old = Lines(before);
  std::vector<std::string> tokyoAfter;
  // Starting past the header and 北海道's four merged rows, and leaving out 東京都's two new businesses
  // by key, what remains must equal the old 東京都 rows. That includes the two businesses whose
  // changes went unread.
  for (std::size_t i = 5; i < after.size(); ++i)
    if (after[i].find("JigyosyoCd=1310100026") == std::string::npos &&
        after[i].find("JigyosyoCd=1310100007-00&ServiceCd=150") == std::string::npos)
      tokyoAfter.push_back(after[i]);
  EXPECT_TRUE(std::vector<std::string>(old.begin() + 4, old.end()) == tokyoAfter)
      << "東京都's other rows are as they were";
}

TEST_F(KeepCurrent, SyncRefusesAListThatIsNotAFullOne) {
  const struct {
    const char* name;
    // An empty string means the case writes no file at all.
    std::string bytes;  // "" : no file
    const char* said;
  } cases[] = {
      {"no list", "", "がありません。"},
      {"a list of 34 columns", CsvHeaderLine(true), "更新種別の列がある一覧"},
      {"not ours", "a,b\r\n1,2\r\n", "pelun が書いた一覧ではありません"},
      {"cut off", CsvHeaderLine(false) + "\"1310100001\",\"x", "途中で切れています"},
      {"no rows", CsvHeaderLine(false), "事業所の行がありません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's file is removed so each case starts with only its own bytes, or with no
    // file.
    fs::remove(List());
    if (!c.bytes.empty()) WriteFileBytes(List(), c.bytes);
    test::TheSite().ClearRequests();
    const auto r = Cli({"sync", "-o", List().string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // Each refusal comes before any request reaches the site, and the file keeps its bytes or
    // stays absent.
    EXPECT_TRUE(test::TheSite().Requests().empty());
    if (!c.bytes.empty())
      EXPECT_EQ(ReadFileBytes(List()), c.bytes);
    else
      EXPECT_FALSE(fs::exists(List()));
  }
  // A prefecture the list does not hold: its updates alone would be no list.
  const std::string list = FullRun("list.csv");
  test::TheSite().ClearRequests();
  // 大阪府 has no rows in the list, so the whole command is refused before any request, even though
  // 13 is present.
  const auto r = Cli({"sync", "-o", List().string(), "--pref", "13,大阪府"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("には 大阪府 の行がありません。"), std::string::npos) << r.err;
  EXPECT_TRUE(test::TheSite().Requests().empty());
  EXPECT_TRUE(ReadFileBytes(List()) == list);
}

TEST_F(KeepCurrent, SyncKeepsAWorkbookListAWorkbook) {
  // The name's case does not matter; the rows are those of a full run's workbook.
  const fs::path kept = dir_ / "List.XLSX";
  // An upper-case extension still gets a workbook. The starting list and the expected result are
  // both full-run workbooks, compared by their rows.
  FullRun("List.XLSX");
  test::TheSite().SetEdition(Edition::Updated);
  FullRun("later.xlsx");
  const auto later = ReadWorkbookList(dir_ / "later.xlsx");
  ASSERT_TRUE(later);

  const auto r = Cli({"sync", "-o", kept.string(), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto after = ReadWorkbookList(kept);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->updatedOnly);
  EXPECT_EQ(after->rows.size(), later->rows.size());
  EXPECT_TRUE(after->rows == later->rows) << "the merged workbook holds a full run's rows";
  // The merged workbook keeps a summary sheet, and some cell in it must say the list was kept
  // current by sync.
  const auto summary = ReadWorkbookSheet(kept, kSummarySheetName);
  ASSERT_TRUE(summary.has_value()) << "written with its summary sheet";
  bool told = false;
  for (const auto& row : summary->rows)
    for (const auto& cell : row) told = told || cell.value.find("sync で更新した一覧です") != std::string::npos;
  EXPECT_TRUE(told) << "the summary says the list was kept current by sync";
  // The change log stays CSV; nothing is left beside the list.
  const std::string log = Cp932ToUtf8(ReadFileBytes(dir_ / "List.XLSX.changes.csv"));
  EXPECT_EQ(Lines(log).size(), 7u) << log;
  EXPECT_EQ(log.rfind("\"日付\",", 0), 0u) << log;
  EXPECT_FALSE(fs::exists(dir_ / "List.XLSX.part"));
  EXPECT_FALSE(fs::exists(dir_ / "List.XLSX.updates.csv"));

  // A workbook that is not a list of ours is refused as it is.
  WriteFileBytes(dir_ / "broken.xlsx", "PK\x03\x04 not a workbook");
  const auto refused = Cli({"sync", "-o", (dir_ / "broken.xlsx").string()});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("Excel ブックではありません"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "broken.xlsx"), "PK\x03\x04 not a workbook");
}

// ------------------------------------------------------------------ the roll call

// A list's rows by key (the detail URL's number and service).
std::map<std::string, std::string> RowsByKey(const std::string& bytes) {
  std::map<std::string, std::string> out;
  const auto lines = Lines(bytes);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find("JigyosyoCd=");
    EXPECT_NE(at, std::string::npos) << lines[i];
    // A row without the marker fails the test but is skipped rather than stored.
    if (at == std::string::npos) continue;
    // Without a closing quote, end is npos and the key runs to the end of the line; without
    // "&Type=", the whole key is kept.
    const std::size_t end = lines[i].find('"', at);
    const std::string key = lines[i].substr(at, end - at);
    out[key.substr(0, key.find("&Type="))] = lines[i];
  }
  return out;
}

// The change log's lines of one kind (反映), each as "number service".
std::set<std::string> LoggedAs(const std::string& log, const std::string& kind) {
  std::set<std::string> out;
  std::vector<std::string> fields;
  for (const std::string& line : Lines(log)) {
    if (!SplitCsvLine(std::string_view(line).substr(0, line.size() - 2), fields) || fields.size() < 7) continue;
    if (fields[5] == kind) out.insert(fields[1] + " " + fields[2]);
  }
  return out;
}

TEST_F(KeepCurrent, RollCallMakesTheListOfAFullRunOfTheLaterEdition) {
  const std::string before = FullRun("list.csv");
  // In the Unannounced edition some changes never appear on a latest-updates list, so only the
  // roll call of the listings can find them; --yes allows the closure of 1 of 北海道's 3 rows.
  test::TheSite().SetEdition(Edition::Unannounced);
  const std::string later = FullRun("later.csv");
  test::TheSite().ClearRequests();

  // 北海道 loses one of its three rows: a large closure, allowed here.
  const auto r = Cli({"sync", "-o", List().string(), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = ReadFileBytes(List());
  // Rows are compared by key, so the merged list must hold the same rows as the later full run
  // whatever their order.
  EXPECT_TRUE(RowsByKey(after) == RowsByKey(later)) << "the list is a full run's of the later edition";
  EXPECT_NE(r.err.find("新規 4件、変更 4件、廃止 2件"), std::string::npos) << r.err;
  // The full run left a record of its conditions beside the list, so sync does not fall back to
  // whole prefectures.
  EXPECT_EQ(r.err.find("がないため"), std::string::npos) << "the full run left its conditions beside the list";
  // The renamed business and the one the latest-updates list never named
  // were found by the roll call; each page was fetched once.
  std::set<std::string> details;
  // Each detail target is stored from "JigyosyoCd=" onward; a failed insert means the same page
  // was fetched twice.
  for (const auto& q : test::TheSite().Requests()) {
    if (q.target.find("action_kouhyou_detail_") == std::string::npos) continue;
    EXPECT_TRUE(details.insert(q.target.substr(q.target.find("JigyosyoCd="))).second) << q.target;
  }
  const auto fetched = [&](const char* number) {
    return std::any_of(details.begin(), details.end(),
                       [&](const std::string& d) { return d.find(number) != std::string::npos; });
  };
  EXPECT_TRUE(fetched("1310200008") && fetched("1310100027"));
  // The cost, beside a full run's.
  EXPECT_NE(r.err.find("リクエスト: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("回（同じ都道府県を全件取得すると約 "), std::string::npos) << r.err;

  // Rows the sync did not touch keep their bytes.
  const auto old = RowsByKey(before), now = RowsByKey(after);
  int untouched = 0;
  for (const auto& [key, line] : old) {
    const bool touched = key.find("1310100004") != std::string::npos || key.find("1310300015") != std::string::npos ||
                         key.find("0110100002") != std::string::npos || key.find("1310200008") != std::string::npos ||
                         key.find("1310100010") != std::string::npos || key.find("0120200001") != std::string::npos;
    if (touched) continue;
    ++untouched;
    EXPECT_EQ(now.at(key), line) << key;
  }
  EXPECT_GT(untouched, 100);

  // The change log names every one; a closed business keeps its last row.
  const std::string log = ReadFileBytes(dir_ / "list.csv.changes.csv");
  EXPECT_EQ(
      LoggedAs(log, Cp932Literal("新規")),
      (std::set<std::string>{
          "0110100003 " + Cp932Literal("介護老人福祉施設"), "1310100026 " + Cp932Literal("認知症対応型共同生活介護"),
          "1310100007 " + Cp932Literal("通所介護"), "1310100027 " + Cp932Literal("介護老人保健施設")}))
      << Cp932ToUtf8(log);
  std::set<std::string> changed, closed;
  for (const auto& e : LoggedAs(log, Cp932Literal("変更"))) changed.insert(e.substr(0, 10));
  for (const auto& e : LoggedAs(log, Cp932Literal("廃止"))) closed.insert(e.substr(0, 10));
  EXPECT_EQ(changed, (std::set<std::string>{"0110100002", "1310100004", "1310300015", "1310200008"}));
  EXPECT_EQ(closed, (std::set<std::string>{"1310100010", "0120200001"}));
  // lower_bound gives the first key at or after the closed business's number, which is its first
  // row. That row, minus its CRLF, must close a log line after a comma.
  const std::string closedRow = old.lower_bound("JigyosyoCd=1310100010")->second;
  EXPECT_NE(log.find("," + closedRow.substr(0, closedRow.size() - 2) + "\r\n"), std::string::npos)
      << "the closed business's last row follows its line";
}

TEST_F(KeepCurrent, RollCallAsksForWhatTheListWasCollectedFor) {
  // A list of one service in two wards: the roll call reads those listings,
  // and the businesses of other services or wards stay out.
  const auto collect = [&](const std::string& name) {
    // Collects 東京都 for two wards and service code 150 only. The record of these conditions beside
    // the list is what the roll call reuses.
    const auto r =
        Cli({"-o", (dir_ / name).string(), "--pref", "13", "--city", "千代田区,中央区", "--service", "150", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFileBytes(dir_ / name);
  };
  const std::string before = collect("list.csv");
  ASSERT_TRUE(fs::exists(dir_ / "list.csv.list.json"));
  test::TheSite().SetEdition(Edition::Unannounced);
  const std::string later = collect("later.csv");
  ASSERT_NE(RowsByKey(before), RowsByKey(later));
  test::TheSite().ClearRequests();
  // One of 千代田区's few day-care rows closes: a large closure, allowed.
  const auto r = Cli({"sync", "-o", List().string(), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(RowsByKey(ReadFileBytes(List())) == RowsByKey(later));
  EXPECT_NE(r.err.find("新規 1件、変更 0件、廃止 1件"), std::string::npos) << r.err;
  // Searches are the POST requests. Each must ask for service 150, and there must be exactly two,
  // one per ward, so no other service or ward is listed.
  int searches = 0;
  for (const auto& q : test::TheSite().Requests()) {
    if (q.method != "POST") continue;
    ++searches;
    EXPECT_NE(q.body.find("150"), std::string::npos) << "the list's service asked for";
  }
  EXPECT_EQ(searches, 2) << "one search per ward";

  // Without the record, whole prefectures without a condition, as told.
  fs::remove(dir_ / "list.csv.list.json");
  const auto unknown = Cli({"sync", "-o", List().string(), "--yes"});
  ASSERT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_NE(unknown.err.find("がないため、都道府県全体を条件なしで照合しました。"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("前回反映した更新一覧の日時が分かりません"), std::string::npos) << unknown.err;
}

TEST_F(KeepCurrent, AListingCutShortClosesNothing) {
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Reorganised);
  // 北海道's listing names one business less than its total.
  std::vector<const testsite::Business*> hokkaido = testsite::BusinessesOf(1, Edition::Reorganised);
  std::string shortPage = testsite::ListingPage(hokkaido, 50, 0, Shape::PublicRecord);
  const std::string total = "\"total\":" + std::to_string(hokkaido.size());
  ASSERT_NE(shortPage.find(total), std::string::npos) << shortPage;
  shortPage.replace(shortPage.find(total), total.size(), "\"total\":" + std::to_string(hokkaido.size() + 1));
  const struct {
    const char* what;
    std::function<void()> cut;
  } cases[] = {
      {"a listing page refused",
       [] { test::TheSite().SetFault("/01/index.php?action_kouhyou_pref_search_search", Fault::Status500); }},
      {"fewer rows than the total",
       [&] {
         test::TheSite().SetOverride("/01/index.php?action_kouhyou_pref_search_search", shortPage,
                                     "application/json; charset=UTF-8");
       }},
      // Taken for a search the site did not answer, not for a prefecture emptied.
      {"no business at all",
       [] {
         test::TheSite().SetOverride("/01/index.php?action_kouhyou_pref_search_search",
                                     testsite::ListingPage({}, 50, 0, Shape::PublicRecord),
                                     "application/json; charset=UTF-8");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same list with no log, so its single closure is counted on its
    // own.
    WriteFileBytes(List(), before);
    fs::remove(dir_ / "list.csv.changes.csv");
    c.cut();
    const auto r = Cli({"sync", "-o", List().string(), "--retries", "0"});
    // The cut is lifted right after the run, so the next case starts with the site whole.
    test::TheSite().ClearFaults();
    test::TheSite().ClearOverrides();
    EXPECT_EQ(r.status, 0) << r.err;
    // An incomplete listing for 北海道 means no closure is judged there, while 東京都, read whole, still
    // closes 1310100010; that leaves exactly one closure in the log.
    EXPECT_NE(r.err.find("一覧表を最後まで読めなかった都道府県: 北海道（廃止は判定していません"), std::string::npos)
        << r.err;
    const auto rows = RowsByKey(ReadFileBytes(List()));
    // The first key at or after 0120200001 still belongs to that business, so its row stayed; for
    // 1310100010 it belongs to another, so that row is gone.
    EXPECT_TRUE(rows.lower_bound("JigyosyoCd=0120200001")->first.find("0120200001") != std::string::npos)
        << "北海道's closed business stays";
    EXPECT_EQ(rows.lower_bound("JigyosyoCd=1310100010")->first.find("1310100010"), std::string::npos)
        << "東京都, read whole, closes its own";
    EXPECT_EQ(LoggedAs(ReadFileBytes(dir_ / "list.csv.changes.csv"), Cp932Literal("廃止")).size(), 1u);
  }
}

// In the Reorganised edition, 1 of 北海道's 3 rows closes, more than a tenth, so sync must ask before
// replacing. Without a terminal it stops with status 6 and a resume hint; answering "n" also gives
// 6.
TEST_F(KeepCurrent, ALargeClosureAsksFirst) {
  const std::string before = FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Reorganised);
  const std::string question = "1割より多くが廃止になります。一覧から外して置き換えますか？ [y/N]: ";
  const struct {
    const char* what;
    std::optional<std::string> typed;  // none: no terminal
    int status;
    const char* says;
  } cases[] = {
      {"no terminal", std::nullopt, 6, "置き換えるときは pelun-cli sync --resume -o"},
      {"answered no", "n\n", 6, "確かめずには置き換えません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ProcessOptions o = Fast();
    o.typedAtTerminal = c.typed;
    const auto r = test::RunProcess({kCli, "sync", "-o", List().string(), "--quiet"}, o);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("北海道: 一覧の 3行のうち 1行がサイトの一覧表にありません（廃止）。"), std::string::npos)
        << r.err;
    // The question is printed exactly when input is typed at a terminal.
    EXPECT_EQ(r.err.find(question) != std::string::npos, c.typed.has_value()) << r.err;
    EXPECT_TRUE(ReadFileBytes(List()) == before) << "the list byte for byte";
    EXPECT_FALSE(fs::exists(dir_ / "list.csv.changes.csv"));
  }
  // Confirmed later: the pages fetched are merged without fetching them again.
  test::TheSite().ClearRequests();
  // --resume with --yes merges the pages already fetched without fetching any again.
  const auto r = Cli({"sync", "--resume", "-o", List().string(), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DetailRequests(), 0u);
  const auto later = RowsByKey(FullRun("later.csv"));
  EXPECT_TRUE(RowsByKey(ReadFileBytes(List())) == later);

  // Answered yes at the terminal: replaced.
  WriteFileBytes(List(), before);
  test::ProcessOptions o = Fast();
  o.typedAtTerminal = "y\n";
  const auto yes = test::RunProcess({kCli, "sync", "-o", List().string(), "--quiet"}, o);
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_NE(yes.err.find(question), std::string::npos) << yes.err;
  EXPECT_TRUE(RowsByKey(ReadFileBytes(List())) == later);
}

TEST_F(KeepCurrent, AGapIsToldAndRefetchStaleMendsIt) {
  FullRun("list.csv");
  test::TheSite().SetEdition(Edition::Updated);
  const std::string later = FullRun("later.csv");
  // A change the latest-updates lists no longer show: the row in the list
  // is older than the site's.
  std::string stale = ReadFileBytes(List());
  const std::size_t row = stale.find("\"1310200009\",");
  ASSERT_NE(row, std::string::npos);
  const std::string url = "https://www.example.jp/jigyosyo/1310200009/";
  ASSERT_NE(stale.find(url, row), std::string::npos);
  stale.replace(stale.find(url, row), url.size(), "https://www.example.jp/old/");
  WriteFileBytes(List(), stale);
  // The latest-updates list stands eight days after the full run began.
  const auto now = std::chrono::system_clock::now();
  // Setting the site's latest-updates time eight days ahead opens a gap of more than seven days
  // since the last list applied.
  test::TheSite().SetLatestTime(now + std::chrono::hours(24 * 8));

  auto r = Cli({"sync", "-o", List().string()});
  // A gap is reported, logged as "更新の空白" per prefecture, and does not fail the run; the altered
  // row stays as it is.
  ASSERT_EQ(r.status, 0) << r.err << "the gap is told, not failed";
  EXPECT_NE(r.err.find("東京都: 前回反映した更新一覧（"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("）までに7日を超える空白があります。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--refetch-stale で全件を取り直せます。"), std::string::npos) << r.err;
  const std::string log = Cp932ToUtf8(ReadFileBytes(dir_ / "list.csv.changes.csv"));
  EXPECT_NE(log.find("\"北海道\",\"前回 "), std::string::npos) << log;
  EXPECT_NE(log.find("\"更新の空白\""), std::string::npos) << log;
  EXPECT_FALSE(ReadFileBytes(List()) == later) << "the missed change is still missing";

  // The gap stays open until mended.
  r = Cli({"sync", "-o", List().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("までに7日を超える空白があります。"), std::string::npos) << r.err;

  test::TheSite().ClearRequests();
  // --refetch-stale fetches every business again, one detail request per row of the later full
  // run, and the list becomes that run's bytes.
  r = Cli({"sync", "-o", List().string(), "--refetch-stale"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("全件を取り直しました。"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(List()) == later) << "the list is a full run's";
  EXPECT_EQ(DetailRequests(), RowsByKey(later).size());

  // Mended: the next sync within the window tells no gap.
  r = Cli({"sync", "-o", List().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("空白"), std::string::npos) << r.err;
}

// A sync whose updates change only businesses the list holds still writes
// the list, and never reports current a list it did not write.
TEST_F(KeepCurrent, ChangesToKnownBusinessesAloneAreWritten) {
  test::TheSite().SetEdition(Edition::Updated);
  const std::string later = FullRun("list.csv");
  std::string old = later;
  // Only the first "03-9999-" is changed, which gives exactly one changed row in an otherwise
  // current list.
  const std::string tel = "03-9999-";
  ASSERT_NE(old.find(tel), std::string::npos);
  old.replace(old.find(tel), tel.size(), "03-0000-");
  WriteFileBytes(List(), old);
  const auto r = Cli({"sync", "-o", List().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("を更新しました: 新規 0件、変更 1件、廃止 0件"), std::string::npos) << r.err;
  // Sync must write the known business's change back instead of calling the list current.
  EXPECT_TRUE(ReadFileBytes(List()) == later);
}

// ------------------------------------------------------------------ diff

TEST_F(KeepCurrent, DiffFindsNothingBetweenTheCsvAndTheWorkbookOfOneRun) {
  FullRun("list.csv");
  // convert makes a workbook of the same run, and diff is run both ways. 123 unchanged rows and a
  // changes file holding only its header show that the two formats hold the same rows.
  const auto converted = Cli({"convert", (dir_ / "list.csv").string(), (dir_ / "list.xlsx").string()});
  ASSERT_EQ(converted.status, 0) << converted.err;
  const auto path = [&](const char* name) { return (dir_ / name).string(); };
  for (const auto& [from, to] : {std::pair{"list.csv", "list.xlsx"}, std::pair{"list.xlsx", "list.csv"}}) {
    const auto r = Cli({"diff", path(from), path(to), "-o", path("changes.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("合計: 追加 0件、削除 0件、変更 0件、変更なし 123件\n"), std::string::npos) << from << r.out;
    EXPECT_EQ(Lines(ReadFileBytes(dir_ / "changes.csv")).size(), 1u) << "the header alone";
  }
  // And a workbook against a later one names the same changes as the CSV files do.
  test::TheSite().SetEdition(Edition::Reorganised);
  FullRun("new.xlsx");
  const auto r = Cli({"diff", path("list.xlsx"), path("new.xlsx")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Against the Reorganised edition: 118 unchanged + 3 changed + 2 removed = the 123 old rows, as
  // in the CSV comparison.
  EXPECT_NE(r.out.find("合計: 追加 3件、削除 2件、変更 3件、変更なし 118件\n"), std::string::npos) << r.out;
}

TEST_F(KeepCurrent, DiffNamesEachOpeningClosureAndChange) {
  FullRun("old.csv");
  test::TheSite().SetEdition(Edition::Reorganised);
  FullRun("new.csv");
  const auto r =
      Cli({"diff", (dir_ / "old.csv").string(), (dir_ / "new.csv").string(), "-o", (dir_ / "changes.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary goes to standard output, one line per prefecture with the changed columns counted,
  // then the total.
  EXPECT_NE(r.out.find("北海道: 追加 1件、削除 1件、変更 1件（管理者 1件）\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("東京都: 追加 2件、削除 1件、変更 2件（住所 2件、電話番号 2件）\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("合計: 追加 3件、削除 2件、変更 3件、変更なし 118件\n"), std::string::npos) << r.out;

  // One row per difference: kind, changed columns, number, service.
  const std::string bytes = ReadFileBytes(dir_ / "changes.csv");
  std::set<std::string> seen;
  std::vector<std::string> fields;
  const auto lines = Lines(bytes);
  // A header plus one line for each of the 3 + 2 + 3 differences.
  ASSERT_EQ(lines.size(), 9u);
  ASSERT_TRUE(SplitCsvLine(std::string_view(lines[0]).substr(0, lines[0].size() - 2), fields));
  EXPECT_EQ(fields.size(), 36u);
  EXPECT_EQ(Cp932ToUtf8(fields[0]), "変更種別");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(SplitCsvLine(std::string_view(lines[i]).substr(0, lines[i].size() - 2), fields));
    // Joins kind, changed columns, number and service. Added and removed rows have an empty
    // changed-columns field, which gives the double space in the expected strings.
    seen.insert(Cp932ToUtf8(fields[0] + " " + fields[1] + " " + fields[3] + " " + fields[6]));
  }
  const std::set<std::string> expected = {
      "変更 管理者 0110100002 通所介護",
      "追加  0110100003 介護老人福祉施設",
      "削除  0120200001 居宅介護支援",
      "変更 住所、電話番号 1310300015 訪問看護",
      "変更 住所、電話番号 1310100004 福祉用具貸与",
      "追加  1310100007 通所介護",
      "削除  1310100010 通所介護",
      "追加  1310100026 認知症対応型共同生活介護",
  };
  EXPECT_EQ(seen.size(), 8u);
  for (const auto& e : expected) EXPECT_TRUE(seen.count(e)) << e;
}

TEST_F(KeepCurrent, DiffRefusesFilesItCannotCompare) {
  // Each case must fail with status 2 and its message. The list is checked byte for byte at the
  // end, including the case that names it as the -o output.
  const std::string list = FullRun("list.csv");
  WriteFileBytes(dir_ / "updated.csv", CsvHeaderLine(true));
  WriteFileBytes(dir_ / "other.csv", "\"a\",\"b\"\r\n");
  // other.xlsx holds CSV bytes, so it is refused as not a workbook on either side of the
  // comparison.
  WriteFileBytes(dir_ / "other.xlsx", "\"a\",\"b\"\r\n");
  const auto path = [&](const char* name) { return (dir_ / name).string(); };
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"diff", path("list.csv"), path("updated.csv")}, 2, "同じ種類の一覧どうしを比べてください"},
      {{"diff", path("other.csv"), path("list.csv")}, 2, "pelun が書いた一覧ではありません"},
      {{"diff", path("list.csv")}, 2, "比べる一覧を2つ"},
      {{"diff", path("list.csv"), path("missing.csv")}, 2, "がありません"},
      {{"diff", path("list.csv"), path("other.xlsx")}, 2, "Excel ブックではありません"},
      {{"diff", path("other.xlsx"), path("list.csv")}, 2, "Excel ブックではありません"},
      {{"diff", path("list.csv"), path("list.csv"), "-o", path("list.csv")}, 2, "別のファイル"},
      {{"diff", path("list.csv"), path("list.csv"), "--pref", "13"}, 2, "指定できるのは"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_TRUE(ReadFileBytes(dir_ / "list.csv") == list);
}

}  // namespace
}  // namespace pelun
