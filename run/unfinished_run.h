// What a file chosen for a run already is, read before any request: an
// unfinished run's file (its record, FILE.pelun.json, beside it), or a full
// list the program wrote that a sync can keep current. The window asks
// about either before it starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/request.h"

namespace pelun {

// A run that has not ended complete: the conditions it was started with and
// what its file holds so far.
struct UnfinishedRun {
  JobRequest conditions;  // as saved, `output` the file
  long businesses = 0;    // distinct businesses (number and service) in its rows
  int pauseMs = 0;        // the pause chosen for it (0: the usual one)
};

// The unfinished run of `output`: its record read and its rows counted (a
// workbook's in its rows file, else in the workbook). Nothing when there is
// no record, no file, no row in it, or a record that is not ours.
std::optional<UnfinishedRun> FindUnfinishedRun(const std::filesystem::path& output);

// Whether `file` is a list of all 33 columns that the program wrote (CSV or
// workbook), judged by its header.
bool IsFullList(const std::filesystem::path& file);

// A run of `file` stopped before it was complete, with rows to go on from:
// its record stays beside it, or beside the file of its list's stopped sync.
bool CanContinue(const std::filesystem::path& file);

// Today's local date as the change log writes it ("2026/12/13").
std::string TodayText();

}  // namespace pelun
