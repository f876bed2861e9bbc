// The site's fixed lists.
#include "site/catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text.h"

namespace pelun {
namespace {

// Prefectures are held in their numbered order, so index n - 1 holds the code PrefectureCode(n).
// For example, index 12 is prefecture number 13, code "13".
TEST(Catalog, ListsInTheirOrderWithTheirCodes) {
  EXPECT_EQ(kPrefectures[0].name, "北海道");
  EXPECT_EQ(kPrefectures[12].name, "東京都");
  EXPECT_EQ(kPrefectures[46].name, "沖縄県");
  for (int n = 1; n <= kPrefectureCount; ++n)
    EXPECT_EQ(kPrefectures[static_cast<std::size_t>(n - 1)].code, PrefectureCode(n));

  // Only some positions are sampled. Each one ties an index to the code and the name that must sit
  // there.
  const struct {
    std::size_t position;  // 0-based, without "（指定なし）"
    const char* code;
    const char* name;
  } services[] = {{0, "110", "訪問介護"},
                  {1, "710", "夜間対応訪問介護"},
                  {6, "780", "地域密着型通所介護"},
                  {8, "155", "療養通所"},
                  {10, "331", "特定施設(有料老人ホーム)"},
                  {15, "364", "地域特定施設(サービス付き住宅)"},
                  {18, "760", "定期巡回・随時対応サービス"},
                  {22, "430", "居宅介護支援"},
                  {30, "550", "介護医療院"},
                  {31, "551", "ショートステイ（介護医療院）"}};
  for (const auto& tc : services) {
    EXPECT_EQ(kServiceTypes[tc.position].code, tc.code) << tc.position;
    EXPECT_EQ(kServiceTypes[tc.position].name, tc.name) << tc.position;
  }
  EXPECT_EQ(kNoServiceName, "（指定なし）");

  // HoujinType: the place in the list as two digits, the last entry "99".
  for (std::size_t i = 0; i + 1 < kCorporationTypes.size(); ++i)
    EXPECT_EQ(kCorporationTypes[i].code, PrefectureCode(static_cast<int>(i + 1)));
  // Index 5 is the sixth entry, whose code by the loop above is "06". The thirteenth entry, index
  // 12, leaves the numbering and carries "99".
  EXPECT_EQ(kCorporationTypes[5].name, "ＮＰＯ");
  EXPECT_EQ(kCorporationTypes[12].code, "99");
  EXPECT_EQ(kCorporationTypes[12].name, "その他");
}

// Each list must have unique codes. Every name must also convert to code page 932 with no "?" in
// the result: FindText gives 0 when the text is absent, so a character that cannot be converted
// fails the check.
TEST(Catalog, CodesAreUniqueAndNamesFitCodePage932) {
  auto check = [](const auto& list) {
    std::set<std::string_view> codes;
    for (const CatalogEntry& e : list) {
      EXPECT_TRUE(codes.insert(e.code).second) << e.code;
      EXPECT_EQ(FindText("?", Utf8ToCp932(e.name)), 0u) << e.name;
    }
  };
  check(kPrefectures);
  check(kServiceTypes);
  check(kCorporationTypes);
}

// PrefectureNumber takes only exactly two digits in 01..47. One digit, a trailing space, letters,
// "00" and "48" all give nullopt.
TEST(Catalog, PrefectureCodesAndNumbers) {
  const struct {
    int number;
    const char* code;
  } cases[] = {{1, "01"}, {13, "13"}, {47, "47"}};
  for (const auto& tc : cases) {
    EXPECT_EQ(PrefectureCode(tc.number), tc.code);
    EXPECT_EQ(PrefectureNumber(tc.code), tc.number);
  }
  for (const char* bad : {"", "0", "00", "48", "1", "13 ", "ab"}) EXPECT_EQ(PrefectureNumber(bad), std::nullopt) << bad;
  EXPECT_EQ(PrefectureName("14"), "神奈川県");
  // Unknown codes do not fail. PrefectureName gives the empty name and FindByCode gives nullptr.
  EXPECT_EQ(PrefectureName("99"), "");
  EXPECT_EQ(FindByCode(kServiceTypes, "780")->name, "地域密着型通所介護");
  EXPECT_EQ(FindByCode(kServiceTypes, "999"), nullptr);
}

}  // namespace
}  // namespace pelun
