// The conditions saved beside an output file (FILE.pelun.json): written and
// read back, files of the first version, files that are not ours, and the
// differences listed on --resume.
#include "run/saved_conditions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/latest.h"
#include "run/list_record.h"
#include "run/run_error.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

// The conditions of a file that must be accepted; a refusal fails the test.
JobRequest Accepted(const std::string& text) {
  auto read = ConditionsFromJson(text);
  EXPECT_TRUE(read) << text.substr(0, 200);
  return read ? std::move(*read) : JobRequest{};
}

JobRequest CityRequest() {
  JobRequest r;
  r.cityPrefecture = "13";
  r.cities = {{"13101", "千代田区"}, {"13103", "港区"}};
  r.serviceCode = "110";
  r.keyword = Cp932Form("さくら \"本店\"\\\t～");
  r.keywordAnd = true;
  r.corporationTypes = {"01", "99"};
  return r;
}

TEST(SavedConditions, WrittenAndReadBack) {
  JobRequest prefs;
  prefs.prefectures = {"01", "13", "47"};
  prefs.updatedOnly = true;
  for (const JobRequest& r : {CityRequest(), prefs}) {
    const JobRequest back = Accepted(ConditionsToJson(r));
    EXPECT_TRUE(back.SameConditions(r)) << ConditionsToJson(r);
    EXPECT_TRUE(back.output.empty());
  }
  // The words of the command line, in UTF-8; AND only with a keyword.
  const auto j = nlohmann::json::parse(ConditionsToJson(CityRequest()));
  EXPECT_EQ(j["pref"], nlohmann::json::array({"東京都"}));
  EXPECT_EQ(j["city"], nlohmann::json::array({"千代田区", "港区"}));
  EXPECT_EQ(j["cityCode"], nlohmann::json::array({"13101", "13103"}));
  EXPECT_EQ(j["keyword"], CityRequest().keyword);
  JobRequest andAlone;
  andAlone.prefectures = {"13"};
  andAlone.keywordAnd = true;
  EXPECT_EQ(nlohmann::json::parse(ConditionsToJson(andAlone))["and"], false);
}

// A pause the user chose is kept beside the conditions; none is written
// when the usual one was used, and what is not a pause reads as none.
TEST(SavedConditions, AChosenPauseIsKept) {
  const std::string usual = ConditionsToJson(CityRequest());
  EXPECT_FALSE(nlohmann::json::parse(usual).contains("pause"));
  EXPECT_EQ(SavedPauseMs(usual), 0);
  const std::string chosen = ConditionsToJson(CityRequest(), 1500);
  EXPECT_EQ(SavedPauseMs(chosen), 1500);
  EXPECT_TRUE(Accepted(chosen).SameConditions(CityRequest()));
  for (const char* text : {R"({"pause": "500"})", R"({"pause": -5})", R"({"pause": 1.5})", "[1]", "not json", ""})
    EXPECT_EQ(SavedPauseMs(text), 0) << text;
}

TEST(SavedConditions, FilesOfTheFirstVersionAreRead) {
  // As the first version wrote them: names only, no city codes.
  const JobRequest r = Accepted(R"({
  "format": "pelun-cli conditions 1",
  "pref": ["東京都"],
  "city": ["千代田区", "港区"],
  "service": "780",
  "keyword": "介護 \"本店\"",
  "and": true,
  "corp": ["03", "99"],
  "updatedOnly": false
}
)");
  EXPECT_EQ(r.cityPrefecture, "13");
  EXPECT_EQ(r.cities, (std::vector<City>{{"", "千代田区"}, {"", "港区"}}));
  EXPECT_EQ(r.serviceCode, "780");
  EXPECT_EQ(r.keyword, "介護 \"本店\"");
  EXPECT_TRUE(r.keywordAnd);
  EXPECT_EQ(r.corporationTypes, (std::vector<std::string>{"03", "99"}));

  JobRequest filled = r;
  FillCityCodes(filled, [](int pref, const std::string& name) {
    return pref == 13 && name == "港区" ? std::string("13103") : std::string();
  });
  EXPECT_EQ(filled.cities, (std::vector<City>{{"", "千代田区"}, {"13103", "港区"}}));

  const JobRequest prefs =
      Accepted(R"({"format": "pelun-cli conditions 1", "pref": ["北海道", "沖縄県"], "city": [], "service": "",)"
               R"( "keyword": "", "and": false, "corp": [], "updatedOnly": true})");
  EXPECT_EQ(prefs.prefectures, (std::vector<std::string>{"01", "47"}));
  EXPECT_FALSE(prefs.CityMode());
  EXPECT_TRUE(prefs.updatedOnly);
}

TEST(SavedConditions, FilesThatAreNotOursAreRefused) {
  const std::string good = ConditionsToJson(CityRequest());
  auto with = [&good](const std::string& key, const std::string& value) {
    auto j = nlohmann::ordered_json::parse(good);
    j[key] = nlohmann::ordered_json::parse(value);
    return j.dump();
  };
  auto without = [&good](const std::string& key) {
    auto j = nlohmann::ordered_json::parse(good);
    j.erase(key);
    return j.dump();
  };
  const std::vector<std::string> bad = {
      "",
      "{}",
      "[1]",
      "null",
      "\"text\"",
      "{\"format\": \"x\"}",
      good.substr(0, 40),
      good + "x",
      std::string(100000, '['),                                          // deep nesting
      "{\"format\": \"pelun-cli conditions 1\", \"pref\": [\"\xff\"]}",  // not UTF-8
      with("format", "\"pelun-cli conditions 2\""),
      with("pref", "\"東京都\""),
      with("pref", "[13]"),
      with("pref", "[\"東京都\", \"北海道\"]"),  // cities need exactly one prefecture
      with("pref", "[\"東京\"]"),
      with("city", "{}"),
      with("cityCode", "[\"13101\"]"),
      with("service", "110"),
      with("service", "\"111\""),
      with("keyword", "null"),
      with("keyword", "\"\xF0\x9F\x98\x80\""),  // no code page 932 form
      with("and", "\"true\""),
      with("and", "1"),
      with("corp", "[\"99\", \"01\"]"),
      with("corp", "[\"13\"]"),
      with("updatedOnly", "0"),
      without("format"),
      without("pref"),
      without("city"),
      without("service"),
      without("keyword"),
      without("and"),
      without("corp"),
      without("updatedOnly"),
  };
  for (const std::string& text : bad) {
    const auto read = ConditionsFromJson(text);
    if (read) {
      ADD_FAILURE() << "accepted: " << text.substr(0, 200);
      continue;
    }
    EXPECT_EQ(std::string(read.error().what()),
              "保存された条件のファイルを読めません（pelun-cli の条件ファイルではないか、壊れています）。");
    EXPECT_EQ(read.error().kind(), RunError::Kind::Refused);
  }
  // Prefecture mode: the prefectures in the list's order, each once.
  JobRequest prefs;
  prefs.prefectures = {"13", "01"};
  EXPECT_FALSE(ConditionsFromJson(ConditionsToJson(prefs)));
}

TEST(SavedConditions, DifferencesInTheCommandLinesWords) {
  JobRequest before = CityRequest();
  before.keyword.clear();  // AND without a keyword means nothing
  JobRequest now;
  now.prefectures = {"01", "13"};
  now.serviceCode = "";
  now.keyword = "介護";
  now.corporationTypes = {"03"};
  now.updatedOnly = true;
  EXPECT_EQ(ConditionsDifference(before, now), (std::vector<std::string>{
                                                   "  都道府県 (--pref): 前回 東京都 / 今回 北海道,東京都",
                                                   "  市区町村 (--city): 前回 千代田区,港区 / 今回 なし",
                                                   "  サービスの種類 (--service): 前回 110 / 今回 指定なし",
                                                   "  キーワード (--keyword): 前回 なし / 今回 「介護」",
                                                   "  法人種別 (--corp): 前回 01,99 / 今回 03",
                                                   "  更新のみ (--updated-only): 前回 なし / 今回 あり",
                                               }));
  JobRequest andAlone = before;
  andAlone.keywordAnd = false;
  EXPECT_TRUE(ConditionsDifference(before, andAlone).empty());
  EXPECT_TRUE(ConditionsDifference(before, Accepted(ConditionsToJson(before))).empty());

  // The same cities under other codes (the city list was refreshed).
  JobRequest recoded = before;
  recoded.cities[1].code = "13199";
  EXPECT_EQ(ConditionsDifference(before, recoded),
            std::vector<std::string>{"  市区町村のコード: 前回 13101,13103 / 今回 13101,13199"});
}

// The record beside a finished list: written and read back; a file that is
// not one is NotOurs, never taken for another list's conditions.
TEST(ListRecord, WrittenAndReadBackAndRefusedWhenNotOurs) {
  test::TempDir dir;
  const std::filesystem::path list = dir / "list.csv";
  EXPECT_EQ(ReadListRecord(list).error(), ListRecordProblem::Missing);

  ListRecord record =
      RecordOfRun(CityRequest(), std::chrono::system_clock::time_point(std::chrono::seconds(1638373200)));
  EXPECT_EQ(record.latestTimes.at("13"), *LatestTimeOfText("2021/12/02 00:40")) << "started at 2021-12-01 15:40 UTC";
  record.staleSince["13"] = -1;
  ASSERT_TRUE(WriteListRecord(list, record));
  EXPECT_FALSE(std::filesystem::exists(ListRecordOf(list).string() + ".part"));
  const auto back = ReadListRecord(list);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->conditions.SameConditions(CityRequest()));
  EXPECT_EQ(back->latestTimes, record.latestTimes);
  EXPECT_EQ(back->staleSince, record.staleSince);
  EXPECT_NE(ConditionsFileOf(list), ListRecordOf(list)) << "not the record of an unfinished run";

  for (const std::string& text : {std::string("{}"), std::string("not json"),
                                  // an unfinished run's conditions
                                  ConditionsToJson(CityRequest()),
                                  // a prefecture that is none
                                  std::string(R"({"format":"pelun list record 1","conditions":)") +
                                      ConditionsToJson(CityRequest()) + R"(,"latest":{"東京":"2021/12/02 00:40"}})",
                                  std::string(R"({"format":"pelun list record 1","conditions":)") +
                                      ConditionsToJson(CityRequest()) + R"(,"latest":{"東京都":"yesterday"}})"}) {
    std::ofstream(ListRecordOf(list), std::ios::binary | std::ios::trunc) << text;
    const auto read = ReadListRecord(list);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), ListRecordProblem::NotOurs) << text;
  }
}

}  // namespace
}  // namespace pelun
