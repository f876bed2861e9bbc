// Resuming an output file, on its own: the rows read back, the merge of rows
// fetched again, and what a business is known by.
#include "run/resume.h"

#include <gtest/gtest.h>

#include "lists/row.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// The file read back; a refusal fails the test.
ExistingOutput ReadBack(const std::filesystem::path& file, bool updatedOnly) {
  auto read = ReadExistingOutput(file, updatedOnly);
  EXPECT_TRUE(read) << (read ? "" : read.error().what());
  return read ? std::move(*read) : ExistingOutput{};
}

TEST(ResumeFile, ReadsRowsFindsDefaultsAndDropsACutOffLine) {
  TempDir dir;
  BusinessRow row = BusinessRow::WithDefaults("https://x/1");
  row[kColName] = Cp932Literal("さくら\"本店\"");
  const std::string good = CsvRowLine(row, false);
  const std::string defaults = CsvRowLine(BusinessRow::WithDefaults("https://x/2"), false);
  WriteFileBytes(dir / "a.csv", CsvHeaderLine(false) + good + defaults + good.substr(0, 20));
  const auto e = ReadBack(dir / "a.csv", false);
  ASSERT_EQ(e.rows.size(), 2u);
  EXPECT_EQ(e.rows[0].line, good);
  EXPECT_EQ(e.rows[0].url, "https://x/1");
  EXPECT_FALSE(e.rows[0].defaults);
  EXPECT_TRUE(e.rows[1].defaults);
  EXPECT_TRUE(e.cutOff);

  // In the updated-only mode the URL is the column before 更新種別.
  BusinessRow updated = BusinessRow::WithDefaults("https://x/3");
  updated[kColUpdateType] = Cp932Literal("新規事業所");
  WriteFileBytes(dir / "b.csv", CsvHeaderLine(true) + CsvRowLine(updated, true));
  const auto u = ReadBack(dir / "b.csv", true);
  ASSERT_EQ(u.rows.size(), 1u);
  EXPECT_EQ(u.rows[0].url, "https://x/3");
  EXPECT_TRUE(u.rows[0].defaults);
  EXPECT_FALSE(u.cutOff);

  // A run that ended before its header was complete left nothing to keep.
  for (const std::string& start : {std::string(), CsvHeaderLine(true).substr(0, 30)}) {
    WriteFileBytes(dir / "c.csv", start);
    const auto c = ReadBack(dir / "c.csv", true);
    EXPECT_TRUE(c.rows.empty());
    EXPECT_TRUE(c.cutOff);
  }
}

TEST(ResumeFile, MergeKeepsTheFirstPlaceAndTheLatestRowWithData) {
  const std::vector<ExistingRow> rows = {{"A-defaults", "a", true}, {"B", "b", false},       {"C-first", "c", false},
                                         {"A", "a", false},         {"C-again", "c", false}, {"B-defaults", "b", true}};
  EXPECT_EQ(MergeRows(rows), (std::vector<std::string>{"A", "B", "C-again"}));

  // Only rows of defaults (a page that failed, then failed again in a
  // resumed run): the latest, in the first one's place.
  const std::vector<ExistingRow> failedTwice = {
      {"D-defaults", "d", true}, {"E", "e", false}, {"D-defaults-again", "d", true}};
  EXPECT_EQ(MergeRows(failedTwice), (std::vector<std::string>{"D-defaults-again", "E"}));

  // A business is one business wherever the listing put it.
  const std::string top = "https://h/13/index.php?action_kouhyou_detail_";
  const std::vector<ExistingRow> moved = {
      {"X-at-1", top + "001_kihon=true&JigyosyoCd=1310100001-00&ServiceCd=110", false},
      {"Y-at-2", top + "002_kihon=true&JigyosyoCd=1310100002-00&ServiceCd=110", false},
      {"X-at-2", top + "002_kihon=true&JigyosyoCd=1310100001-00&ServiceCd=110", false},
      {"X-other-service", top + "003_kihon=true&JigyosyoCd=1310100001-00&ServiceCd=150", false}};
  EXPECT_EQ(MergeRows(moved), (std::vector<std::string>{"X-at-2", "Y-at-2", "X-other-service"}));
}

TEST(ResumeFile, ABusinessIsKnownByItsNumberAndServiceCode) {
  struct Case {
    std::string url;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"https://h/13/index.php?action_kouhyou_detail_007_kihon=true&JigyosyoCd=1310100001-00&ServiceCd=110",
       "1310100001-00 110"},
      {"https://h/13/index.php?action_kouhyou_detail_107_kihon=true&ServiceCd=110&JigyosyoCd=1310100001-00",
       "1310100001-00 110"},
      {"https://h/13/index.php?action_kouhyou_detail_007_kihon=true&JigyosyoCd=1310100001-00",
       "https://h/13/index.php?action_kouhyou_detail_007_kihon=true&JigyosyoCd=1310100001-00"},
      {"https://h/13/index.php?XJigyosyoCd=1&ServiceCd=2", "https://h/13/index.php?XJigyosyoCd=1&ServiceCd=2"},
      {"JigyosyoCd=1&ServiceCd=2", "JigyosyoCd=1&ServiceCd=2"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BusinessKey(c.url), c.key) << c.url;
}

}  // namespace
}  // namespace pelun
