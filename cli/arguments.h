// What every part of pelun-cli shares: the exit statuses, the refusal, and
// the command line as given.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_session.h"

namespace pelun::cli {

// Exit statuses of pelun-cli.
inline constexpr int kExitRowsWritten = 0;
inline constexpr int kExitNothingFound = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputFile = 3;
inline constexpr int kExitSiteUnreachable = 4;
inline constexpr int kExitSiteRefused = 5;
// sync: more than a tenth of a prefecture's rows would close, and that was
// not confirmed (no terminal and no --yes, or the answer was no).
inline constexpr int kExitClosureRefused = 6;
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

enum class Command { Run, List, RefreshCities, CheckSite, Sync, Diff, Convert, Help, Version };

// The command line as given (texts in UTF-8, not yet checked against the
// lists).
struct Arguments {
  Command command = Command::Run;
  std::string output;               // -o
  std::vector<std::string> prefs;   // --pref, each comma-separated item
  std::vector<std::string> cities;  // --city, each comma-separated item
  std::optional<std::string> service;
  std::optional<std::string> keyword;
  bool andSearch = false;
  std::vector<std::string> corps;  // --corp, each comma-separated item
  bool updatedOnly = false;
  bool quiet = false;
  std::vector<std::string> list;     // --list WHAT [PREF]
  bool yes = false;                  // --yes: --refresh-cities and sync ask nothing
  bool refetchStale = false;         // --refetch-stale: sync fetches every business of a prefecture with a gap
  std::vector<std::string> files;    // diff: the old and the new list
  std::vector<std::string> convert;  // --convert CSV WORKBOOK
  // Long runs.
  bool resume = false;
  int retries = kDefaultRetries;
  bool retriesGiven = false;
  int pauseMs = 0;  // --pause; 0 when not given
};

// The site check's command word (the option table's --check-site).
inline constexpr std::string_view kCheckSiteWord = "check-site";
// The command words of keeping a list current (the table's --sync, --diff).
inline constexpr std::string_view kSyncWord = "sync";
inline constexpr std::string_view kDiffWord = "diff";
// The conversion's command word (the option table's --convert).
inline constexpr std::string_view kConvertWord = "convert";

// Where to read how pelun-cli is used, closing the refusals of the command line.
inline constexpr const char* kSeeHelp = "\n使い方は pelun-cli --help で表示できます。";

// `s` without the spaces and tabs at either end.
inline std::string TrimSpaces(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace pelun::cli
