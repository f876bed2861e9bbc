// Lists merged with an updated-only run's rows (run/sync.h) and compared
// (run/list_diff.h), on small lists made here.
// The commands against the stand-in are in tests/cli/sync_diff_test.cpp.
#include <gtest/gtest.h>

#include "lists/row.h"
#include "run/list_diff.h"
#include "lists/list_file.h"
#include "lists/csv_line.h"
#include "lists/business_key.h"
#include "run/run_error.h"
#include "run/sync.h"
#include "tests/support/list_rows.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Line;
using test::Url;

// Appends the lines in the given order to a table in the chosen layout, where updatedOnly selects
// the one that carries the 更新種別 column.
ListTable Table(bool updatedOnly, const std::vector<std::string>& lines) {
  ListTable t(updatedOnly);
  for (const auto& l : lines) t.Append(l);
  return t;
}

// Copies the merged rows into a vector so that EXPECT_EQ can compare and print them.
std::vector<std::string> Rows(const SyncMerge& m) { return {m.rows.begin(), m.rows.end()}; }

// ------------------------------------------------------------------ merge

TEST(SyncMerge, NewKeysInOrderKnownKeysReplacedOtherRowsKept) {
  // The list is in key order, by business number and then service code: a < b < c (same number,
  // 110 before 170) < d < e.
  const std::string a = Line("0110100001", "110", "北1"), b = Line("1310100001", "110", "東1"),
                    c = Line("1310100001", "170", "東1b"), d = Line("1310100005", "110", "東5"),
                    e = Line("1310300001", "110", "港1");
  const ListTable list = Table(false, {a, b, c, d, e});
  // Of these six updates, four keys are not in the list, one changes d's telephone and one matches
  // b. So the counts are 4 added, 1 changed and 1 unchanged.
  const ListTable updates =
      Table(true, {
                      Line("1310100005", "110", "東5", "公表情報更新", "03-1111-1111"),  // changed
                      Line("1310100001", "110", "東1", "事業所の特色更新"),              // unchanged (URL aside)
                      Line("1310100003", "110", "東3", "新規事業所"),                    // new, between 1 and 5
                      Line("1310100001", "150", "東1c", "新規事業所"),  // new service, between 110 and 170
                      Line("4710100001", "110", "沖1", "新規事業所"),   // new, at the end
                      Line("0110100000", "110", "北0", "新規事業所"),   // new, at the start
                  });
  const SyncMerge m = MergeUpdates(list, updates);
  EXPECT_EQ(m.counts.added, 4);
  EXPECT_EQ(m.counts.changed, 1);
  EXPECT_EQ(m.counts.unchanged, 1);
  EXPECT_EQ(m.counts.notFetched, 0);
  // Each new key takes its place in key order: 0110100000 before a, 150 between b's 110 and c's
  // 170, 1310100003 between c and d, and 4710100001 after e. The unchanged b keeps the list's own
  // line, and d is replaced by the update's row without its update type.
  const std::vector<std::string> expected = {Line("0110100000", "110", "北0"),
                                             a,
                                             b,
                                             Line("1310100001", "150", "東1c"),
                                             c,
                                             Line("1310100003", "110", "東3"),
                                             Line("1310100005", "110", "東5", nullptr, "03-1111-1111"),
                                             e,
                                             Line("4710100001", "110", "沖1")};
  EXPECT_EQ(Rows(m), expected);
  // Only added and changed keys are logged, in key order: [0] 0110100000, [1] 1310100001/150, [2]
  // 1310100003, [3] 1310100005 (the change), [4] 4710100001.
  ASSERT_EQ(m.log.size(), 5u);
  EXPECT_EQ(m.log[0].number, "0110100000");
  EXPECT_TRUE(m.log[0].added);
  EXPECT_EQ(m.log[3].number, "1310100005");
  EXPECT_FALSE(m.log[3].added);
  EXPECT_EQ(Cp932ToUtf8(m.log[3].updateType), "公表情報更新");
}

TEST(SyncMerge, RowsOfDefaultsAreLeftOutAndTheLastRowOfAKeyCounts) {
  const std::string a = Line("1310100001", "110", "東1");
  BusinessRow defaults = BusinessRow::WithDefaults(Url("13", "1310100001", "110", false));
  defaults[kColUpdateType] = Cp932Literal("公表情報更新");
  // The row is written in the updated-only layout, and its last two bytes, the line's ending, are
  // cut off to match the other lines given to Table.
  std::string defaultsLine = CsvRowLine(defaults, true);
  defaultsLine.resize(defaultsLine.size() - 2);
  const ListTable updates = Table(true, {defaultsLine, Line("1310100002", "110", "古い", "新規事業所"),
                                         Line("1310100002", "110", "新しい", "新規事業所")});
  const ListTable list = Table(false, {a});  // the merge points into it
  const SyncMerge m = MergeUpdates(list, updates);
  // The row of defaults is not merged and counts as not fetched. Of the two rows for 1310100002,
  // the later one, 新しい, is the one added.
  EXPECT_EQ(m.counts.notFetched, 1);
  EXPECT_EQ(Rows(m), (std::vector<std::string>{a, Line("1310100002", "110", "新しい")}));
}

TEST(SyncMerge, ChangeLogIsAppendedWithItsHeaderOnce) {
  TempDir dir;
  ChangeLogEntry e{Cp932Literal("1310100001"),
                   Cp932Literal("訪問介護"),
                   Cp932Literal("東\"1"),
                   Cp932Literal("新規事業所"),
                   "https://x",
                   true};
  // The first call creates the file with its header and the second only appends. 反映 reads 新規 when
  // added is true and 変更 when it is false, and the quote in the name is doubled.
  AppendChangeLog(dir / "log.csv", "2026/12/13", {e});
  e.added = false;
  AppendChangeLog(dir / "log.csv", "2026/12/14", {e});
  EXPECT_EQ(
      Cp932ToUtf8(ReadFileBytes(dir / "log.csv")),
      "\"日付\",\"介護保険事業所番号\",\"介護サービスの種類\",\"事業所名\",\"更新種別\",\"反映\",\"詳細ページURL\"\r\n"
      "\"2026/12/13\",\"1310100001\",\"訪問介護\",\"東\"\"1\",\"新規事業所\",\"新規\",\"https://x\"\r\n"
      "\"2026/12/14\",\"1310100001\",\"訪問介護\",\"東\"\"1\",\"新規事業所\",\"変更\",\"https://x\"\r\n");
  // The path is a directory, so the file cannot be appended to and a RunError is thrown.
  EXPECT_THROW(AppendChangeLog(dir.path(), "2026/12/13", {e}), RunError);
}

// ------------------------------------------------------------------ diff

TEST(ListDiff, AddedRemovedAndChangedColumnsByPrefecture) {
  // The before list holds two rows for 1310100002, and only the first of them, 東2, is compared.
  // The after list is out of key order.
  const ListTable before = Table(false, {Line("0110100001", "110", "北1"), Line("1310100001", "110", "東1"),
                                         Line("1310100002", "110", "東2"), Line("1310100002", "110", "重複")});
  const ListTable after = Table(false, {Line("1310100003", "110", "東3"), Line("0110100001", "110", "北1"),
                                        Line("1310100002", "110", "東2改", nullptr, "03-2222-2222")});
  // The differences come out in key order whatever the after list's order is. oldRow counts from
  // zero, so 1 is before's second row, 東1.
  const ListComparison c = CompareLists(before, after);
  ASSERT_EQ(c.differences.size(), 3u);
  EXPECT_EQ(c.differences[0].kind, DifferenceKind::Removed);  // 1310100001
  EXPECT_EQ(c.differences[0].oldRow, 1u);
  EXPECT_EQ(c.differences[1].kind, DifferenceKind::Changed);  // 1310100002, its first row
  EXPECT_EQ(c.differences[1].columns, (std::vector<int>{kColName, kColTel}));
  EXPECT_EQ(c.differences[2].kind, DifferenceKind::Added);  // 1310100003
  EXPECT_EQ(c.unchanged, 1);
  // 北海道 gets no line because its only row is unchanged; the total line also counts the unchanged
  // rows.
  EXPECT_EQ(ComparisonLines(c),
            (std::vector<std::string>{"東京都: 追加 1件、削除 1件、変更 1件（事業所名 1件、電話番号 1件）",
                                      "合計: 追加 1件、削除 1件、変更 1件、変更なし 1件"}));

  TempDir dir;
  // before is passed so the file can show the old values of changed columns and the columns of
  // removed rows.
  ASSERT_TRUE(WriteDifferences(dir / "changes.csv", c, before));
  const std::string text = Cp932ToUtf8(ReadFileBytes(dir / "changes.csv"));
  EXPECT_EQ(text.rfind("\"変更種別\",\"変更した列\",\"変更前の値\",\"介護保険事業所番号\",", 0), 0u) << text;
  // A removed row leaves the changed-column and old-value fields empty and then carries the before
  // row's own columns.
  EXPECT_NE(text.find("\r\n\"削除\",\"\",\"\",\"1310100001\",\"東1\""), std::string::npos) << text;
  EXPECT_NE(
      text.find(
          "\r\n\"変更\",\"事業所名、電話番号\",\"事業所名：東2 ／ 電話番号：03-0000-0000\",\"1310100002\",\"東2改\""),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n\"追加\",\"\",\"\",\"1310100003\""), std::string::npos) << text;
}

}  // namespace
}  // namespace pelun
