// pelun-cli writing a workbook (-o FILE.xlsx) and converting a CSV file into
// one: the workbook read back with the reader (not the writer) against the CSV
// the same binary writes for the same conditions, through stops, kills and
// --resume.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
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
using test::ProcessOptions;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using testsite::Fault;

// The rows of a CSV file, each as its fields.
std::vector<std::vector<std::string>> CsvRows(const fs::path& file, bool updatedOnly = false) {
  const auto read = ReadOutputFile(file, updatedOnly);
  EXPECT_TRUE(read) << file;
  std::vector<std::vector<std::string>> rows;
  if (!read) return rows;
  const ExistingOutput& out = *read;
  for (const auto& r : out.rows) {
    std::vector<std::string> fields;
    EXPECT_TRUE(SplitCsvLine(std::string_view(r.line).substr(0, r.line.size() - 2), fields));
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::vector<std::vector<std::string>> BookRows(const fs::path& file) {
  const auto list = ReadWorkbookList(file);
  EXPECT_TRUE(list);
  return list->rows;
}

// The summary's value for a label in its first column ("" when none).
std::string Summary(const fs::path& file, const std::string& label) {
  const auto sheet = ReadWorkbookSheet(file, kSummarySheetName);
  if (!sheet) return "(no summary)";
  for (const auto& row : sheet->rows)
    if (row.size() >= 2 && row[0].value == label) return row[1].value;
  return "";
}

std::size_t CountLines(const fs::path& file) {
  const std::string bytes = ReadFileBytes(file);
  std::size_t n = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

class CliWorkbook : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TheSite().ClearFaults();
    test::TheSite().ClearRequests();
  }
  void TearDown() override { test::TheSite().ClearFaults(); }

  fs::path Book() const { return dir_ / "out.xlsx"; }
  fs::path RowsFile() const { return dir_ / "out.xlsx.rows.csv"; }

  // The CSV of an uninterrupted run of the same conditions.
  fs::path FullCsv(std::vector<std::string> args) {
    args.insert(args.begin(), {"-o", (dir_ / "full.csv").string()});
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_ / "full.csv";
  }

  // Runs pelun-cli on Book(), slowed down, until its rows file holds `lines`
  // lines, then sends `signal`.
  test::ProcessResult InterruptAfter(std::vector<std::string> args, std::size_t lines, int signal) {
    ProcessOptions slow = Fast();
    slow.env["PELUN_PAUSE_MS"] = "50";
    args.insert(args.begin(), {kCli, "-o", Book().string()});
    test::ChildProcess child(args, slow, dir_.path());
    for (int i = 0; i < 3000 && CountLines(RowsFile()) < lines; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.Signal(signal);
    return child.Wait();
  }

  TempDir dir_;
};

TEST_F(CliWorkbook, HoldsTheRowsOfTheCsvWithItsSummary) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    bool updatedOnly;
    const char* area;
  };
  const Case cases[] = {
      {{"--pref", "1,13"}, "list.xlsx", false, "北海道、東京都"},
      {{"--pref", "1,2,13", "--updated-only"}, "LIST.XLSX", true, "北海道、青森県、東京都"},
  };
  for (const Case& c : cases) {
    const fs::path csv = FullCsv(c.args);
    const auto expected = CsvRows(csv, c.updatedOnly);
    ASSERT_GT(expected.size(), 3u);
    auto args = c.args;
    const fs::path book = dir_ / c.name;
    args.insert(args.begin(), {"-o", book.string()});
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find("ファイル「" + book.string() + "」に " + std::to_string(expected.size()) + "件を書き込みました"),
        std::string::npos)
        << r.err;
    const auto list = ReadWorkbookList(book);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->updatedOnly, c.updatedOnly);
    EXPECT_EQ(list->rows, expected) << c.name;
    // The codes as the CSV holds them: leading zeros, the 13 digits.
    bool zero = false;
    for (const auto& row : list->rows) {
      zero = zero || row[kColJigyosyoNo].rfind("01", 0) == 0;
      EXPECT_TRUE(row[kColCorpNumber].empty() || row[kColCorpNumber].size() == 13) << row[kColCorpNumber];
    }
    EXPECT_TRUE(zero) << "a business of 北海道 keeps its leading zero";
    EXPECT_EQ(Summary(book, "事業所の行数"), std::to_string(expected.size()));
    EXPECT_EQ(Summary(book, "取得できなかったページ"), "0");
    EXPECT_EQ(Summary(book, "内容を読み取れなかったページ"), "0");
    EXPECT_EQ(Summary(book, "都道府県"), c.area);
    EXPECT_EQ(Summary(book, "終わり方"), "完了");
    EXPECT_NE(Summary(book, "所要時間").find("秒"), std::string::npos);
    // A complete run leaves nothing beside the workbook.
    for (const char* beside : {".rows.csv", ".pelun.json", ".failed.txt", ".part"})
      EXPECT_FALSE(fs::exists(fs::path(book) += beside)) << beside;
  }
}

TEST_F(CliWorkbook, AStoppedRunWritesItsRowsAndResumeCompletesThem) {
  const auto full = CsvRows(FullCsv({"--pref", "1,13"}));

  const auto stopped = InterruptAfter({"--pref", "1,13"}, 12, SIGINT);
  EXPECT_EQ(stopped.status, 130) << stopped.err;
  const auto kept = CsvRows(RowsFile());
  ASSERT_GE(kept.size(), 11u);
  ASSERT_LT(kept.size(), full.size());
  EXPECT_EQ(BookRows(Book()), kept) << "the workbook of a stopped run holds the rows written";
  EXPECT_EQ(Summary(Book(), "事業所の行数"), std::to_string(kept.size()));
  EXPECT_EQ(Summary(Book(), "終わり方").rfind("中断", 0), 0u);
  EXPECT_TRUE(fs::exists(dir_ / "out.xlsx.pelun.json"));
  EXPECT_NE(stopped.err.find("ファイル「" + Book().string() + "」は " + std::to_string(kept.size()) + "件です"),
            std::string::npos)
      << stopped.err;

  const auto r = Cli({"--resume", "-o", Book().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("続きを取得します（取得済み " + std::to_string(kept.size()) + "件）"), std::string::npos)
      << r.err;
  EXPECT_EQ(BookRows(Book()), full);
  EXPECT_EQ(Summary(Book(), "事業所の行数"), std::to_string(full.size()));
  EXPECT_FALSE(fs::exists(RowsFile()));
  EXPECT_FALSE(fs::exists(dir_ / "out.xlsx.pelun.json"));
}

// A killed run has no workbook yet (or keeps the old one); its rows file and
// record are what --resume goes on with. A workbook whose rows file is gone
// goes on from its own rows.
TEST_F(CliWorkbook, AKilledRunResumesFromItsRowsFileAndAWorkbookFromItself) {
  const auto full = CsvRows(FullCsv({"--pref", "1,13"}));
  EXPECT_EQ(InterruptAfter({"--pref", "1,13", "--quiet"}, 10, SIGKILL).status, 128 + SIGKILL);
  EXPECT_FALSE(fs::exists(Book()));
  ASSERT_TRUE(fs::exists(RowsFile()));
  const auto r = Cli({"--resume", "-o", Book().string(), "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(BookRows(Book()), full);

  // Stopped again, its rows file removed by hand: the workbook's rows go on.
  fs::remove(Book());
  fs::remove(RowsFile());
  EXPECT_EQ(InterruptAfter({"--pref", "1,13", "--quiet"}, 10, SIGINT).status, 130);
  const auto kept = BookRows(Book());
  ASSERT_FALSE(kept.empty());
  fs::remove(RowsFile());
  test::TheSite().ClearRequests();
  const auto again = Cli({"--resume", "-o", Book().string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("取得済み " + std::to_string(kept.size()) + "件"), std::string::npos) << again.err;
  EXPECT_EQ(BookRows(Book()), full);
}

TEST_F(CliWorkbook, AnEarlierWorkbookStaysWhenARunHasNoRowToShow) {
  ASSERT_EQ(Cli({"-o", Book().string(), "--pref", "1"}).status, 0);
  const std::string before = ReadFileBytes(Book());
  // Nothing found, and a site out of reach before the first row.
  EXPECT_EQ(Cli({"-o", Book().string(), "--pref", "2"}).status, 1);
  EXPECT_TRUE(ReadFileBytes(Book()) == before);
  ProcessOptions away = Fast();
  away.env["PELUN_CONNECT_TO"] =
      "www.kaigokensaku.mhlw.go.jp:443:127.0.0.1:1,www.kaigokensaku.mhlw.go.jp:80:127.0.0.1:1";
  EXPECT_EQ(Cli({"-o", Book().string(), "--pref", "1", "--retries", "0"}, away).status, 4);
  EXPECT_TRUE(ReadFileBytes(Book()) == before);
  EXPECT_FALSE(fs::exists(RowsFile()));
  // Where there was none, a run that finds nothing leaves the header alone.
  const auto empty = dir_ / "empty.xlsx";
  EXPECT_EQ(Cli({"-o", empty.string(), "--pref", "2"}).status, 1);
  const auto list = ReadWorkbookList(empty);
  EXPECT_TRUE(list);
  EXPECT_TRUE(list->rows.empty());
  EXPECT_EQ(Summary(empty, "事業所の行数"), "0");
}

// A detail page that never arrives: its row of defaults is in the workbook,
// the summary counts it, and the record stays for --resume.
TEST_F(CliWorkbook, PagesThatFailedAreCountedAndKeptForResume) {
  const auto full = CsvRows(FullCsv({"--pref", "1"}));
  test::TheSite().SetFault("action_kouhyou_detail_", Fault::Status500, 1);
  const auto r = Cli({"-o", Book().string(), "--pref", "1", "--retries", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Summary(Book(), "取得できなかったページ"), "1");
  EXPECT_EQ(Summary(Book(), "事業所の行数"), std::to_string(full.size()));
  EXPECT_TRUE(fs::exists(RowsFile()));
  EXPECT_TRUE(fs::exists(dir_ / "out.xlsx.failed.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "out.xlsx.pelun.json"));

  test::TheSite().ClearFaults();
  EXPECT_EQ(Cli({"--resume", "-o", Book().string()}).status, 0);
  EXPECT_EQ(BookRows(Book()), full);
  EXPECT_EQ(Summary(Book(), "取得できなかったページ"), "0");
  EXPECT_FALSE(fs::exists(RowsFile()));
  EXPECT_FALSE(fs::exists(dir_ / "out.xlsx.failed.txt"));
}

TEST_F(CliWorkbook, ConvertTurnsOurCsvIntoAWorkbookAndRefusesOthers) {
  const fs::path csv = FullCsv({"--pref", "13", "--service", "訪問介護"});
  const auto r = Cli({"convert", csv.string(), Book().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(BookRows(Book()), CsvRows(csv));
  EXPECT_EQ(Summary(Book(), "事業所の行数"), std::to_string(CsvRows(csv).size()));
  EXPECT_EQ(Summary(Book(), "所要時間"), "不明");
  EXPECT_EQ(Summary(Book(), "取得できなかったページ"), "不明");
  EXPECT_EQ(Summary(Book(), "条件"), "不明（CSV ファイルに残っていません）");
  EXPECT_NE(r.err.find(std::to_string(CsvRows(csv).size()) + "件を書き出しました"), std::string::npos) << r.err;

  const std::string before = ReadFileBytes(Book());
  WriteFileBytes(dir_ / "other.csv", "\"No\",\"Name\"\r\n\"1\",\"a\"\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"convert", (dir_ / "other.csv").string(), Book().string()}, 2, "は Pelun が書いた CSV ファイルではありません"},
      {{"convert", (dir_ / "missing.csv").string(), Book().string()}, 3, "がありません"},
      {{"convert", csv.string(), (dir_ / "out.csv").string()}, 2, ".xlsx で終えてください"},
      {{"convert", csv.string()}, 2, "書き出す Excel ブックの名前を指定してください"},
      {{"convert", csv.string(), Book().string(), "--pref", "1"}, 2, "ほかのオプションと一緒には使えません"},
  };
  for (const Case& c : cases) {
    const auto refused = Cli(c.args);
    EXPECT_EQ(refused.status, c.status) << refused.err;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_TRUE(ReadFileBytes(Book()) == before) << c.says;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

}  // namespace
}  // namespace pelun
