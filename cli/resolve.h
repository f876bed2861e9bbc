// From the names on the command line to the job's request: prefectures,
// cities, service and corporation types resolved against the site's lists
// and the area database, and the checks made before a job starts.
//
// Texts the user reads are UTF-8 and Japanese; the request handed to the
// engine is in the site's codes, its texts UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "engine/request.h"

namespace pelun::cli {

// The city names of a prefecture in the area list's order
// (Sort). Throws CliError when the area database cannot be read.
using CityLister = std::function<std::vector<std::string>(int prefecture)>;
// The CityID of a city name (trimmed) in a prefecture; "" when
// there is none (the search then goes ahead without a code).
using CityCodeLookup = std::function<std::string(int prefecture, const std::string& cityName)>;

// Prefecture number 1..47 of a number or a name ("13", "東京都", "東京").
// Throws CliError with the closest names suggested.
int ResolvePrefecture(const std::string& text);
// The prefecture codes ("01".."47") that --pref's items name (numbers,
// names, ranges "8-14", "all"), each once, in number order. Throws CliError.
std::vector<std::string> ResolvePrefectures(const std::vector<std::string>& items);
// The service code of a code ("110") or an entry's name.
std::string ResolveService(const std::string& text);
// The HoujinType code ("01".."12", "99") of a code ("01", "1", "99") or an
// entry's name.
std::string ResolveCorporationType(const std::string& text);

// The request for a run (output file included). Throws CliError with the
// checks of CheckRequest in their order, worded for the command line, and
// its own: unknown names, --city without exactly one --pref,
// --updated-only with search conditions.
JobRequest ResolveRequest(const Arguments& args, const CityLister& cities, const CityCodeLookup& cityCode);

// The checks of ResolveRequest that a request read back from a conditions
// file needs too: CheckRequest's, and --updated-only without search
// conditions. Throws CliError.
void CheckConditions(const JobRequest& request);

// An argument that will go to the site in code page 932, as it reads back
// from code page 932 (see Cp932Form); throws CliError when it is not UTF-8
// or a character has no code page 932 form. `what` names the argument in the
// message.
std::string Cp932Argument(const std::string& utf8, const std::string& what);

}  // namespace pelun::cli
