// The conditions of a run, saved beside its output file (FILE.pelun.json) so
// that `--resume -o FILE` alone can go on with them, and compared with the
// command line's on --resume.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/request.h"
#include "run/run_error.h"
#include "base/expected.h"

namespace pelun {

// FILE.pelun.json.
std::filesystem::path ConditionsFileOf(const std::filesystem::path& output);

// The request's conditions (not its output file) as JSON: prefecture and
// city names and the keyword in UTF-8, the cities' codes beside their names,
// AND only with a keyword. A pause the user chose (`pauseMs` > 0, the
// milliseconds after every request) is kept with them.
std::string ConditionsToJson(const JobRequest& request, int pauseMs = 0);

// The conditions of a file ConditionsToJson wrote, in a request without an
// output file. A file of an earlier version has no city codes: its cities
// come with the code "" (see FillCityCodes). Refused (ConditionsUnreadable)
// when the text is not a conditions file of ours (not JSON, keys missing or
// of other types, names and codes that are not the site's, text code page
// 932 cannot hold).
Expected<JobRequest, RunError> ConditionsFromJson(const std::string& json);

// The pause a conditions file keeps (milliseconds); 0 when it keeps none
// or is not one of ours.
int SavedPauseMs(const std::string& json);
// The pause saved in the record beside `output` (ConditionsFileOf); 0 when
// there is no record or it holds none.
int SavedPauseMsBeside(const std::filesystem::path& output);

// "  都道府県 (--pref): 前回 東京都 / 今回 北海道" lines for every condition that
// differs; none when the two are the same conditions. Without `options`,
// the labels name no command line option ("  都道府県: …", the window's).
std::vector<std::string> ConditionsDifference(const JobRequest& before, const JobRequest& now, bool options = true);

// Why --resume cannot go on with the conditions saved beside a file: the
// conditions named now differ from them (ConditionsDifference's lines), or
// the saved record is not ours (`unreadable`).
struct ConditionsMismatch {
  std::vector<std::string> differences;
  std::optional<RunError> unreadable;
};

// --resume's rule, for collecting and sync alike: the conditions saved
// beside `output` (cities without a code filled by `cityCode` when given),
// with `output` as their file, which the conditions the user named now
// (`given`; null: none named) must not contradict. nullopt when nothing is
// saved.
Expected<std::optional<JobRequest>, ConditionsMismatch> ConditionsToResume(
    const std::filesystem::path& output, const JobRequest* given,
    const std::function<std::string(int, const std::string&)>& cityCode = {});

// The CityID of a city name (code page 932, trimmed) in a prefecture; "" when
// there is none.
using CityCodeOf = std::function<std::string(int prefecture, const std::string& cityName)>;

// Gives the cities without a code (a conditions file of the first version
// names them only) the code the area database has for them.
void FillCityCodes(JobRequest& request, const CityCodeOf& cityCode);

}  // namespace pelun
