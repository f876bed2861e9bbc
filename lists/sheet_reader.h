// A workbook's sheets read back, through the zip reader and libxml2's
// streaming reader: which member holds a sheet, the shared strings, and a
// sheet's cells (inline or shared strings, numbers) with their links, row by
// row. Not a general spreadsheet reader: formulas, dates and styles are not
// interpreted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lists/list_error.h"
#include "lists/zip_reader.h"
#include "base/expected.h"

namespace pelun {

struct SheetCell {
  enum class Kind { Text, Number, Other } kind = Kind::Text;
  std::string value;  // UTF-8 text, or the number as the sheet holds it ("35.6894")
  std::string link;   // the hyperlink's (or HYPERLINK formula's) target, "" when none
};

// A worksheet's cells by row, each row as long as its last cell (missing cells
// are empty text).
struct SheetContent {
  std::vector<std::vector<SheetCell>> rows;
  std::string xml;  // the worksheet's own XML, for what the cells do not show (panes, filter)
};

// Where the sheet named `sheet` (UTF-8) lies in an open workbook, and the
// workbook's shared strings. NoListSheet when there is no such sheet.
struct SheetPlace {
  std::string member;  // "xl/worksheets/sheet1.xml"
  std::vector<std::string> shared;
};
Expected<SheetPlace, ListError> FindSheet(ZipReader& zip, const std::string& sheet);

// Reads a sheet's XML, pulled through `pull` (as ZipReader::Stream::Pull),
// and gives each row that has cells: its 0-based index (its `r`, else the
// one after the last) and its cells. `onRow` returns false to stop. Damaged
// when the XML is not well formed or the bytes stop.
using PullBytes = std::function<int(char* buffer, int size)>;
// `onLink`, when given, is told each <hyperlink>: its cell and its
// relationship id.
using OnSheetRow = std::function<bool(std::size_t row, std::vector<SheetCell>& cells)>;
using OnSheetLink = std::function<void(std::size_t row, std::size_t column, const std::string& relationship)>;
Expected<void, ListError> ReadSheetRows(const std::filesystem::path& file, const PullBytes& pull,
                                        const std::vector<std::string>& shared, const OnSheetRow& onRow,
                                        const OnSheetLink& onLink = {});

// The sheet named `sheet` whole, with its links; NoListSheet when the file is
// not a workbook or has no such sheet, Damaged when it is broken.
Expected<SheetContent, ListError> ReadWorkbookSheet(const std::filesystem::path& workbook, const std::string& sheet);

}  // namespace pelun
