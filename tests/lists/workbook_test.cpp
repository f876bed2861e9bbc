// The workbook: written by WorkbookWriter (libxlsxwriter) and read back from
// the zip's XML by the reader, which shares nothing with the writer.
#include "lists/workbook_writer.h"
#include "lists/csv_to_workbook.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <map>
#include <regex>

#include "lists/row.h"
#include "lists/workbook_list.h"
#include "lists/sheet_reader.h"
#include "run/end_report.h"
#include "tests/support/list_problem.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::BadLineOf;
using test::ProblemOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kDetail =
    "https://www.kaigokensaku.mhlw.go.jp/01/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=0110100001-00&"
    "ServiceCd=110&Type=search";

// A row as the parsers give it (code page 932).
BusinessRow Row(const std::string& number, const std::string& service, const std::string& latitude,
                const std::string& longitude, const std::string& url) {
  BusinessRow row = BusinessRow::WithDefaults(kDetail);
  row[kColJigyosyoNo] = number;
  row[kColName] = Utf8ToCp932("ひまわり＆さくら <本店>");
  row[kColServiceKind] = Utf8ToCp932(service);
  row[kColPostalCode] = Utf8ToCp932("〒060-0001");
  row[kColAddress] = Utf8ToCp932("北海道札幌市中央区北一条西2-3-1");
  row[kColTel] = "011-0000-0001";
  row[kColUrl] = url;
  row[kColStartDate] = "2006/04/01";
  row[kColCorpNumber] = "1011010000101";
  row[kColLatitude] = Utf8ToCp932(latitude);
  row[kColLongitude] = longitude;
  return row;
}

std::vector<std::string> Fields(const BusinessRow& row, bool updatedOnly) {
  return {row.fields.begin(), row.fields.begin() + (updatedOnly ? kCsvColumnCount : kCsvBaseColumns)};
}

std::string Csv(const std::vector<BusinessRow>& rows, bool updatedOnly) {
  std::string bytes = CsvHeaderLine(updatedOnly);
  for (const auto& r : rows) bytes += CsvRowLine(r, updatedOnly);
  return bytes;
}

// A workbook's list as StreamWorkbookList gives it; `error` its answer.
std::vector<std::vector<std::string>> Streamed(const fs::path& book, bool& updatedOnly, std::string& error) {
  std::vector<std::vector<std::string>> rows;
  int modes = 0;
  const auto read = StreamWorkbookList(
      book,
      [&](bool mode) {
        updatedOnly = mode;
        ++modes;
      },
      [&](const std::vector<std::string>& fields) { rows.push_back(fields); });
  error = read ? "" : ListErrorSentence(read.error());
  EXPECT_LE(modes, 1);
  return rows;
}

// The summary value (column B) of the row labelled `label` in column A.
const SheetCell* SummaryValue(const SheetContent& sheet, const std::string& label) {
  for (const auto& row : sheet.rows)
    if (row.size() >= 2 && row[0].value == label) return &row[1];
  return nullptr;
}

TEST(Workbook, TheListKeepsEveryCharacterAsTextExceptTheCoordinates) {
  TempDir dir;
  const std::vector<BusinessRow> rows = {
      Row("0110100001", "訪問介護", "43.0621", "141.3544", "https://www.example.jp/a?x=1&y=2"),
      Row("0170000002", "通所介護", "43.06210", "+141.3544", "www.example.jp"),
      Row("1310100003", "訪問介護", "不明", "", ""),
  };
  WorkbookSummary summary;
  summary.failed = 2;
  summary.otherCorporationTypesLeftOut = 4;
  WorkbookWriter writer;
  ASSERT_TRUE(writer.Open(dir / "list.xlsx", false, summary));
  for (const auto& r : rows) writer.AddRow(Fields(r, false));
  ASSERT_TRUE(writer.Close());
  EXPECT_FALSE(fs::exists(dir / "list.xlsx.part"));

  const auto sheet = ReadWorkbookSheet(dir / "list.xlsx", kListSheetName);
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->rows.size(), 4u);
  const auto& header = sheet->rows[0];
  ASSERT_EQ(header.size(), static_cast<std::size_t>(kCsvBaseColumns));
  for (int c = 0; c < kCsvBaseColumns; ++c) EXPECT_EQ(header[c].value, Cp932ToUtf8(CsvHeaderNames()[c]));

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& cells = sheet->rows[r + 1];
    for (int c = 0; c < kCsvBaseColumns; ++c) {
      const std::string expected = Cp932ToUtf8(rows[r][c]);
      const SheetCell cell = c < static_cast<int>(cells.size()) ? cells[c] : SheetCell{};
      EXPECT_EQ(cell.value, expected) << "row " << r + 1 << " column " << c;
      // Numbers only for coordinates that read back as the same text.
      // ("43.06210" would lose its last zero, "+141.3544" its sign.)
      const bool number = (c == kColLatitude || c == kColLongitude) && r == 0;
      EXPECT_EQ(cell.kind == SheetCell::Kind::Number, number) << "row " << r + 1 << " column " << c;
    }
  }
  // Links: the detail page everywhere, the business's URL where it is one.
  EXPECT_EQ(sheet->rows[1][kColDetailUrl].link, kDetail);
  EXPECT_EQ(sheet->rows[1][kColUrl].link, "https://www.example.jp/a?x=1&y=2");
  EXPECT_EQ(sheet->rows[2][kColUrl].link, "");
  EXPECT_EQ(sheet->rows[2][kColUrl].value, "www.example.jp");
  EXPECT_EQ(sheet->rows[1][kColName].link, "");

  // The header frozen and bold, the filter over the table, the widths.
  EXPECT_NE(sheet->xml.find(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"),
            std::string::npos);
  EXPECT_NE(sheet->xml.find(R"(<autoFilter ref="A1:AG4"/>)"), std::string::npos);
  const std::regex width(R"re(<col min="(\d+)" max="\d+" width="([\d.]+)")re");
  int columns = 0;
  for (std::sregex_iterator it(sheet->xml.begin(), sheet->xml.end(), width), end; it != end; ++it) {
    ++columns;
    EXPECT_LE(std::stod((*it)[2]), 61.0);
    EXPECT_GE(std::stod((*it)[2]), 4.0);
  }
  EXPECT_EQ(columns, kCsvBaseColumns);
  const auto styles = ReadZipMember(dir / "list.xlsx", "xl/styles.xml");
  ASSERT_TRUE(styles);
  const std::regex headerStyle(R"re(<c r="A1" s="(\d+)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sheet->xml, m, headerStyle));
  // The header's cell format names a font; the header's font is bold.
  const std::string xfs = styles->substr(styles->find("<cellXfs"));
  std::size_t at = 0;
  for (int i = 0; i <= std::stoi(m[1]); ++i) at = xfs.find("<xf ", at + 1);
  const std::regex fontId(R"re(fontId="(\d+)")re");
  std::smatch f;
  const std::string xf = xfs.substr(at, xfs.find('>', at) - at);
  ASSERT_TRUE(std::regex_search(xf, f, fontId));
  std::size_t font = styles->find("<fonts");
  for (int i = 0; i <= std::stoi(f[1]); ++i) font = styles->find("<font>", font + 1);
  EXPECT_EQ(styles->compare(font, 12, "<font><b/><s"), 0) << styles->substr(font, 40);

  // The summary: the rows counted from the list, the counts given, the rest unknown.
  const auto totals = ReadWorkbookSheet(dir / "list.xlsx", kSummarySheetName);
  ASSERT_TRUE(totals);
  ASSERT_TRUE(SummaryValue(*totals, "事業所の行数"));
  EXPECT_EQ(SummaryValue(*totals, "事業所の行数")->value, "3");
  EXPECT_EQ(SummaryValue(*totals, "取得できなかったページ")->value, "2");
  EXPECT_EQ(SummaryValue(*totals, "内容を読み取れなかったページ")->value, "不明");
  ASSERT_TRUE(SummaryValue(*totals, "ほかの法人種別のため除いた事業所"));
  EXPECT_EQ(SummaryValue(*totals, "ほかの法人種別のため除いた事業所")->value, "4");
  EXPECT_EQ(SummaryValue(*totals, "所要時間")->value, "不明");
  // Per prefecture (from the business number) and service, most businesses first.
  const SheetCell* hokkaido = SummaryValue(*totals, "北海道");
  ASSERT_TRUE(hokkaido);
  EXPECT_EQ(hokkaido->value, "1");  // 訪問介護, 1 of 2 in 北海道
  const auto* tokyo = SummaryValue(*totals, "東京都");
  ASSERT_TRUE(tokyo);
  EXPECT_EQ(SummaryValue(*totals, "訪問介護")->value, "2");
  EXPECT_EQ(SummaryValue(*totals, "通所介護")->value, "1");
  // The chart, with the services cached as text.
  const auto chart = ReadZipMember(dir / "list.xlsx", "xl/charts/chart1.xml");
  ASSERT_TRUE(chart);
  EXPECT_NE(chart->find("<c:barDir val=\"bar\"/>"), std::string::npos);
  EXPECT_NE(chart->find("<c:strCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>訪問介護</c:v>"), std::string::npos);

  // The list back as the CSV's fields.
  const auto list = ReadWorkbookList(dir / "list.xlsx");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->updatedOnly);
  ASSERT_EQ(list->rows.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(list->rows[r], Fields(rows[r], false));
}

// Every text cell of the list, the header's too, carries the Text number
// format (@): a number typed into it in a spreadsheet keeps its leading zeros.
TEST(Workbook, TheListsTextCellsCarryTheTextFormat) {
  TempDir dir;
  WorkbookWriter writer;
  ASSERT_TRUE(writer.Open(dir / "list.xlsx", false, {}));
  writer.AddRow(Fields(Row("0110100001", "訪問介護", "43.0621", "141.3544", ""), false));
  ASSERT_TRUE(writer.Close());
  // The cell formats in order (cellXfs), each with its number format.
  const auto styles = ReadZipMember(dir / "list.xlsx", "xl/styles.xml");
  ASSERT_TRUE(styles);
  const std::size_t xfsAt = styles->find("<cellXfs");
  const std::string xfs = styles->substr(xfsAt, styles->find("</cellXfs>") - xfsAt);
  // A number format's code: 49 is the built-in "@"; others are named in <numFmts>.
  std::map<std::string, std::string> codes = {{"49", "@"}};
  const std::regex numFmt(R"re(<numFmt numFmtId="(\d+)" formatCode="([^"]*)")re");
  for (std::sregex_iterator it(styles->begin(), styles->end(), numFmt), end; it != end; ++it)
    codes[(*it)[1]] = (*it)[2];
  std::vector<std::string> numberFormats;
  const std::regex xf(R"re(<xf [^>]*numFmtId="(\d+)")re");
  for (std::sregex_iterator it(xfs.begin(), xfs.end(), xf), end; it != end; ++it)
    numberFormats.push_back(codes[(*it)[1]]);
  // The list's cells: text ones (not the coordinates, the links or the
  // empty ones) with their format's number.
  const auto sheet = ReadWorkbookSheet(dir / "list.xlsx", kListSheetName);
  ASSERT_TRUE(sheet);
  const std::regex cell(R"re(<c r="([A-Z]+)(\d+)"( s="(\d+)")?( t="([a-zA-Z]+)")?)re");
  int texts = 0;
  for (std::sregex_iterator it(sheet->xml.begin(), sheet->xml.end(), cell), end; it != end; ++it) {
    const std::string type = (*it)[6];
    if (type != "inlineStr" && type != "s") continue;
    ++texts;
    const std::string style = (*it)[4];
    ASSERT_FALSE(style.empty()) << (*it)[0];
    ASSERT_LT(std::stoul(style), numberFormats.size());
    EXPECT_EQ(numberFormats[std::stoul(style)], "@") << (*it)[1] << (*it)[2] << ": not the Text format";
  }
  EXPECT_GT(texts, kCsvBaseColumns) << "the header and the row's texts were seen";
}

TEST(Workbook, FromTheCsvOfEitherMode) {
  TempDir dir;
  BusinessRow updated = Row("0110100001", "訪問介護", "43.0621", "141.3544", "");
  updated[kColUpdateType] = Utf8ToCp932("変更");
  WriteFileBytes(dir / "u.csv", Csv({updated, BusinessRow::WithDefaults(kDetail)}, true) + "\"cut off");
  const auto result = WriteWorkbookFromCsv(dir / "u.csv", dir / "u.xlsx", {});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 2);
  const auto list = ReadWorkbookList(dir / "u.xlsx");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->updatedOnly);
  ASSERT_EQ(list->header.size(), static_cast<std::size_t>(kCsvColumnCount));
  ASSERT_EQ(list->rows.size(), 2u);
  EXPECT_EQ(list->rows[0], Fields(updated, true));
  EXPECT_EQ(list->rows[1], Fields(BusinessRow::WithDefaults(kDetail), true));
  const auto sheet = ReadWorkbookSheet(dir / "u.xlsx", kListSheetName);
  EXPECT_NE(sheet->xml.find(R"(<autoFilter ref="A1:AH3"/>)"), std::string::npos);

  // The header alone: a workbook of the header, its summary counting none.
  WriteFileBytes(dir / "h.csv", CsvHeaderLine(false));
  ASSERT_TRUE(WriteWorkbookFromCsv(dir / "h.csv", dir / "h.xlsx", {}));
  EXPECT_TRUE(bool(ReadWorkbookList(dir / "h.xlsx")));
  EXPECT_TRUE(ReadWorkbookList(dir / "h.xlsx")->rows.empty());
  EXPECT_EQ(SummaryValue(*ReadWorkbookSheet(dir / "h.xlsx", kSummarySheetName), "事業所の行数")->value, "0");
}

// What is not one of our CSV files leaves an existing workbook alone.
TEST(Workbook, ForeignFilesAreRefusedAndTheOldWorkbookStays) {
  TempDir dir;
  WriteFileBytes(dir / "ok.csv", Csv({Row("0110100001", "訪問介護", "", "", "")}, false));
  ASSERT_TRUE(WriteWorkbookFromCsv(dir / "ok.csv", dir / "out.xlsx", {}));
  const std::string before = ReadFileBytes(dir / "out.xlsx");

  struct Case {
    const char* what;
    std::string bytes;
    std::size_t badLine;
  };
  const Case cases[] = {
      {"another program's CSV", "a,b,c\r\n1,2,3\r\n", 1},
      {"empty", "", 1},
      {"a row of other columns",
       CsvHeaderLine(false) + CsvRowLine(Row("0110100001", "x", "", "", ""), false) + "\"1\",\"2\"\r\n", 3},
      {"not quoted", CsvHeaderLine(false) + "0110100001,a\r\n", 2},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir / "bad.csv", c.bytes);
    const auto r = WriteWorkbookFromCsv(dir / "bad.csv", dir / "out.xlsx", {});
    EXPECT_FALSE(r) << c.what;
    const auto problem = ProblemOf(r);
    EXPECT_TRUE(problem == ListProblem::ForeignFile || problem == ListProblem::ForeignLine) << c.what;
    EXPECT_EQ(BadLineOf(r), c.badLine) << c.what;
    EXPECT_TRUE(ReadFileBytes(dir / "out.xlsx") == before) << c.what;
    EXPECT_FALSE(fs::exists(dir / "out.xlsx.part")) << c.what;
  }
  EXPECT_EQ(ProblemOf(WriteWorkbookFromCsv(dir / "missing.csv", dir / "out.xlsx", {})), ListProblem::Unreadable);
  // A folder in the workbook's place cannot be replaced.
  fs::create_directory(dir / "folder.xlsx");
  const auto folder = WriteWorkbookFromCsv(dir / "ok.csv", dir / "folder.xlsx", {});
  EXPECT_FALSE(folder);
  EXPECT_FALSE(ListErrorSentence(folder.error(), ListUse::Converted).empty());
  EXPECT_TRUE(fs::is_directory(dir / "folder.xlsx"));
}

// The reader on what is not our workbook, and on a workbook with shared
// strings (libxlsxwriter's ordinary mode, as other programs write).
TEST(WorkbookReader, SharedStringsAndForeignFiles) {
  TempDir dir;
  const std::string path = (dir / "shared.xlsx").string();
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, kListSheetName);
  for (int c = 0; c < kCsvBaseColumns; ++c)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), Cp932ToUtf8(CsvHeaderNames()[c]).c_str(), nullptr);
  worksheet_write_string(sheet, 1, 0, "0110100001", nullptr);
  worksheet_write_string(sheet, 1, 1, "A&B <c> \"d\" 'e'", nullptr);
  worksheet_write_number(sheet, 1, 29, 35.5, nullptr);
  worksheet_write_string(sheet, 2, 0, "0110100001", nullptr);  // the same string again: one shared entry
  worksheet_write_string(sheet, 2, 2, "a\x01z", nullptr);      // a control character, escaped as _x0001_
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  ASSERT_TRUE(ReadZipMember(dir / "shared.xlsx", "xl/sharedStrings.xml"));

  const auto list = ReadWorkbookList(dir / "shared.xlsx");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->rows.size(), 2u);
  EXPECT_EQ(list->rows[0][0], "0110100001");
  EXPECT_EQ(list->rows[0][1], "A&B <c> \"d\" 'e'");
  EXPECT_EQ(list->rows[0][29], "35.5");
  EXPECT_EQ(list->rows[1][0], "0110100001");
  EXPECT_EQ(list->rows[1][2], "a\x01z");
  EXPECT_EQ(list->rows[1][1], "");

  bool mode = true;
  std::string error;
  EXPECT_EQ(Streamed(dir / "shared.xlsx", mode, error), list->rows);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(mode);

  WriteFileBytes(dir / "text.xlsx", "not a zip");
  EXPECT_FALSE(ReadWorkbookList(dir / "text.xlsx"));
  EXPECT_TRUE(Streamed(dir / "text.xlsx", mode, error).empty());
  EXPECT_NE(error, "");
  EXPECT_FALSE(ReadWorkbookList(dir / "missing.xlsx"));
  // A workbook without our sheet.
  book = workbook_new((dir / "other.xlsx").string().c_str());
  worksheet_write_string(workbook_add_worksheet(book, "Sheet1"), 0, 0, "x", nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  const auto other = ReadWorkbookList(dir / "other.xlsx");
  EXPECT_FALSE(bool(other));
  EXPECT_EQ(ProblemOf(other), ListProblem::NoListSheet);
  Streamed(dir / "other.xlsx", mode, error);
  EXPECT_NE(error.find("事業所一覧"), std::string::npos) << error;
  // Cut short: the zip's directory is gone.
  const std::string whole = ReadFileBytes(dir / "shared.xlsx");
  WriteFileBytes(dir / "cut.xlsx", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(ReadWorkbookList(dir / "cut.xlsx"));
  // Damaged anywhere (a byte changed, or the file cut there): read or refused, never a crash.
  for (std::size_t at = 0; at < whole.size(); at += 7) {
    std::string damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    WriteFileBytes(dir / "damaged.xlsx", at % 2 ? damaged : whole.substr(0, at));
    const auto read = ReadWorkbookList(dir / "damaged.xlsx");
    EXPECT_TRUE(bool(read) || !ListErrorSentence(read.error()).empty()) << at;
    Streamed(dir / "damaged.xlsx", mode, error);
  }
}

// Row by row: the same rows as the whole read, across the pieces the sheet's
// XML is unpacked in, with the rows a sheet skips given empty, and the same
// refusals.
TEST(WorkbookReader, RowByRowGivesTheRowsOfTheWholeRead) {
  TempDir dir;
  WorkbookWriter writer;
  ASSERT_TRUE(writer.Open(dir / "big.xlsx", true, {}));
  std::vector<std::vector<std::string>> written;
  for (int i = 0; i < 3000; ++i) {
    BusinessRow row = Row(std::to_string(110100000 + i), i % 2 ? "訪問介護" : "通所介護", "43.0621", "141.3544",
                          "https://example.jp/" + std::to_string(i));
    row[kColUpdateType] = Utf8ToCp932(i % 3 ? "変更" : "新規");
    row[kColManager] = Utf8ToCp932("管理者 " + std::string(static_cast<std::size_t>(i % 97), 'x'));
    written.push_back(Fields(row, true));
    writer.AddRow(written.back());
  }
  ASSERT_TRUE(writer.Close());
  const auto sheet = ReadWorkbookSheet(dir / "big.xlsx", kListSheetName);
  ASSERT_GT(sheet->xml.size(), std::size_t{3} << 20) << "the sheet spans several pieces";
  bool mode = false;
  std::string error;
  const auto rows = Streamed(dir / "big.xlsx", mode, error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(mode);
  ASSERT_EQ(rows.size(), written.size());
  EXPECT_TRUE(rows == written);
  EXPECT_TRUE(rows == ReadWorkbookList(dir / "big.xlsx")->rows);

  // Rows the sheet skips, and a row longer than the header.
  const std::string path = (dir / "gaps.xlsx").string();
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* list = workbook_add_worksheet(book, kListSheetName);
  for (int c = 0; c < kCsvBaseColumns; ++c)
    worksheet_write_string(list, 0, static_cast<lxw_col_t>(c), Cp932ToUtf8(CsvHeaderNames()[c]).c_str(), nullptr);
  worksheet_write_string(list, 1, 0, "a", nullptr);
  worksheet_write_string(list, 4, 3, "b", nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  const auto gaps = Streamed(dir / "gaps.xlsx", mode, error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(gaps.size(), 4u);
  EXPECT_TRUE(gaps == ReadWorkbookList(dir / "gaps.xlsx")->rows);
  EXPECT_EQ(gaps[1], std::vector<std::string>(kCsvBaseColumns));

  book = workbook_new(path.c_str());
  list = workbook_add_worksheet(book, kListSheetName);
  for (int c = 0; c < kCsvBaseColumns; ++c)
    worksheet_write_string(list, 0, static_cast<lxw_col_t>(c), Cp932ToUtf8(CsvHeaderNames()[c]).c_str(), nullptr);
  worksheet_write_string(list, 1, 0, "a", nullptr);
  worksheet_write_string(list, 2, kCsvBaseColumns, "one too many", nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  const auto wide = Streamed(dir / "gaps.xlsx", mode, error);
  EXPECT_EQ(wide.size(), 1u) << "the rows before it are given";
  EXPECT_NE(error.find("3 行目は見出しより列が多い行です"), std::string::npos) << error;
}

}  // namespace
}  // namespace pelun
