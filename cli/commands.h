// pelun-cli's commands, each in a file of its own, and what they share.
#pragma once

#include <memory>
#include <string>

#include "areas/area_db.h"
#include "cli/arguments.h"
#include "cli/resolve.h"
#include "base/app_dirs.h"
#include "run/run_error.h"

namespace pelun::cli {

// Runs a job for the conditions given (or saved, with --resume) and writes
// the CSV file; returns the exit status.
int CollectCommand(const Arguments& args);
// --list: the prefectures, cities, services or corporation types.
int ListCommand(const Arguments& args);
// --refresh-cities: the city table rebuilt from the site.
int RefreshCitiesCommand(const Arguments& args);
// check-site: whether the site is still what the program reads; 0 only when
// every rule holds.
int CheckSiteCommand(const Arguments& args);
// sync: an updated-only run merged into the list -o names (run/sync.h).
int SyncCommand(const Arguments& args);
// diff: what changed between two lists (run/list_diff.h).
int DiffCommand(const Arguments& args);
// convert: a CSV file that Pelun wrote becomes a workbook; 0 when written.
int ConvertCommand(const Arguments& args);

// Where this run's files are (base/app_dirs.h), decided on first need: an
// installed program makes or renews the user's copy of the area database
// here. What could not be prepared is said once, and the run goes on.
const AppDirs& Dirs();
// The area database (Dirs()). Throws CliError when it is missing.
std::unique_ptr<AreaDb> OpenAreaDb();
// The city names of a prefecture, from `db` (opened on first use).
CityLister ListerOver(std::unique_ptr<AreaDb>& db);
// A city's code, from `db` (opened on first use); "" when it cannot be read.
CityCodeLookup CityCodesOver(std::unique_ptr<AreaDb>& db);

// A run's error as pelun-cli's refusal: its sentence, and the exit status of
// its kind.
inline CliError RefusalOf(const RunError& error) {
  return CliError(error.what(), error.kind() == RunError::Kind::OutputFile ? kExitOutputFile : kExitUsage);
}

// "pelun-cli: MESSAGE" on stderr.
void PrintError(const std::string& message);

}  // namespace pelun::cli
