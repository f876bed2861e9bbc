// Continuing an output file (--resume): which businesses its rows already
// hold, what a run fetched again puts in order, and the rewrite of the file.
// The file's reader is lists/csv_reader.h; the files beside the output are
// run/failed_list.h and run/saved_conditions.h.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/request.h"
#include "lists/business_key.h"
#include "lists/csv_reader.h"
#include "run/run_error.h"
#include "base/expected.h"

namespace pelun {

// Reads an output file of the given mode. Refuses it, leaving the file
// alone, when it is not one: a header that is not ours, the header of the
// other mode, or a line that is not one of our rows.
Expected<ExistingOutput, RunError> ReadExistingOutput(const std::filesystem::path& file, bool updatedOnly);

// The row lines with each business once: where a business appears more than once
// (a row fetched again is appended after the first), the first place keeps
// the latest row that is not a row of defaults (else the latest row).
std::vector<std::string> MergeRows(const std::vector<ExistingRow>& rows);

// The header and the rows, written to FILE.part and renamed over the file;
// an output file error when that fails.
Expected<void, RunError> RewriteOutput(const std::filesystem::path& file, bool updatedOnly,
                                       const std::vector<std::string>& rowLines);

// What a resumed run starts from.
struct ResumePlan {
  bool resuming = false;                    // rows are appended to the existing file
  std::set<std::string> keep;               // BusinessKey of the businesses whose rows stay as they are
  std::vector<std::string> previousFailed;  // detail pages the failed list names
  long keptRows = 0;
};

// Reads the existing file of `request.output` (refusing a foreign one),
// drops a cut-off last line, puts rows fetched again in the places of the
// rows they replace. Not resuming when there is no file. The failed list is
// the one beside `record` (default: the file itself). The error of the
// file's read or rewrite, when either fails.
Expected<ResumePlan, RunError> PlanResume(const JobRequest& request, const std::filesystem::path& record = {});

}  // namespace pelun
