// The workbook output file (.xlsx), for users who live in spreadsheets: the
// sheet 「事業所一覧」 with the CSV's header and rows in the same order, and the
// sheet 「集計」 with the run's conditions, times and counts, a table of
// businesses per area and service and a bar chart of businesses per service.
//
// Every cell of the list is text (codes and numbers keep every character),
// except 緯度 and 経度, which are numbers when they read as numbers; the header
// row is bold and frozen, an autofilter covers the table, the columns are as
// wide as their content (up to a limit) and the two URL columns are links
// (HYPERLINK formulas whose value is the URL itself).
//
// A workbook cannot be appended to: a run keeps its rows in its CSV and the
// workbook is written from them in one go (WriteWorkbookFromCsv). The rows
// stream through (libxlsxwriter's constant-memory mode): memory stays flat
// whatever the number of rows. A new workbook is written beside the old one
// (FILE.part) and renamed over it once complete.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelun {

inline constexpr const char* kListSheetName = "事業所一覧";
inline constexpr const char* kSummarySheetName = "集計";

// Whether `path` names a workbook: its extension is ".xlsx", in any case.
bool IsWorkbookPath(const std::filesystem::path& path);

// What the sheet 「集計」 says beyond what the rows themselves show. Texts are
// UTF-8; an empty text or a count without a value is shown as unknown.
struct WorkbookSummary {
  // The run's conditions, label and value, in order.
  std::vector<std::pair<std::string, std::string>> conditions;
  std::string startedAt;  // "2026-12-13 13:45:00"
  std::string endedAt;
  std::string duration;   // "1時間2分3秒"
  std::string outcome;    // how the run ended ("完了", "中断" …)
  std::optional<long> notUnderstood, failed, leftOut;
  // Left out as of another corporation type; the line is shown when set.
  std::optional<long> otherCorporationTypesLeftOut;
  // The areas the table counts by: empty for prefectures (from the business
  // number), else the cities of `cityPrefecture` (UTF-8 names, from the address).
  std::string cityPrefecture;
  std::vector<std::string> cities;
  // Said under the table when set ("CSV ファイルから変換したため…").
  std::string note;
};

// Why a CSV file could not become a workbook.
enum class WorkbookSource { Ok, Unreadable, NotOurCsv };

struct WorkbookResult {
  bool ok = false;
  WorkbookSource source = WorkbookSource::Ok;
  std::size_t badLine = 0;  // NotOurCsv: the 1-based line that is not ours (1: the header)
  long rows = 0;            // rows written to the list
  std::string error;        // what failed, for the user (UTF-8)
};

// Writes the workbook row by row. Rows are code page 932 fields, as the CSV
// holds them (33, or 34 in the updated-only mode).
class WorkbookWriter {
 public:
  WorkbookWriter();
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  // Starts the new file beside `path` and writes the header. False (with
  // Error()) when it cannot be created. The summary goes to 「集計」 at Close().
  bool Open(const std::filesystem::path& path, bool updatedOnly, WorkbookSummary summary);
  void AddRow(const std::vector<std::string>& cp932Fields);
  // Writes the summary, completes the file and puts it in place of `path`.
  // False (with Error()) when that fails; an old file at `path` then stays.
  bool Close();

  long Rows() const;
  const std::string& Error() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Writes the workbook `workbook` from an output CSV that CsvFile wrote (either
// mode; a last line cut off is left out). Refuses, leaving `workbook` alone,
// a file that is not such a CSV.
WorkbookResult WriteWorkbookFromCsv(const std::filesystem::path& csv, const std::filesystem::path& workbook,
                                    const WorkbookSummary& summary);

}  // namespace pelun
