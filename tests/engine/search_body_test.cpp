#include "engine/search_body.h"

#include <gtest/gtest.h>

#include "engine/job.h"
#include "web/text.h"

namespace pelun {
namespace {

const std::string kStart =
    "method=search&action_kouhyou_pref_search_condition_index=true&FromPage=kaigoConditionSearchPage";
const std::string kPrefJson =
    "&SearchConditions={\"CityCdList\":[],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}";

SearchConditions Prefectures(std::initializer_list<int> positions) {
  SearchConditions c;
  for (const int p : positions) c.Areas.push_back({p, PrefectureNames()[static_cast<std::size_t>(p)]});
  return c;
}

TEST(SearchBody, PrefectureModeWithoutConditions) {
  const auto c = Prefectures({2});  // 岩手県
  EXPECT_EQ(BuildSearchBody(c, 2, "ignored"), kStart + "&PrefCd=03" + kPrefJson);
  EXPECT_EQ(BuildSearchBody(Prefectures({0}), 0, ""), kStart + "&PrefCd=01" + kPrefJson);
  EXPECT_EQ(BuildSearchBody(Prefectures({46}), 46, ""), kStart + "&PrefCd=47" + kPrefJson);
}

TEST(SearchBody, CityModeUsesThePrefectureAndTheCityIdTwice) {
  SearchConditions c;
  c.AreaIndex = 13;
  c.PrefName = Cp("東京都");
  c.Areas = {{0, Cp("千代田区")}, {3, Cp("新宿区")}};
  const std::string json =
      "&SearchConditions={\"CityCdList\":[\"13104\"],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}";
  EXPECT_EQ(BuildSearchBody(c, 3, "13104"), kStart + "&PrefCd=13&CityCdList[]=13104" + json);
  // A city that was not found: empty parameter and one empty string.
  EXPECT_EQ(BuildSearchBody(c, 0, ""),
            kStart + "&PrefCd=13&CityCdList[]=" +
                "&SearchConditions={\"CityCdList\":[\"\"],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}");
}

TEST(SearchBody, EveryConditionInOrder) {
  auto c = Prefectures({12});
  c.ServiceIndex = 7;
  c.Keyword = Cp("介護 abc");
  c.KeywordOr = false;
  c.CompanyTypes = {12, 2};  // handed out of order: sent in list order
  EXPECT_EQ(BuildSearchBody(c, 12, ""),
            kStart + "&PrefCd=13" + kPrefJson +
                "&ServiceCd[]=780&searchKeyword=%e4%bb%8b%e8%ad%b7+abc&KeywordConjunction=1"
                "&HoujinType[]=03&HoujinType[]=99");
  c.KeywordOr = true;
  EXPECT_NE(BuildSearchBody(c, 12, "").find("&KeywordConjunction=0&"), std::string::npos);
}

TEST(SearchBody, EmptyKeywordLeavesOutBothKeywordPieces) {
  auto c = Prefectures({0});
  c.KeywordOr = false;
  EXPECT_EQ(BuildSearchBody(c, 0, ""), kStart + "&PrefCd=01" + kPrefJson);
}

TEST(SearchBody, AllCorporationTypes) {
  auto c = Prefectures({0});
  for (int i = 0; i < 13; ++i) c.CompanyTypes.push_back(i);
  std::string expected = kStart + "&PrefCd=01" + kPrefJson;
  for (const char* v : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "99"})
    expected += std::string("&HoujinType[]=") + v;
  EXPECT_EQ(BuildSearchBody(c, 0, ""), expected);
}

TEST(SearchBody, HoujinTypeFollowsTheListsLastEntry) {
  EXPECT_EQ(HoujinTypeValue(0, 13), "01");
  EXPECT_EQ(HoujinTypeValue(11, 13), "12");
  EXPECT_EQ(HoujinTypeValue(12, 13), "99");
  EXPECT_EQ(HoujinTypeValue(12, 14), "13");
  EXPECT_EQ(HoujinTypeValue(13, 14), "99");
}

TEST(SearchBody, KeywordEncoding) {
  const struct {
    const char* keyword;  // UTF-8, converted to code page 932 first
    const char* encoded;
  } cases[] = {
      {"介護 abc", "%e4%bb%8b%e8%ad%b7+abc"},
      {"　", "%e3%80%80"},
      {"a&b=c~d", "a%26b%3dc%7ed"},
      {"   ", "+++"},
      {"AZaz09!$'()*-._@", "AZaz09!$'()*-._@"},
      {"\"#%+,/:;<>?[]^`{|}", "%22%23%25%2b%2c%2f%3a%3b%3c%3e%3f%5b%5d%5e%60%7b%7c%7d"},
      {" x ", "+x+"},  // neither trimmed nor split
      {"ｱ", "%ef%bd%b1"},
  };
  for (const auto& tc : cases) EXPECT_EQ(EncodeKeyword(Cp(tc.keyword)), tc.encoded) << tc.keyword;
}

TEST(FixedLists, ServiceCodesByPosition) {
  const struct {
    int position;
    const char* code;
  } cases[] = {{1, "110"},  {2, "710"},  {7, "780"},  {9, "155"},  {11, "331"}, {16, "364"},
               {19, "760"}, {23, "430"}, {31, "550"}, {32, "551"}, {0, ""},    {-1, ""},
               {33, ""},    {1000, ""}};
  for (const auto& tc : cases) EXPECT_EQ(ServiceCode(tc.position), tc.code) << tc.position;
}

TEST(FixedLists, NamesInListOrder) {
  ASSERT_EQ(ServiceNames().size(), 33u);
  EXPECT_EQ(ServiceNames()[0], Cp("（指定なし）"));
  EXPECT_EQ(ServiceNames()[7], Cp("地域密着型通所介護"));
  EXPECT_EQ(ServiceNames()[32], Cp("ショートステイ（介護医療院）"));
  ASSERT_EQ(CompanyTypeNames().size(), 13u);
  EXPECT_EQ(CompanyTypeNames()[5], Cp("ＮＰＯ"));
  EXPECT_EQ(CompanyTypeNames()[12], Cp("その他"));
  ASSERT_EQ(PrefectureNames().size(), 47u);
  EXPECT_EQ(PrefectureNames()[0], Cp("北海道"));
  EXPECT_EQ(PrefectureNames()[12], Cp("東京都"));
  EXPECT_EQ(PrefectureNames()[46], Cp("沖縄県"));
  for (const auto* list : {&ServiceNames(), &CompanyTypeNames(), &PrefectureNames()})
    for (const auto& name : *list) EXPECT_EQ(FindText("?", name), 0u) << Cp932ToUtf8(name);
}

TEST(FixedLists, PrefectureCode) {
  EXPECT_EQ(PrefectureCode(1), "01");
  EXPECT_EQ(PrefectureCode(13), "13");
  EXPECT_EQ(PrefectureCode(47), "47");
}

}  // namespace
}  // namespace pelun
