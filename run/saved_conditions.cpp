/*
 * Turns a run's conditions into JSON and back, checks a saved record against the conditions named
 * now, and lists their differences as labelled lines. Writing goes through the name helpers and
 * ConditionsToJson. Reading goes through ConditionsOf, which takes each key by type with TextAt,
 * FlagAt and TextsAt. It refuses anything that names no catalog entry, is out of catalog order or
 * holds text code page 932 cannot hold. ConditionsToResume ties the two together: it reads the
 * record beside the output, fills missing city codes, then compares with ConditionsDifference.
 */
#include "run/saved_conditions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>

#include "run/run_error.h"
#include "site/catalog.h"
#include "base/file_io.h"
#include "base/text.h"

namespace pelun {
namespace {

using Json = nlohmann::ordered_json;

// Written as the "format" key and required word for word on reading, so a JSON file of any other
// shape is refused rather than misread.
const char kFormat[] = "pelun-cli conditions 1";

// What AND means without a keyword: nothing.
bool AndSearch(const JobRequest& r) { return !r.keyword.empty() && r.keywordAnd; }

// In city mode the one city prefecture is named, else each listed prefecture, both by name rather
// than code; ConditionsOf maps the names back with CodeIn.
std::vector<std::string> PrefectureNames(const JobRequest& r) {
  std::vector<std::string> names;
  if (r.CityMode()) {
    names.emplace_back(PrefectureName(r.cityPrefecture));
  } else {
    for (const std::string& code : r.prefectures) names.emplace_back(PrefectureName(code));
  }
  return names;
}

// City names and codes are written as two arrays in the same order; ConditionsOf pairs them by
// index.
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

// Text of the file as code page 932 reads it back; only text we could have
// written (it goes to the site in code page 932).
std::optional<std::string> Cp932Text(const std::string& utf8) {
  // Each code point is converted alone. An empty result, or a "?" standing for anything but "?"
  // itself, means code page 932 cannot hold it, and the whole text is refused rather than changed.
  // Invalid UTF-8 is refused the same way.
  const auto points = DecodeUtf8(utf8);
  if (!points) return std::nullopt;
  for (const char32_t c : *points) {
    const std::string converted = Utf8ToCp932(EncodeUtf8(c));
    if (converted.empty() || (converted == "?" && c != U'?')) return std::nullopt;
  }
  return Cp932Form(utf8);
}

// The code of a catalog entry's name or code, or nothing.
template <typename Catalog>
std::optional<std::string> CodeIn(const Catalog& catalog, const std::string& text, bool byName) {
  // The first matching entry wins. Matching is by name for prefectures and by code for service and
  // corporation types.
  for (const CatalogEntry& e : catalog)
    if ((byName ? e.name : e.code) == text) return std::string(e.code);
  return std::nullopt;
}

// Codes in the catalog's order, each once, as the command line resolves them.
template <typename Catalog>
bool InListOrder(const Catalog& catalog, const std::vector<std::string>& codes) {
  // A code absent from the catalog gets the end iterator, so two absent codes in a row compare
  // equal and fail.
  auto place = [&catalog](const std::string& code) {
    return std::find_if(catalog.begin(), catalog.end(), [&code](const CatalogEntry& e) { return e.code == code; });
  };
  // Places must rise strictly, which rejects both reversed order and duplicates: places 0 then 2
  // pass, while 2 then 0 or 2 then 2 fail. A list of zero or one code always passes.
  for (std::size_t i = 1; i < codes.size(); ++i)
    if (place(codes[i - 1]) >= place(codes[i])) return false;
  return true;
}

// A key's value of one type in a conditions object; nothing when the key is
// missing or of another type.
std::optional<std::string> TextAt(const Json& j, const char* key) {
  // A value of the wrong type counts as absent, and every key ConditionsOf reads this way is
  // required, so either case refuses the whole file.
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> FlagAt(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::vector<std::string>> TextsAt(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  // One non-text item rejects the whole array; an empty array comes back as an empty list.
  for (const Json& item : *it) {
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// The conditions of a parsed file; nothing when it is not a conditions file
// of ours.
std::optional<JobRequest> ConditionsOf(const Json& j) {
  // Every key read below is required except "cityCode". "pause" is not read here; SavedPauseMs
  // reads it.
  if (!j.is_object() || TextAt(j, "format") != kFormat) return std::nullopt;
  const auto prefs = TextsAt(j, "pref");
  const auto cities = TextsAt(j, "city");
  if (!prefs || !cities) return std::nullopt;
  // Files of the first version name the cities only.
  const auto codes = j.contains("cityCode") ? TextsAt(j, "cityCode") : std::vector<std::string>(cities->size());
  if (!codes || codes->size() != cities->size()) return std::nullopt;
  JobRequest r;
  // No cities means prefecture mode: each name must be a known prefecture, and the codes must come
  // out in catalog order, as ConditionsToJson writes them.
  if (cities->empty()) {
    for (const std::string& name : *prefs) {
      const auto code = CodeIn(kPrefectures, name, true);
      if (!code) return std::nullopt;
      r.prefectures.push_back(*code);
    }
    if (!InListOrder(kPrefectures, r.prefectures)) return std::nullopt;
  } else {
    // City mode needs exactly one prefecture, the one the cities lie in.
    if (prefs->size() != 1) return std::nullopt;
    const auto code = CodeIn(kPrefectures, prefs->front(), true);
    if (!code) return std::nullopt;
    r.cityPrefecture = *code;
    for (std::size_t i = 0; i < cities->size(); ++i) {
      const auto name = Cp932Text((*cities)[i]);
      if (!name) return std::nullopt;
      r.cities.push_back({(*codes)[i], *name});
    }
  }
  const auto service = TextAt(j, "service");
  // An empty service means none was chosen and is accepted; any other value must be a service type
  // code.
  if (!service || (!service->empty() && !CodeIn(kServiceTypes, *service, false))) return std::nullopt;
  r.serviceCode = *service;
  const auto keywordText = TextAt(j, "keyword");
  // A missing keyword and one code page 932 cannot hold both end as nullopt and refuse the file.
  const auto keyword = keywordText ? Cp932Text(*keywordText) : std::nullopt;
  const auto keywordAnd = FlagAt(j, "and");
  const auto corporationTypes = TextsAt(j, "corp");
  if (!keyword || !keywordAnd || !corporationTypes) return std::nullopt;
  r.keyword = *keyword;
  r.keywordAnd = *keywordAnd;
  // Each corporation type must be a catalog code, listed once and in catalog order.
  for (const std::string& code : *corporationTypes)
    if (!CodeIn(kCorporationTypes, code, false)) return std::nullopt;
  if (!InListOrder(kCorporationTypes, *corporationTypes)) return std::nullopt;
  r.corporationTypes = *corporationTypes;
  const auto updatedOnly = FlagAt(j, "updatedOnly");
  if (!updatedOnly) return std::nullopt;
  r.updatedOnly = *updatedOnly;
  return r;
}

// Items are joined with commas and no spaces, so {"01","03"} gives "01,03"; an empty list shows
// `empty` instead.
std::string Join(const std::vector<std::string>& v, const std::string& empty) {
  if (v.empty()) return empty;
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

std::filesystem::path ConditionsFileOf(const std::filesystem::path& output) {
  // Appends to the full file name, so out.xlsx gives out.xlsx.pelun.json rather than a replaced
  // extension.
  return std::filesystem::path(output) += ".pelun.json";
}

std::string ConditionsToJson(const JobRequest& r, int pauseMs) {
  // ordered_json keeps keys in the order they are set here, so the file is written in this order.
  Json j;
  j["format"] = kFormat;
  j["pref"] = PrefectureNames(r);
  j["city"] = CityNames(r);
  j["cityCode"] = CityCodes(r);
  j["service"] = r.serviceCode;
  j["keyword"] = r.keyword;
  // Stored through AndSearch, so AND set without a keyword is saved as false and compares equal to
  // no AND.
  j["and"] = AndSearch(r);
  j["corp"] = r.corporationTypes;
  j["updatedOnly"] = r.updatedOnly;
  // A pause of zero or less means none was chosen and leaves the key out; SavedPauseMs then reads
  // 0.
  if (pauseMs > 0) j["pause"] = pauseMs;
  return j.dump(2) + "\n";
}

Expected<JobRequest, RunError> ConditionsFromJson(const std::string& text) {
  // Parsing without exceptions yields a discarded value on bad JSON, which fails ConditionsOf's
  // object check. Malformed text and wrong content therefore give the same ConditionsUnreadable
  // refusal.
  std::optional<JobRequest> conditions = ConditionsOf(Json::parse(text, nullptr, false));
  if (!conditions) return Unexpected(RunError(RunError::Problem::ConditionsUnreadable, RunError::Kind::Refused));
  return std::move(*conditions);
}

int SavedPauseMs(const std::string& text) {
  const Json j = Json::parse(text, nullptr, false);
  // Only an integer counts; a fractional or text pause reads as 0.
  if (!j.is_object() || !j.contains("pause") || !j["pause"].is_number_integer()) return 0;
  const auto ms = j["pause"].get<long long>();
  // Values outside 1 through 86400000 read as 0, which also keeps the int cast in range.
  return ms > 0 && ms <= 86400000 ? static_cast<int>(ms) : 0;
}

int SavedPauseMsBeside(const std::filesystem::path& output) {
  const auto text = ReadWholeFile(ConditionsFileOf(output));
  return text ? SavedPauseMs(*text) : 0;
}

Expected<std::optional<JobRequest>, ConditionsMismatch> ConditionsToResume(
    const std::filesystem::path& output, const JobRequest* given,
    const std::function<std::string(int, const std::string&)>& cityCode) {
  std::error_code ec;
  const std::filesystem::path file = ConditionsFileOf(output);
  // No record is not an error: an empty optional tells the caller nothing is saved. A failed
  // exists check counts as no record.
  if (!std::filesystem::exists(file, ec)) return std::optional<JobRequest>();
  const auto text = ReadWholeFile(file);
  // A record that cannot be read becomes empty text. That text is refused like bad JSON and
  // reported as `unreadable`, with no differences.
  auto read = ConditionsFromJson(text ? *text : std::string());
  if (!read) return Unexpected(ConditionsMismatch{{}, read.error()});
  JobRequest saved = std::move(*read);
  // Codes are filled before comparing, so a first-version record, which names cities only,
  // compares by code like a current one.
  if (cityCode) FillCityCodes(saved, cityCode);
  if (given) {
    std::vector<std::string> differences = ConditionsDifference(saved, *given);
    if (!differences.empty()) return Unexpected(ConditionsMismatch{std::move(differences), std::nullopt});
  }
  // Set last, because ConditionsFromJson never carries an output and the comparison covers
  // conditions only.
  saved.output = output;
  return std::optional<JobRequest>(std::move(saved));
}

void FillCityCodes(JobRequest& request, const CityCodeOf& cityCode) {
  // The prefecture code as a number: "13" gives 13, and text that is not a number gives 0.
  const int pref = std::atoi(request.cityPrefecture.c_str());
  // Only cities with no code are looked up, by trimmed name; a lookup that finds nothing leaves
  // the code "".
  for (City& city : request.cities)
    if (city.code.empty()) city.code = cityCode(pref, TrimText(city.name));
}

std::vector<std::string> ConditionsDifference(const JobRequest& before, const JobRequest& now, bool options) {
  std::vector<std::string> out;
  // Equal values add no line. Without `options` the label is cut at " (", so "都道府県 (--pref)"
  // becomes "都道府県".
  auto add = [&](const char* label, const std::string& a, const std::string& b) {
    if (a == b) return;
    std::string shown(label);
    if (!options) shown = shown.substr(0, shown.find(" ("));
    out.push_back("  " + shown + ": 前回 " + a + " / 今回 " + b);
  };
  // An empty keyword shows as なし; any other keyword is shown inside 「」.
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
