// A run whose output is a workbook (.xlsx): its rows are kept in a CSV beside
// it (FILE.rows.csv, the working file a resume goes on with) and the workbook
// is written from them when the run ends, is stopped or fails; the texts of
// its sheet 「集計」.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/request.h"
#include "lists/workbook_summary.h"
#include "run/end_report.h"
#include "run/run_error.h"
#include "base/expected.h"

namespace pelun {

// Where a workbook's rows are kept while runs go on: "list.xlsx.rows.csv".
std::filesystem::path RowsFileOf(const std::filesystem::path& workbook);

// The conditions of a request as the summary lists them (UTF-8).
std::vector<std::pair<std::string, std::string>> ConditionLines(const JobRequest& request);

// "2026-12-13 13:45:07", local time.
std::string LocalTimeText(std::chrono::system_clock::time_point when);
// "1時間2分3秒", "45秒".
std::string DurationText(std::chrono::seconds elapsed);
// How a run ended, in a word or two ("完了", "中断" …).
std::string OutcomeText(const EndReport& end);

// The summary of a run that is over.
WorkbookSummary SummaryOfRun(const JobRequest& request, const EndReport& end,
                             std::chrono::system_clock::time_point started,
                             std::chrono::system_clock::time_point ended);

// Rebuilds the rows file of `workbook` from the workbook itself (its list
// read back), for a resume whose rows file is gone. Refused, leaving
// everything alone, when the workbook is not one of ours.
Expected<void, RunError> RowsFileFromWorkbook(const std::filesystem::path& workbook,
                                              const std::filesystem::path& rowsFile);

}  // namespace pelun
