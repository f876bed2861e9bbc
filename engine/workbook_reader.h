// Reading back a workbook that WorkbookWriter wrote: the zip's members, a
// sheet's cells (inline or shared strings, numbers) with their links, and the
// list of businesses as header and rows of text. Not a general spreadsheet
// reader: formulas, dates and styles are not interpreted.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelun {

// The bytes of one member of a zip file (stored or deflated); nullopt when
// the file is not a zip or has no such member.
std::optional<std::string> ReadZipMember(const std::filesystem::path& zip, const std::string& member);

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

// The sheet named `sheet` (UTF-8); nullopt when the file is not a workbook
// or has no such sheet.
std::optional<SheetContent> ReadWorkbookSheet(const std::filesystem::path& workbook, const std::string& sheet);

// The list of a workbook this program wrote (sheet 「事業所一覧」): the header
// and rows as code page 932 text, as the CSV holds them (a number cell as its
// text). `ok` is false, with `error` for the user, when it is not one.
struct WorkbookList {
  bool ok = false;
  std::string error;
  bool updatedOnly = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
WorkbookList ReadWorkbookList(const std::filesystem::path& workbook);

// The same list row by row, without holding the sheet (its XML is unpacked
// in pieces): `onMode` once with the mode its header names, then `onRow` with
// each row's fields (code page 932, as many as the header's). Returns "" when
// the whole list was given, else the reason for the user (the rows before it
// have been given).
std::string StreamWorkbookList(const std::filesystem::path& workbook,
                               const std::function<void(bool updatedOnly)>& onMode,
                               const std::function<void(const std::vector<std::string>& cp932Fields)>& onRow);

}  // namespace pelun
