// A list CSV of ours becomes a workbook: a run's end, and `pelun-cli convert`.
#pragma once

#include <filesystem>

#include "lists/list_error.h"
#include "lists/workbook_summary.h"
#include "base/expected.h"

namespace pelun {

// Writes the workbook `workbook` from an output CSV that CsvFile wrote (either
// mode; a last line cut off is left out) and gives the rows written. Refuses,
// leaving `workbook` alone, a file that is not such a CSV (Unreadable,
// ForeignFile, ForeignLine, about `csv`), and says why the workbook could not
// be written (about `workbook` or its part file).
Expected<long, ListError> WriteWorkbookFromCsv(const std::filesystem::path& csv, const std::filesystem::path& workbook,
                                               const WorkbookSummary& summary);

}  // namespace pelun
