// The workbook output file (.xlsx), for users who live in spreadsheets: the
// sheet 「事業所一覧」 with the CSV's header and rows in the same order, and the
// sheet 「集計」 with the run's conditions, times and counts, a table of
// businesses per area and service and a bar chart of businesses per service
// (lists/summary_sheet.h).
//
// Every cell of the list is text (codes and numbers keep every character),
// except 緯度 and 経度, which are numbers when they read as numbers; the header
// row is bold and frozen, an autofilter covers the table, the columns are as
// wide as their content (up to a limit) and the two URL columns are links
// (HYPERLINK formulas whose value is the URL itself).
//
// A workbook cannot be appended to: a run keeps its rows in its CSV and the
// workbook is written from them in one go (lists/csv_to_workbook.h). The rows
// stream through (libxlsxwriter's constant-memory mode): memory stays flat
// whatever the number of rows. A new workbook is written beside the old one
// (FILE.part) and renamed over it once complete.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lists/list_error.h"
#include "lists/workbook_summary.h"
#include "base/expected.h"

namespace pelun {

// Whether `path` names a workbook: its extension is ".xlsx", in any case.
bool IsWorkbookPath(const std::filesystem::path& path);

// Writes the workbook row by row. Rows are code page 932 fields, as the CSV
// holds them (33, or 34 in the updated-only mode).
class WorkbookWriter {
 public:
  WorkbookWriter();
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  // Starts the new file beside `path` and writes the header (CannotCreate
  // when it cannot be created). The summary goes to 「集計」 at Close().
  Expected<void, ListError> Open(const std::filesystem::path& path, bool updatedOnly, WorkbookSummary summary);
  void AddRow(const std::vector<std::string>& cp932Fields);
  // Writes the summary, completes the file and puts it in place of `path`
  // (WriteFailed, ReplaceFailed); on failure an old file at `path` stays.
  Expected<void, ListError> Close();

  long Rows() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace pelun
