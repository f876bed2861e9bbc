#include "run/saved_conditions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "run/run_error.h"
#include "web/catalog.h"
#include "web/text.h"

namespace pelun {
namespace {

using Json = nlohmann::ordered_json;

const char kFormat[] = "pelun-cli conditions 1";

// What AND means without a keyword: nothing.
bool AndSearch(const JobRequest& r) { return !r.keyword.empty() && r.keywordAnd; }

std::vector<std::string> PrefectureNames(const JobRequest& r) {
  std::vector<std::string> names;
  if (r.CityMode()) {
    names.emplace_back(PrefectureName(r.cityPrefecture));
  } else {
    for (const std::string& code : r.prefectures) names.emplace_back(PrefectureName(code));
  }
  return names;
}

std::vector<std::string> CityNames(const JobRequest& r) {
  std::vector<std::string> names;
  for (const City& city : r.cities) names.push_back(city.name);
  return names;
}

std::vector<std::string> CityCodes(const JobRequest& r) {
  std::vector<std::string> codes;
  for (const City& city : r.cities) codes.push_back(city.code);
  return codes;
}

[[noreturn]] void NotOurs() { throw std::runtime_error("not a conditions file"); }

// Text of the file as code page 932 reads it back; only text we could have
// written (it goes to the site in code page 932).
std::string Cp932Text(const std::string& utf8) {
  const auto points = DecodeUtf8(utf8);
  if (!points) NotOurs();
  for (const char32_t c : *points) {
    const std::string converted = Utf8ToCp932(EncodeUtf8(c));
    if (converted.empty() || (converted == "?" && c != U'?')) NotOurs();
  }
  return Cp932Form(utf8);
}

// The code of a catalog entry's name or code, or nothing.
template <typename Catalog>
std::string CodeIn(const Catalog& catalog, const std::string& text, bool byName) {
  for (const CatalogEntry& e : catalog)
    if ((byName ? e.name : e.code) == text) return std::string(e.code);
  NotOurs();
}

// Codes in the catalog's order, each once, as the command line resolves them.
template <typename Catalog>
void CheckListOrder(const Catalog& catalog, const std::vector<std::string>& codes) {
  auto place = [&catalog](const std::string& code) {
    return std::find_if(catalog.begin(), catalog.end(), [&code](const CatalogEntry& e) { return e.code == code; });
  };
  for (std::size_t i = 1; i < codes.size(); ++i)
    if (place(codes[i - 1]) >= place(codes[i])) NotOurs();
}

std::string Join(const std::vector<std::string>& v, const std::string& empty) {
  if (v.empty()) return empty;
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

std::filesystem::path ConditionsFileOf(const std::filesystem::path& output) {
  return std::filesystem::path(output) += ".pelun.json";
}

std::string ConditionsToJson(const JobRequest& r, int pauseMs) {
  Json j;
  j["format"] = kFormat;
  j["pref"] = PrefectureNames(r);
  j["city"] = CityNames(r);
  j["cityCode"] = CityCodes(r);
  j["service"] = r.serviceCode;
  j["keyword"] = r.keyword;
  j["and"] = AndSearch(r);
  j["corp"] = r.corporationTypes;
  j["updatedOnly"] = r.updatedOnly;
  if (pauseMs > 0) j["pause"] = pauseMs;
  return j.dump(2) + "\n";
}

JobRequest ConditionsFromJson(const std::string& text) {
  JobRequest r;
  try {
    const Json j = Json::parse(text);
    if (!j.is_object() || j.at("format").get<std::string>() != kFormat) NotOurs();
    const auto prefs = j.at("pref").get<std::vector<std::string>>();
    const auto cities = j.at("city").get<std::vector<std::string>>();
    // Files of the first version name the cities only.
    const auto codes = j.contains("cityCode") ? j.at("cityCode").get<std::vector<std::string>>()
                                              : std::vector<std::string>(cities.size());
    if (codes.size() != cities.size()) NotOurs();
    if (cities.empty()) {
      for (const std::string& name : prefs) r.prefectures.push_back(CodeIn(kPrefectures, name, true));
      CheckListOrder(kPrefectures, r.prefectures);
    } else {
      if (prefs.size() != 1) NotOurs();
      r.cityPrefecture = CodeIn(kPrefectures, prefs.front(), true);
      for (std::size_t i = 0; i < cities.size(); ++i) r.cities.push_back({codes[i], Cp932Text(cities[i])});
    }
    r.serviceCode = j.at("service").get<std::string>();
    if (!r.serviceCode.empty()) CodeIn(kServiceTypes, r.serviceCode, false);
    r.keyword = Cp932Text(j.at("keyword").get<std::string>());
    r.keywordAnd = j.at("and").get<bool>();
    r.corporationTypes = j.at("corp").get<std::vector<std::string>>();
    for (const std::string& code : r.corporationTypes) CodeIn(kCorporationTypes, code, false);
    CheckListOrder(kCorporationTypes, r.corporationTypes);
    r.updatedOnly = j.at("updatedOnly").get<bool>();
  } catch (const std::exception&) {
    throw RunError("保存された条件のファイルを読めません（pelun-cli の条件ファイルではないか、壊れています）。");
  }
  return r;
}

int SavedPauseMs(const std::string& text) {
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("pause") || !j["pause"].is_number_integer()) return 0;
  const auto ms = j["pause"].get<long long>();
  return ms > 0 && ms <= 86400000 ? static_cast<int>(ms) : 0;
}

int SavedPauseMsBeside(const std::filesystem::path& output) {
  std::ifstream in(ConditionsFileOf(output), std::ios::binary);
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  return SavedPauseMs(text.str());
}

void FillCityCodes(JobRequest& request, const CityCodeOf& cityCode) {
  const int pref = std::atoi(request.cityPrefecture.c_str());
  for (City& city : request.cities)
    if (city.code.empty()) city.code = cityCode(pref, TrimText(city.name));
}

std::vector<std::string> ConditionsDifference(const JobRequest& before, const JobRequest& now, bool options) {
  std::vector<std::string> out;
  auto add = [&](const char* label, const std::string& a, const std::string& b) {
    if (a == b) return;
    std::string shown(label);
    if (!options) shown = shown.substr(0, shown.find(" ("));
    out.push_back("  " + shown + ": 前回 " + a + " / 今回 " + b);
  };
  auto keyword = [](const JobRequest& r) { return r.keyword.empty() ? "なし" : "「" + r.keyword + "」"; };
  add("都道府県 (--pref)", Join(PrefectureNames(before), "なし"), Join(PrefectureNames(now), "なし"));
  add("市区町村 (--city)", Join(CityNames(before), "なし"), Join(CityNames(now), "なし"));
  if (CityNames(before) == CityNames(now))  // the same names under other codes: the area database changed
    add("市区町村のコード", Join(CityCodes(before), "なし"), Join(CityCodes(now), "なし"));
  add("サービスの種類 (--service)", before.serviceCode.empty() ? "指定なし" : before.serviceCode,
      now.serviceCode.empty() ? "指定なし" : now.serviceCode);
  add("キーワード (--keyword)", keyword(before), keyword(now));
  add("AND検索 (--and)", AndSearch(before) ? "あり" : "なし", AndSearch(now) ? "あり" : "なし");
  add("法人種別 (--corp)", Join(before.corporationTypes, "指定なし"), Join(now.corporationTypes, "指定なし"));
  add("更新のみ (--updated-only)", before.updatedOnly ? "あり" : "なし", now.updatedOnly ? "あり" : "なし");
  return out;
}

}  // namespace pelun
