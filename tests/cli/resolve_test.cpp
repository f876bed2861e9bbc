// From the command line's names to the job's request: resolution, the
// refusals and their messages, the closest names suggested.
#include "cli/resolve.h"

#include <gtest/gtest.h>

#include "cli/closest_names.h"
#include "tests/cli/arguments_testing.h"

namespace pelun::cli {
namespace {

using namespace fakes;

// Parses the arguments, then resolves them against the FakeCities list and the FakeCityCode
// lookup, so every case below depends only on those fakes.
JobRequest Resolve(std::vector<std::string> args) {
  return ResolveRequest(Parse(std::move(args)), FakeCities, FakeCityCode);
}

TEST(CliResolve, PrefecturesInFixedOrderWhateverTheGivenOrder) {
  // Names, bare numbers and zero-padded codes, given singly or comma-separated, resolve to codes.
  // "1" and "01" both give 01, so repeats collapse, and the result is sorted: {"01", "13", "47"}.
  // The relative output path comes back absolute.
  const auto c = Resolve({"-o", "x.csv", "--pref", "沖縄県,13", "--pref", "1", "--pref", "東京", "--pref", "01"});
  EXPECT_FALSE(c.CityMode());
  EXPECT_EQ(c.prefectures, (std::vector<std::string>{"01", "13", "47"}));
  EXPECT_TRUE(c.output.is_absolute());
  EXPECT_EQ(c.output.filename(), "x.csv");

  // "all" expands to all 47 prefecture codes.
  EXPECT_EQ(Resolve({"-o", "x", "--pref", "all"}).prefectures.size(), 47u);
  // The range is inclusive and zero-padded: 8 through 14 gives 08, 09 … 14, which is 7 codes.
  const auto range = Resolve({"-o", "x", "--pref", "8-14"});
  ASSERT_EQ(range.prefectures.size(), 7u);
  EXPECT_EQ(range.prefectures.front(), "08");
  EXPECT_EQ(range.prefectures.back(), "14");
}

TEST(CliResolve, CitiesOfOnePrefectureInListOrder) {
  // A city named twice, once in a list and once on its own, appears once in the result.
  const auto c = Resolve({"-o", "x.csv", "--pref", "東京都", "--city", "新宿区,千代田区", "--city", "千代田区"});
  EXPECT_EQ(c.cityPrefecture, "13");
  // In city mode the single prefecture goes into cityPrefecture, and prefectures stays empty.
  EXPECT_TRUE(c.prefectures.empty());
  // In the list's order, each with the code the area database gives it.
  EXPECT_EQ(c.cities, (std::vector<City>{{"13110", "千代田区"}, {"13113", "新宿区"}}));
}

TEST(CliResolve, ServiceKeywordAndCorporationTypes) {
  const auto c = Resolve({"-o", "x", "--pref", "13", "--service", "780", "--keyword", "介護 abc", "--corp",
                          "99,医療法人", "--corp", "1", "--corp", "ＮＰＯ"});
  EXPECT_EQ(c.serviceCode, "780");
  EXPECT_EQ(c.keyword, "介護 abc");
  EXPECT_FALSE(c.keywordAnd);
  // Corporation types given as codes, names or full-width text resolve to two-digit codes, sorted:
  // "1" becomes "01" and sorts ahead of "99".
  EXPECT_EQ(c.corporationTypes, (std::vector<std::string>{"01", "03", "06", "99"}));
  EXPECT_FALSE(c.updatedOnly);

  EXPECT_EQ(Resolve({"-o", "x", "--pref", "13", "--service", "訪問介護"}).serviceCode, "110");
  // The one entry written with full-width brackets matches them typed half-width too.
  EXPECT_EQ(Resolve({"-o", "x", "--pref", "13", "--service", "ショートステイ(介護医療院)"}).serviceCode, "551");
  EXPECT_EQ(Resolve({"-o", "x", "--pref", "13", "--service", "551"}).serviceCode, "551");
  // This entry resolves to an empty code, the same as giving no --service at all.
  EXPECT_EQ(Resolve({"-o", "x", "--pref", "13", "--service", "（指定なし）"}).serviceCode, "");
  EXPECT_TRUE(Resolve({"-o", "x", "--pref", "13", "--keyword", "a", "--and"}).keywordAnd);
  EXPECT_EQ(Resolve({"-o", "x", "--pref", "13"}).serviceCode, "");
  EXPECT_TRUE(Resolve({"-o", "x", "--pref", "13", "--updated-only"}).updatedOnly);
}

TEST(CliResolve, KeywordLimitIsFiftyBytesOfCodePage932) {
  // Each of the 25 characters takes 2 bytes in CP932, so the keyword sits exactly at the 50-byte
  // limit.
  const std::string twentyFive = "介護介護介護介護介護介護介護介護介護介護介護介護介";  // 25 characters, 50 bytes
  EXPECT_EQ(Utf8ToCp932(Resolve({"-o", "x", "--pref", "13", "--keyword", twentyFive}).keyword).size(), 50u);
  // One more ASCII byte makes 51. The refusal message reports that byte count and exits with
  // kExitUsage.
  const auto [message, status] = Refusal([&] { Resolve({"-o", "x", "--pref", "13", "--keyword", twentyFive + "a"}); });
  EXPECT_NE(message.find("51 バイト"), std::string::npos) << message;
  EXPECT_EQ(status, kExitUsage);
  // A four-byte UTF-8 emoji has no CP932 form, so it is refused as unrepresentable before any
  // length is counted.
  const auto [emoji, s2] = Refusal([&] { Resolve({"-o", "x", "--pref", "13", "--keyword", "介護\xF0\x9F\x98\x80"}); });
  EXPECT_NE(emoji.find("Shift_JIS (CP932) で表せない文字"), std::string::npos) << emoji;
}

TEST(CliResolve, RefusalsOfTheWindowAndUnknownNames) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Each expected text is a substring of the message, so only its telling part is pinned down.
  // Misspelt names add a "もしかして" line naming the closest entry.
  const std::vector<Case> cases = {
      {{"-o", "x"}, "取得する地域は1つ以上を指定してください。"},
      {{"-o", "x", "--pref", "13", "--city", "千代田区", "--updated-only"},
       "更新された介護情報の取得は市区町村ごとにはできません。"},
      {{"-o", "x", "--city", "千代田区"}, "--pref で1つだけ指定してください"},
      {{"-o", "x", "--pref", "13,14", "--city", "千代田区"}, "--pref で1つだけ指定してください"},
      {{"-o", "x", "--pref", "48"}, "都道府県の番号は 1〜47 で指定してください: 48"},
      {{"-o", "x", "--pref", "東亰都"}, "都道府県「東亰都」はありません。\nもしかして: 東京都"},
      {{"-o", "x", "--pref", "13", "--city", "千代田"},
       "市区町村「千代田」は東京都の一覧にありません。\nもしかして: 千代田区"},
      {{"-o", "x", "--pref", "1", "--city", "札幌市"}, "北海道の市区町村が登録されていません"},
      {{"-o", "x", "--pref", "13", "--service", "訪問看介護"},
       "サービスの種類「訪問看介護」はありません。\nもしかして: 訪問介護"},
      {{"-o", "x", "--pref", "13", "--service", "111"}, "サービスの種類のコード「111」はありません。"},
      {{"-o", "x", "--pref", "13", "--corp", "13"}, "法人種別のコード「13」はありません。"},
      {{"-o", "x", "--pref", "13", "--corp", "営利"}, "法人種別「営利」はありません。\nもしかして: 営利法人"},
      {{"-o", "x", "--pref", "13", "--updated-only", "--service", "110"}, "--updated-only のときは"},
  };
  // Every refusal must carry its expected text and exit with kExitUsage; a case that resolves
  // without refusing fails here.
  for (const auto& c : cases) {
    const auto [message, status] = Refusal([&] { Resolve(c.args); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(status, kExitUsage) << message;
  }
}

TEST(CliResolve, ClosestNamesByEditDistance) {
  const std::vector<std::string> names = {"東京都", "京都府", "北海道", "千代田区"};
  // A name missing only a trailing character is close enough to be suggested, and only the one
  // nearest entry comes back.
  EXPECT_EQ(ClosestNames("東京", names), (std::vector<std::string>{"東京都"}));
  EXPECT_EQ(ClosestNames("千代田", names), (std::vector<std::string>{"千代田区"}));
  // A query unlike every name returns nothing, and so does an empty query, rather than the whole
  // list.
  EXPECT_TRUE(ClosestNames("まったく別の名前です", names).empty());
  EXPECT_TRUE(ClosestNames("", names).empty());
}

}  // namespace
}  // namespace pelun::cli
