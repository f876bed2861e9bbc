/*
 * Reads and writes the JSON record kept beside a finished list, turning prefecture codes into
 * catalogue names on writing and names back into codes on reading. ListRecordFromJson accepts a
 * text only when the format string matches, the conditions parse, are not updated-only and name at
 * least one area, and every latest and stale entry names a known prefecture with a time
 * LatestTimeOfText reads. Any failure gives NotOurs. RecordOfRun builds the record a complete run
 * leaves, stamping each of its prefectures with the run's start on the site's clock.
 */
#include "run/list_record.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/latest.h"
#include "run/run_error.h"
#include "run/saved_conditions.h"
#include "site/catalog.h"
#include "base/file_io.h"

namespace pelun {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {
const char kFormat[] = "pelun list record 1";

// A linear search of kPrefectures; an unknown name gives "", which the readers below treat as
// NotOurs.
std::string CodeOfName(const std::string& name) {
  for (const CatalogEntry& e : kPrefectures)
    if (e.name == name) return std::string(e.code);
  return "";
}
}  // namespace

fs::path ListRecordOf(const fs::path& list) { return fs::path(list) += ".list.json"; }

Expected<ListRecord, ListRecordProblem> ReadListRecord(const fs::path& list) {
  const auto text = ReadWholeFile(ListRecordOf(list));
  if (!text) return Unexpected(ListRecordProblem::Missing);
  return ListRecordFromJson(*text);
}

Expected<ListRecord, ListRecordProblem> ListRecordFromJson(const std::string& text) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object, so the check
  // below rejects it as NotOurs.
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("format") || j["format"] != kFormat || !j.contains("conditions") ||
      !j["conditions"].is_object() || !j.contains("latest") || !j["latest"].is_object())
    return Unexpected(ListRecordProblem::NotOurs);
  ListRecord record;
  // The conditions object is dumped back to text because ConditionsFromJson parses text.
  auto conditions = ConditionsFromJson(j["conditions"].dump());
  if (!conditions) return Unexpected(ListRecordProblem::NotOurs);
  record.conditions = std::move(*conditions);
  // A finished list's record is never updated-only and always covers some area; anything else is
  // refused.
  if (record.conditions.updatedOnly || record.conditions.AreaCount() == 0)
    return Unexpected(ListRecordProblem::NotOurs);
  for (const auto& [name, value] : j["latest"].items()) {
    const std::string code = CodeOfName(name);
    if (code.empty() || !value.is_string()) return Unexpected(ListRecordProblem::NotOurs);
    const auto minutes = LatestTimeOfText(value.get<std::string>());
    if (!minutes) return Unexpected(ListRecordProblem::NotOurs);
    record.latestTimes[code] = *minutes;
  }
  if (j.contains("stale")) {
    if (!j["stale"].is_object()) return Unexpected(ListRecordProblem::NotOurs);
    for (const auto& [name, value] : j["stale"].items()) {
      const std::string code = CodeOfName(name);
      if (code.empty() || !value.is_string()) return Unexpected(ListRecordProblem::NotOurs);
      const std::string text = value.get<std::string>();
      const auto minutes = LatestTimeOfText(text);
      // An empty text stands for "no earlier time known" and is kept as -1; any other unreadable
      // text refuses the record.
      if (!minutes && !text.empty()) return Unexpected(ListRecordProblem::NotOurs);
      record.staleSince[code] = minutes ? *minutes : -1;
    }
  }
  return record;
}

std::string ListRecordToJson(const ListRecord& record) {
  Json j;
  j["format"] = kFormat;
  j["conditions"] = Json::parse(ConditionsToJson(record.conditions));
  Json latest = Json::object();
  for (const auto& [code, minutes] : record.latestTimes)
    latest[std::string(PrefectureName(code))] = LatestTimeText(minutes);
  j["latest"] = latest;
  // The stale key is written only when there is something stale; a reader treats its absence as an
  // empty map.
  if (!record.staleSince.empty()) {
    Json stale = Json::object();
    for (const auto& [code, minutes] : record.staleSince)
      stale[std::string(PrefectureName(code))] = minutes >= 0 ? LatestTimeText(minutes) : std::string();
    j["stale"] = stale;
  }
  return j.dump(2) + "\n";
}

Expected<void, ListRecordProblem> WriteListRecord(const fs::path& list, const ListRecord& record) {
  if (!ReplaceFileWith(ListRecordOf(list), ListRecordToJson(record))) return Unexpected(ListRecordProblem::Unwritten);
  return {};
}

std::int64_t SiteClockMinutes(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Floors to whole minutes, then adds 540 for the site's clock: 15:00:45 UTC on the epoch day
  // gives 900 + 540 = 1440.
  return duration_cast<minutes>(floor<minutes>(t).time_since_epoch()).count() + 9 * 60;
}

ListRecord RecordOfRun(const JobRequest& request, std::chrono::system_clock::time_point started) {
  ListRecord record;
  record.conditions = request;
  // Cleared so the record fits its own rules: no output file, and never updated-only, which
  // ListRecordFromJson would refuse.
  record.conditions.output.clear();
  record.conditions.updatedOnly = false;
  const std::int64_t at = SiteClockMinutes(started);
  // In city mode the city's prefecture is stamped too, besides any prefectures listed.
  if (request.CityMode()) record.latestTimes[request.cityPrefecture] = at;
  for (const std::string& code : request.prefectures) record.latestTimes[code] = at;
  return record;
}

}  // namespace pelun
