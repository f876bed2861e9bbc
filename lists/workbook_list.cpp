/*
 * Reads the list sheet back from a workbook this program wrote, one row at a time. It opens the
 * zip, locates the sheet and its shared strings, and pulls the sheet's XML through ReadSheetRows.
 * A callback checks the header, the row order and the row widths, fills gaps with empty rows and
 * converts each cell to code page 932. ReadWorkbookList gathers the same stream into one
 * WorkbookList.
 */
#include "lists/workbook_list.h"

#include <optional>

#include "lists/row.h"
#include "lists/sheet_reader.h"
#include "lists/workbook_summary.h"
#include "lists/zip_reader.h"
#include "base/text.h"

namespace pelun {

namespace fs = std::filesystem;

Expected<void, ListError> StreamWorkbookList(const fs::path& workbook,
                                             const std::function<void(bool updatedOnly)>& onMode,
                                             const std::function<void(const std::vector<std::string>&)>& onRow) {
  auto problem = [&](ListProblem p, std::size_t line = 0) { return Unexpected(ListError{p, workbook, line, {}}); };
  auto zip = ZipReader::Open(workbook);
  if (!zip)
    return problem(zip.error().problem == ListProblem::Damaged ? ListProblem::Damaged : ListProblem::NoListSheet);
  const auto place = FindSheet(*zip, kListSheetName);
  if (!place) return problem(place.error().problem);
  auto sheet = zip->OpenMember(place->member);
  if (!sheet)
    return problem(sheet.error().problem == ListProblem::Damaged ? ListProblem::Damaged : ListProblem::NoListSheet);
  const auto& names = CsvHeaderNames();

  // Set by `take` when it stops the read. It is checked before the reader's own result, so this
  // reason is the one reported.
  std::optional<ListError> refused;
  std::size_t nextRow = 0;  // the sheet's row (0-based) the next one given is
  std::size_t columns = 0;  // known once the header has been read
  std::vector<std::string> fields;
  // The row `row` is in `cells`: the header, or a row of the list after the
  // empty ones before it. False (with `refused`) when the sheet is not ours.
  auto take = [&](std::size_t row, std::vector<SheetCell>& cells) {
    // A row at or before one already given is out of order. A later row arriving while `columns`
    // is still 0 means row 0 was never a header.
    if (row < nextRow || (row > 0 && columns == 0)) {
      refused = ListError{ListProblem::ForeignFile, workbook, 1, {}};
      return false;
    }
    if (row == 0) {
      const std::size_t n = cells.size();
      // The header must have one of the two known widths, and every cell must equal the expected
      // name once converted to code page 932.
      bool header = n == kCsvColumnCount || n == kCsvBaseColumns;
      for (std::size_t c = 0; header && c < n; ++c) header = Utf8ToCp932(cells[c].value) == names[c];
      if (!header) {
        refused = ListError{ListProblem::ForeignFile, workbook, 1, {}};
        return false;
      }
      columns = n;
      nextRow = 1;
      // True for the full column count, false for the base count.
      onMode(columns == kCsvColumnCount);
      return true;
    }
    if (cells.size() > columns) {
      refused = ListError{ListProblem::WideRow, workbook, row + 1, {}};
      return false;
    }
    fields.assign(columns, std::string());
    // Rows skipped in the XML come out as empty fields: with nextRow 3 and row 5, rows 3 and 4 are
    // given empty before row 5.
    for (; nextRow < row; ++nextRow) onRow(fields);
    // Cells past the row's end stay empty, so every row has exactly `columns` fields.
    for (std::size_t c = 0; c < cells.size(); ++c) fields[c] = Utf8ToCp932(cells[c].value);
    onRow(fields);
    nextRow = row + 1;
    return true;
  };
  const auto read = ReadSheetRows(
      workbook, [&](char* buffer, int size) { return sheet->Pull(buffer, size); }, place->shared, take);
  if (refused) return Unexpected(*refused);
  if (!read) return Unexpected(read.error());
  // An empty sheet never calls `take`, so a missing header is caught here.
  if (columns == 0) return problem(ListProblem::ForeignFile, 1);
  return {};
}

Expected<WorkbookList, ListError> ReadWorkbookList(const fs::path& workbook) {
  WorkbookList list;
  const auto read = StreamWorkbookList(
      workbook,
      [&](bool updatedOnly) {
        list.updatedOnly = updatedOnly;
        const auto& names = CsvHeaderNames();
        // The header keeps only the names of the mode the sheet's header named.
        list.header.assign(names.begin(), names.begin() + static_cast<long>(ColumnsOf(updatedOnly)));
      },
      [&](const std::vector<std::string>& fields) { list.rows.push_back(fields); });
  if (!read) return Unexpected(read.error());
  return list;
}

}  // namespace pelun
