// pelun-cli's arguments: parsing the command line, turning it into the
// conditions of a job, and the checks made before a job starts.
//
// Everything here works without a window toolkit and without the network,
// so that it can be tested on its own. Texts the user reads are UTF-8 and
// Japanese; the request handed to the engine is in the site's codes, its
// texts code page 932.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/request.h"

namespace pelun::cli {

// Exit statuses of pelun-cli.
inline constexpr int kExitRowsWritten = 0;
inline constexpr int kExitNothingFound = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputFile = 3;
inline constexpr int kExitSiteUnreachable = 4;
inline constexpr int kExitInterrupted = 130;

// A refusal: `what()` is the message for the user (UTF-8, Japanese), to be
// printed as it is; `exitCode` is the status to leave with.
class CliError : public std::runtime_error {
 public:
  CliError(std::string message, int exitCode = kExitUsage)
      : std::runtime_error(std::move(message)), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

enum class Command { Run, List, RefreshCities, Help, Version };

// The command line as given (texts in UTF-8, not yet checked against the
// lists).
struct Arguments {
  Command command = Command::Run;
  std::string output;                // -o
  std::vector<std::string> prefs;    // --pref, each comma-separated item
  std::vector<std::string> cities;   // --city, each comma-separated item
  std::optional<std::string> service;
  std::optional<std::string> keyword;
  bool andSearch = false;
  std::vector<std::string> corps;    // --corp, each comma-separated item
  bool updatedOnly = false;
  bool quiet = false;
  std::vector<std::string> list;     // --list WHAT [PREF]
  // Long runs.
  bool resume = false;
  int retries = 2;
  bool retriesGiven = false;
};

// Parses argv (UTF-8). Throws CliError (status 2) with a Japanese message on
// an unknown option, a missing value, a value that is not UTF-8, or options
// that do not go together.
Arguments ParseCommandLine(int argc, const char* const argv[]);

// The help text: Japanese, or English when `english`.
std::string HelpText(bool english);
// True when the locale (LC_ALL, LC_MESSAGES, LANG) names a language other
// than Japanese; C, POSIX and an unset locale count as Japanese.
bool PreferEnglish();
std::string VersionText();

// The city names (code page 932) of a prefecture in the area list's order
// (Sort). Throws CliError when the area database cannot be read.
using CityLister = std::function<std::vector<std::string>(int prefecture)>;
// The CityID of a city name (code page 932, trimmed) in a prefecture; "" when
// there is none (the search then goes ahead without a code).
using CityCodeLookup = std::function<std::string(int prefecture, const std::string& cityName)>;

// Prefecture number 1..47 of a number or a name ("13", "東京都", "東京").
// Throws CliError with the closest names suggested.
int ResolvePrefecture(const std::string& text);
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

// Gives the cities without a code (a conditions file of the first version
// names them only) the code the area database has for them.
void FillCityCodes(JobRequest& request, const CityCodeLookup& cityCode);

// Makes way for the output file: refuses a folder, deletes an existing file.
// Throws CliError (status 3) when it cannot be replaced.
void PrepareOutputFile(const std::filesystem::path& path);

// The lines printed by --list (UTF-8, one entry a line, with a tab between
// code and name).
std::vector<std::string> ListLines(const Arguments& args, const CityLister& cities);

// Up to `max` entries of `candidates` closest to `text` by edit distance over
// characters, closest first; only those reasonably close.
std::vector<std::string> ClosestNames(const std::string& text, const std::vector<std::string>& candidates,
                                      std::size_t max = 3);

// UTF-8 -> code page 932 for an argument; throws CliError when a character
// has no code page 932 form. `what` names the argument in the message.
std::string ArgumentToCp932(const std::string& utf8, const std::string& what);

}  // namespace pelun::cli
