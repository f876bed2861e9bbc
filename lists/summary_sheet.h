// The sheet 「集計」 of a workbook being written (inside lists/ only): the
// businesses counted per area and service as the list's rows go by, then
// the conditions, times, counts, the table and the chart, written once the
// list is complete.
#pragma once

#include <xlsxwriter.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lists/workbook_summary.h"

namespace pelun {

// The widest a column grows, in character widths.
inline constexpr double kMaxColumnWidth = 60;

// Width of a UTF-8 text as a spreadsheet shows it: wide characters count two.
double TextWidth(std::string_view utf8);

class SummarySheet {
 public:
  SummarySheet(lxw_worksheet* sheet, WorkbookSummary summary) : sheet_(sheet), summary_(std::move(summary)) {}

  // One row of the list (UTF-8 values of its columns).
  void Count(const std::string& service, std::string_view address, const std::string& number, std::string_view url);
  // Writes the sheet: `rows` of the list, `bold` for titles.
  void Write(lxw_workbook* book, lxw_format* bold, long rows);

 private:
  lxw_worksheet* sheet_;
  WorkbookSummary summary_;
  // Businesses per area and service; the services in the order first seen.
  std::map<std::string, std::map<std::string, long>> byArea_;  // area name -> service -> count
  std::map<std::string, long> byService_;
  std::vector<std::string> serviceOrder_;
};

}  // namespace pelun
