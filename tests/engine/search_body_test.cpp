/*
 * Checks the form body sent to start a search. BuildSearchBody always begins with a fixed method
 * and page part and the prefecture code. City mode adds the city id as a parameter and again
 * inside the SearchConditions JSON. The body then adds the service, the keyword under two names
 * with its conjunction, and the corporation types, each only when set. EncodeKeyword
 * percent-encodes the keyword bytes.
 */
#include "engine/search_body.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace pelun {
namespace {

const std::string kStart =
    "method=search&action_kouhyou_pref_search_condition_index=true&FromPage=kaigoConditionSearchPage";
// In prefecture mode the JSON's city list is empty.
const std::string kPrefJson =
    "&SearchConditions={\"CityCdList\":[],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}";

JobRequest Prefectures(std::vector<std::string> codes) {
  JobRequest r;
  r.prefectures = std::move(codes);
  return r;
}

TEST(SearchBody, PrefectureModeWithoutConditions) {
  // Outside city mode the city argument is never written, as ignored shows.
  EXPECT_EQ(BuildSearchBody(Prefectures({"03"}), "03", "ignored"), kStart + "&PrefCd=03" + kPrefJson);
  EXPECT_EQ(BuildSearchBody(Prefectures({"01"}), "01", ""), kStart + "&PrefCd=01" + kPrefJson);
  EXPECT_EQ(BuildSearchBody(Prefectures({"47"}), "47", ""), kStart + "&PrefCd=47" + kPrefJson);
}

TEST(SearchBody, CityModeUsesThePrefectureAndTheCityIdTwice) {
  JobRequest c;
  c.cityPrefecture = "13";
  c.cities = {{"13101", "千代田区"}, {"13104", "新宿区"}};
  const std::string json =
      "&SearchConditions={\"CityCdList\":[\"13104\"],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}";
  // An empty city id still writes both pieces, as an empty parameter and a list of one empty
  // string.
  EXPECT_EQ(BuildSearchBody(c, "13", "13104"), kStart + "&PrefCd=13&CityCdList[]=13104" + json);
  // A city that was not found: empty parameter and one empty string.
  EXPECT_EQ(BuildSearchBody(c, "13", ""),
            kStart + "&PrefCd=13&CityCdList[]=" +
                "&SearchConditions={\"CityCdList\":[\"\"],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}");
}

TEST(SearchBody, EveryConditionInOrder) {
  auto c = Prefectures({"13"});
  c.serviceCode = "780";
  c.keyword = "介護 abc";
  c.keywordAnd = true;
  c.corporationTypes = {"99", "03", "55"};  // handed out of order: sent in list order; unknown left out
  // The keyword goes out twice with the same encoding, and 1 marks AND.
  EXPECT_EQ(BuildSearchBody(c, "13", ""),
            kStart + "&PrefCd=13" + kPrefJson +
                "&ServiceCd[]=780&searchKeyword=%e4%bb%8b%e8%ad%b7+abc&SearchKeyword=%e4%bb%8b%e8%ad%b7+abc"
                "&KeywordConjunction=1"
                "&HoujinType[]=03&HoujinType[]=99");
  c.keywordAnd = false;
  // Setting keywordAnd back to false sends 0 in the same place.
  EXPECT_NE(BuildSearchBody(c, "13", "").find("&KeywordConjunction=0&"), std::string::npos);
}

TEST(SearchBody, EmptyKeywordLeavesOutBothKeywordPieces) {
  auto c = Prefectures({"01"});
  c.keywordAnd = true;
  // With no keyword, the conjunction is left out too, even when keywordAnd is set.
  EXPECT_EQ(BuildSearchBody(c, "01", ""), kStart + "&PrefCd=01" + kPrefJson);
}

TEST(SearchBody, AllCorporationTypes) {
  auto c = Prefectures({"01"});
  std::string expected = kStart + "&PrefCd=01" + kPrefJson;
  // All thirteen known codes, handed in order, come out in that same order.
  for (const char* v : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "99"}) {
    c.corporationTypes.push_back(v);
    expected += std::string("&HoujinType[]=") + v;
  }
  EXPECT_EQ(BuildSearchBody(c, "01", ""), expected);
}

// The encoding uses lower-case hex and turns each space into a plus. Letters, digits and
// !$'()*-._@ pass unchanged, while every other character shown is escaped.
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
  for (const auto& tc : cases) EXPECT_EQ(EncodeKeyword(Cp932Literal(tc.keyword)), tc.encoded) << tc.keyword;
}

}  // namespace
}  // namespace pelun
