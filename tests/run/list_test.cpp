// Lists read whole (run/list_file.h), merged with an updated-only run's rows
// (run/sync.h) and compared (run/list_diff.h), on small lists made here.
// The commands against the stand-in are in tests/cli/sync_diff_test.cpp.
#include <gtest/gtest.h>

#include "engine/csv.h"
#include "run/list_diff.h"
#include "run/list_file.h"
#include "run/run_error.h"
#include "run/sync.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The pref argument becomes the path segment and the number gets a -00 suffix. Passing listing as
// false drops the trailing Type=search parameter, which is the URL form an updated-only row
// carries.
std::string Url(const std::string& pref, const std::string& number, const std::string& service, bool listing = true) {
  return "https://www.kaigokensaku.mhlw.go.jp/" + pref + "/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=" +
         number + "-00&ServiceCd=" + service + (listing ? "&Type=search" : "");
}

// One row line (without CR LF) of a business; `updateType` makes it a row of
// the updated-only mode (with the latest list's URL).
std::string Line(const std::string& number, const std::string& service, const std::string& name,
                 const char* updateType = nullptr, const std::string& tel = "03-0000-0000") {
  // Only the columns that the readers, the merge and the comparison look at are set.
  BusinessRow row;
  row[kColJigyosyoNo] = number;
  row[kColName] = Cp932Literal(name);
  row[kColServiceKind] = service;
  row[kColTel] = tel;
  // The path segment is the number's first two digits, so 1310100001 gives 13; rows of the full
  // list keep the Type=search form.
  row[kColDetailUrl] = Url(number.substr(0, 2), number, service, updateType == nullptr);
  if (updateType) row[kColUpdateType] = Cp932Literal(updateType);
  // CsvRowLine ends the line with CR LF; the last two bytes are cut so that Table can Append bare
  // lines, as the stream gives them.
  std::string line = CsvRowLine(row, updateType != nullptr);
  return line.substr(0, line.size() - 2);
}

// The table's mode (33 or 34 columns) is fixed at construction; the lines are appended in the
// given order.
ListTable Table(bool updatedOnly, const std::vector<std::string>& lines) {
  ListTable t(updatedOnly);
  for (const auto& l : lines) t.Append(l);
  return t;
}

// Copies the merged rows into strings so EXPECT_EQ can compare them with lines built by Line.
std::vector<std::string> Rows(const SyncMerge& m) { return {m.rows.begin(), m.rows.end()}; }

TEST(ListFile, ReadsEitherModeAndRefusesWhatIsNotOurs) {
  TempDir dir;
  const std::string a = Line("0110100001", "110", "あ"), b = Line("1310100001", "110", "い\"引用\"");
  const struct {
    const char* name;
    std::string bytes;
    ListProblem problem;
    std::size_t rows;
    bool updatedOnly;
  } cases[] = {
      {"33 columns", CsvHeaderLine(false) + a + "\r\n" + b + "\r\n", ListProblem::None, 2, false},
      {"34 columns", CsvHeaderLine(true) + Line("0110100001", "110", "あ", "新規事業所") + "\r\n", ListProblem::None, 1,
       true},
      {"the header alone", CsvHeaderLine(false), ListProblem::None, 0, false},
      {"another header", "\"a\",\"b\"\r\n", ListProblem::ForeignFile, 0, false},
      {"empty", "", ListProblem::ForeignFile, 0, false},
      {"a row of 34 in a list of 33", CsvHeaderLine(false) + Line("0110100001", "110", "あ", "x") + "\r\n",
       ListProblem::ForeignLine, 0, false},
      {"a row not quoted", CsvHeaderLine(false) + a + "\r\n1,2\r\n", ListProblem::ForeignLine, 0, false},
      {"cut off", CsvHeaderLine(false) + a + "\r\n" + b.substr(0, 20), ListProblem::CutOff, 0, false},
      {"a header cut off", CsvHeaderLine(false).substr(0, 30), ListProblem::CutOff, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir / "list.csv", c.bytes);
    const ListRead read = ReadListFile(dir / "list.csv");
    EXPECT_EQ(read.problem, c.problem);
    // Row by row: the same judgement, the same rows before it.
    std::size_t streamed = 0, streamBad = 0;
    // The callback adds 1 plus the mode, so a single call with false sums to 1 and a single call
    // with true sums to 2.
    int modes = 0;
    const ListProblem streamProblem = StreamListFile(
        dir / "list.csv", [&](bool updatedOnly) { modes += 1 + updatedOnly; }, [&](std::string_view) { ++streamed; },
        &streamBad);
    EXPECT_EQ(streamProblem, c.problem);
    // streamBad starts at 0, so for accepted files both readers must leave the bad line at the
    // same value.
    EXPECT_EQ(streamBad, read.badLine);
    // Rows are checked only for accepted files; on a refusal the streamed count includes the rows
    // before the bad line.
    if (c.problem == ListProblem::None) {
      EXPECT_EQ(streamed, c.rows);
      EXPECT_EQ(modes, c.updatedOnly ? 2 : 1);
    }
    if (c.problem == ListProblem::ForeignLine) {
      EXPECT_EQ(read.badLine, c.bytes.find("1,2") == std::string::npos ? 2u : 3u);
    }
    if (c.problem != ListProblem::None) {
      // Every refusal must produce a sentence to show.
      EXPECT_NE(ListProblemSentence(dir / "list.csv", read), "");
      continue;
    }
    EXPECT_EQ(read.table.Size(), c.rows);
    EXPECT_EQ(read.table.UpdatedOnly(), c.updatedOnly);
  }
  // A file that does not exist is reported as Missing, unlike an empty file, which is ForeignFile;
  // the bad-line pointer of StreamListFile may be omitted.
  EXPECT_EQ(ReadListFile(dir / "none.csv").problem, ListProblem::Missing);
  EXPECT_EQ(StreamListFile(dir / "none.csv", [](bool) {}, [](std::string_view) {}), ListProblem::Missing);

  // Written back: the same bytes.
  const std::string bytes = CsvHeaderLine(false) + a + "\r\n" + b + "\r\n";
  WriteFileBytes(dir / "list.csv", bytes);
  const ListRead read = ReadListFile(dir / "list.csv");
  // The header and the quoting must come back byte for byte, and no .part file may be left beside
  // the copy.
  WriteListFile(dir / "copy.csv", false, {read.table.Row(0), read.table.Row(1)});
  EXPECT_EQ(ReadFileBytes(dir / "copy.csv"), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.csv.part"));
}

TEST(ListFile, ALargeFileReadRowByRowGivesEveryRowWhole) {
  // Larger than the reader's chunk, rows of many lengths, so that rows and
  // their CR LF fall across the chunks' ends.
  TempDir dir;
  std::string bytes = CsvHeaderLine(false);
  std::vector<std::string> lines;
  // The loop adds rows until the file passes 9 MiB; the filler of i % 997 bytes varies each row's
  // length from 0 to 996 extra bytes.
  for (int i = 0; bytes.size() < (9u << 20); ++i) {
    lines.push_back(Line("13" + std::to_string(10000000 + i), "110", std::string(static_cast<std::size_t>(i % 997), 'x')));
    bytes += lines.back() + "\r\n";
  }
  WriteFileBytes(dir / "big.csv", bytes);
  std::size_t n = 0;
  bool same = true;
  EXPECT_EQ(StreamListFile(dir / "big.csv", [](bool) {}, [&](std::string_view line) {
              // same stays false once any line differs; the n < lines.size() check also catches
              // extra lines given.
              same = same && n < lines.size() && line == lines[n];
              ++n;
            }),
            ListProblem::None);
  EXPECT_TRUE(same);
  EXPECT_EQ(n, lines.size());
  // Cut off in the middle of a later chunk.
  WriteFileBytes(dir / "big.csv", bytes.substr(0, bytes.size() - 100));
  n = 0;
  EXPECT_EQ(StreamListFile(dir / "big.csv", [](bool) {}, [&](std::string_view) { ++n; }), ListProblem::CutOff);
  EXPECT_EQ(n, lines.size() - 1);
}

TEST(ListFile, ScannedFieldsAndTheRowsPlace) {
  std::vector<std::string_view> f;
  // The scanned fields are views inside the outer quotes. A doubled quote stays doubled until
  // FieldValue turns "b""c" into b"c, and an empty field is an empty view.
  ASSERT_TRUE(ScanRowLine(R"("a","b""c","")", f));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(FieldValue(f[1]), "b\"c");
  EXPECT_EQ(f[2], "");
  // These are refused: an unquoted field, an unclosed quote, a stray quote, a trailing comma, a
  // space before a comma and an empty line.
  for (const char* bad : {R"("a",b)", R"("a)", R"("a"")", R"("a","b",)", R"("a" ,"b")", ""})
    EXPECT_FALSE(ScanRowLine(bad, f)) << bad;
  // The prefecture comes from the URL's path segment; the key is the number with -00, a space,
  // then the service code.
  const RowOrder o = RowOrderOf(Url("13", "1310100001", "110"));
  EXPECT_EQ(o.prefecture, "13");
  EXPECT_EQ(o.key, "1310100001-00 110");
  // A URL without a prefecture segment gives an empty string.
  EXPECT_EQ(PrefectureOfUrl("https://x/index.php"), "");
}

// ------------------------------------------------------------------ merge

TEST(SyncMerge, NewKeysInOrderKnownKeysReplacedOtherRowsKept) {
  const std::string a = Line("0110100001", "110", "北1"), b = Line("1310100001", "110", "東1"),
                    c = Line("1310100001", "170", "東1b"), d = Line("1310100005", "110", "東5"),
                    e = Line("1310300001", "110", "港1");
  const ListTable list = Table(false, {a, b, c, d, e});
  const ListTable updates = Table(true, {
      Line("1310100005", "110", "東5", "公表情報更新", "03-1111-1111"),  // changed
      Line("1310100001", "110", "東1", "事業所の特色更新"),               // unchanged (URL aside)
      Line("1310100003", "110", "東3", "新規事業所"),                     // new, between 1 and 5
      Line("1310100001", "150", "東1c", "新規事業所"),                    // new service, between 110 and 170
      Line("4710100001", "110", "沖1", "新規事業所"),                     // new, at the end
      Line("0110100000", "110", "北0", "新規事業所"),                     // new, at the start
  });
  // The counts are 4 added (three new numbers and the new 150 service) and 1 changed (the
  // telephone number). The one whose only difference is the URL counts as unchanged.
  const SyncMerge m = MergeUpdates(list, updates);
  EXPECT_EQ(m.counts.added, 4);
  EXPECT_EQ(m.counts.changed, 1);
  EXPECT_EQ(m.counts.unchanged, 1);
  EXPECT_EQ(m.counts.notFetched, 0);
  // Merged rows are in the 33-column form and ordered by prefecture, then by key. The unchanged
  // row b keeps the list's original line, while the changed row takes the update's values without
  // its update type.
  const std::vector<std::string> expected = {
      Line("0110100000", "110", "北0"), a, b, Line("1310100001", "150", "東1c"), c, Line("1310100003", "110", "東3"),
      Line("1310100005", "110", "東5", nullptr, "03-1111-1111"), e, Line("4710100001", "110", "沖1")};
  EXPECT_EQ(Rows(m), expected);
  // Only added and changed rows are logged, in the merged order: 0110100000 first and the changed
  // 1310100005 fourth.
  ASSERT_EQ(m.log.size(), 5u);
  EXPECT_EQ(m.log[0].number, "0110100000");
  EXPECT_TRUE(m.log[0].added);
  EXPECT_EQ(m.log[3].number, "1310100005");
  EXPECT_FALSE(m.log[3].added);
  EXPECT_EQ(Cp932ToUtf8(m.log[3].updateType), "公表情報更新");
}

// A row holding only defaults counts as notFetched and does not replace row a, even with the same
// key. Of two update rows with one key, the later one is used.
TEST(SyncMerge, RowsOfDefaultsAreLeftOutAndTheLastRowOfAKeyCounts) {
  const std::string a = Line("1310100001", "110", "東1");
  BusinessRow defaults = BusinessRow::WithDefaults(Url("13", "1310100001", "110", false));
  defaults[kColUpdateType] = Cp932Literal("公表情報更新");
  std::string defaultsLine = CsvRowLine(defaults, true);
  defaultsLine.resize(defaultsLine.size() - 2);
  const ListTable updates = Table(true, {defaultsLine, Line("1310100002", "110", "古い", "新規事業所"),
                                         Line("1310100002", "110", "新しい", "新規事業所")});
  const ListTable list = Table(false, {a});  // the merge points into it
  const SyncMerge m = MergeUpdates(list, updates);
  EXPECT_EQ(m.counts.notFetched, 1);
  EXPECT_EQ(Rows(m), (std::vector<std::string>{a, Line("1310100002", "110", "新しい")}));
}

TEST(SyncMerge, ChangeLogIsAppendedWithItsHeaderOnce) {
  TempDir dir;
  ChangeLogEntry e{Cp932Literal("1310100001"), Cp932Literal("訪問介護"), Cp932Literal("東\"1"), Cp932Literal("新規事業所"), "https://x", true};
  // The header is written only when the file is first created, so the second append adds just its
  // row. The last column but one reads 新規 for an added row and 変更 otherwise; embedded quotes are
  // doubled.
  AppendChangeLog(dir / "log.csv", "2026/12/13", {e});
  e.added = false;
  AppendChangeLog(dir / "log.csv", "2026/12/14", {e});
  EXPECT_EQ(Cp932ToUtf8(ReadFileBytes(dir / "log.csv")),
            "\"日付\",\"介護保険事業所番号\",\"介護サービスの種類\",\"事業所名\",\"更新種別\",\"反映\",\"詳細ページURL\"\r\n"
            "\"2026/12/13\",\"1310100001\",\"訪問介護\",\"東\"\"1\",\"新規事業所\",\"新規\",\"https://x\"\r\n"
            "\"2026/12/14\",\"1310100001\",\"訪問介護\",\"東\"\"1\",\"新規事業所\",\"変更\",\"https://x\"\r\n");
  // A folder given as the log's path makes the append throw RunError.
  EXPECT_THROW(AppendChangeLog(dir.path(), "2026/12/13", {e}), RunError);
}

// ------------------------------------------------------------------ diff

TEST(ListDiff, AddedRemovedAndChangedColumnsByPrefecture) {
  // before holds 1310100002 twice; only its first row is compared with after. The rows in after
  // are out of order.
  const ListTable before = Table(false, {Line("0110100001", "110", "北1"), Line("1310100001", "110", "東1"),
                                         Line("1310100002", "110", "東2"), Line("1310100002", "110", "重複")});
  const ListTable after = Table(false, {Line("1310100003", "110", "東3"), Line("0110100001", "110", "北1"),
                                        Line("1310100002", "110", "東2改", nullptr, "03-2222-2222")});
  const ListComparison c = CompareLists(before, after);
  // Differences come in key order whatever order the rows are in, and oldRow is the 0-based index
  // of the removed row in before.
  ASSERT_EQ(c.differences.size(), 3u);
  EXPECT_EQ(c.differences[0].kind, DifferenceKind::Removed);  // 1310100001
  EXPECT_EQ(c.differences[0].oldRow, 1u);
  EXPECT_EQ(c.differences[1].kind, DifferenceKind::Changed);  // 1310100002, its first row
  // The changed columns are listed in column order.
  EXPECT_EQ(c.differences[1].columns, (std::vector<int>{kColName, kColTel}));
  EXPECT_EQ(c.differences[2].kind, DifferenceKind::Added);    // 1310100003
  EXPECT_EQ(c.unchanged, 1);
  // Only prefectures with differences get a line, so Hokkaido, whose one row is unchanged, has
  // none; each changed column is counted within the prefecture.
  EXPECT_EQ(ComparisonLines(c), (std::vector<std::string>{
                                    "東京都: 追加 1件、削除 1件、変更 1件（事業所名 1件、電話番号 1件）",
                                    "合計: 追加 1件、削除 1件、変更 1件、変更なし 1件"}));

  TempDir dir;
  // before is passed so the old values of changed rows can be written.
  ASSERT_TRUE(WriteDifferences(dir / "changes.csv", c, before));
  const std::string text = Cp932ToUtf8(ReadFileBytes(dir / "changes.csv"));
  EXPECT_EQ(text.rfind("\"変更種別\",\"変更した列\",\"変更前の値\",\"介護保険事業所番号\",", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n\"削除\",\"\",\"\",\"1310100001\",\"東1\""), std::string::npos) << text;
  // For a changed row, the third column holds each changed column's old value labelled by its
  // name, while the row's own fields are taken from the new list.
  EXPECT_NE(text.find("\r\n\"変更\",\"事業所名、電話番号\",\"事業所名：東2 ／ 電話番号：03-0000-0000\",\"1310100002\",\"東2改\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n\"追加\",\"\",\"\",\"1310100003\""), std::string::npos) << text;
}

}  // namespace
}  // namespace pelun
