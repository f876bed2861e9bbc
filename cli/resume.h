// Long runs of pelun-cli: continuing an output file (--resume) and the list
// of detail pages that never arrived (FILE.failed.txt). The conditions saved
// beside the file are cli/saved_conditions.h's.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace pelun::cli {

// FILE.failed.txt.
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

// FILE.failed.txt: one URL a line.
std::vector<std::string> ReadFailedList(const std::filesystem::path& output);
void WriteFailedList(const std::filesystem::path& output, const std::vector<std::string>& urls);

}  // namespace pelun::cli
