// The conditions of a run, saved beside its output file (FILE.pelun.json) so
// that `--resume -o FILE` alone can go on with them, and compared with the
// command line's on --resume.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/request.h"

namespace pelun::cli {

// FILE.pelun.json.
std::filesystem::path ConditionsFileOf(const std::filesystem::path& output);

// The request's conditions (not its output file) as JSON: prefecture and
// city names and the keyword in UTF-8, the cities' codes beside their names,
// AND only with a keyword.
std::string ConditionsToJson(const JobRequest& request);

// The conditions of a file ConditionsToJson wrote, in a request without an
// output file. A file of an earlier version has no city codes: its cities
// come with the code "" (see FillCityCodes). Throws CliError when the text
// is not a conditions file of ours (not JSON, keys missing or of other types,
// names and codes that are not the site's, text code page 932 cannot hold).
JobRequest ConditionsFromJson(const std::string& json);

// "  都道府県 (--pref): 前回 東京都 / 今回 北海道" lines for every condition that
// differs; none when the two are the same conditions.
std::vector<std::string> ConditionsDifference(const JobRequest& before, const JobRequest& now);

}  // namespace pelun::cli
