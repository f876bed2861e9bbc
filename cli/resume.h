// Long runs of pelun-cli: continuing an output file (--resume), the
// conditions saved beside it (FILE.pelun.json) and the list of detail pages
// that never arrived (FILE.failed.txt).
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"

namespace pelun::cli {

// FILE.pelun.json and FILE.failed.txt.
std::filesystem::path ConditionsFileOf(const std::filesystem::path& output);
std::filesystem::path FailedListOf(const std::filesystem::path& output);

// What a resumed run knows a business by: its business number and service
// code, as the detail page URL carries them ("JigyosyoCd=1310100001-00" and
// "ServiceCd=110"). Not the whole URL: it also holds the business's place in
// the listing, which moves when the site gains or loses a business. A URL
// without both is its own key.
std::string BusinessKey(std::string_view detailUrl);

// One row line of an output file (with its CR LF).
struct ExistingRow {
  std::string line;
  std::string url;        // 詳細ページURL
  bool defaults = false;  // a row of defaults: the page never arrived
};

// What an output file holds, as far as a resumed run is concerned.
struct ExistingOutput {
  std::vector<ExistingRow> rows;  // complete rows, in file order
  bool cutOff = false;            // a last line without its CR LF was dropped
};

// Reads an output file of the given mode. Throws CliError (status 2), leaving
// the file alone, when it is not one: a header that is not ours, the header
// of the other mode, or a line that is not one of our rows.
ExistingOutput ReadExistingOutput(const std::filesystem::path& file, bool updatedOnly);

// Splits one CSV line (without CR LF) of quoted fields; false when it is not
// in that form.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields);

// The row lines with each business once: where a business appears more than once
// (a row fetched again is appended after the first), the first place keeps
// the latest row that is not a row of defaults (else the latest row).
std::vector<std::string> MergeRows(const std::vector<ExistingRow>& rows);

// The header and the rows, written to FILE.part and renamed over the file.
// Throws CliError (status 3) when that fails.
void RewriteOutput(const std::filesystem::path& file, bool updatedOnly, const std::vector<std::string>& rowLines);

// The conditions of a run in the words of the command line (UTF-8), as saved
// in FILE.pelun.json and compared on --resume.
struct SavedConditions {
  std::vector<std::string> prefs;   // prefecture names, list order
  std::vector<std::string> cities;  // city names, list order
  std::string service;              // service code, "" for none
  std::string keyword;
  bool andSearch = false;
  std::vector<std::string> corps;   // HoujinType codes, list order
  bool updatedOnly = false;

  bool operator==(const SavedConditions&) const = default;
};

SavedConditions DescribeConditions(const JobRequest& request);
// The command line those conditions come from again.
void ApplySavedConditions(const SavedConditions& saved, Arguments& args);

std::string ConditionsToJson(const SavedConditions& c);
// Throws CliError when the text is not a conditions file of ours.
SavedConditions ConditionsFromJson(const std::string& json);

// "  都道府県: 前回 東京都 / 今回 北海道" lines for every field that differs.
std::vector<std::string> ConditionsDifference(const SavedConditions& before, const SavedConditions& now);

// FILE.failed.txt: one URL a line.
std::vector<std::string> ReadFailedList(const std::filesystem::path& output);
void WriteFailedList(const std::filesystem::path& output, const std::vector<std::string>& urls);

}  // namespace pelun::cli
