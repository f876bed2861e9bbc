// The list of a workbook this program wrote (sheet 「事業所一覧」): its header
// and rows as code page 932 text, as the CSV holds them (a number cell as its
// text), read row by row or whole.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lists/list_error.h"
#include "base/expected.h"

namespace pelun {

// The list row by row, without holding the sheet (its XML is unpacked as it
// is read): `onMode` once with the mode its header names, then `onRow` with
// each row's fields (code page 932, as many as the header's; an empty row
// between two rows as empty fields). Stops at the first problem and returns
// it, the rows before it given: NoListSheet (not a workbook, or none of our
// list), ForeignFile (a first row that is not our header, rows out of
// order), WideRow (a row wider than its header), Damaged (a bad CRC, cut
// short, XML that does not parse).
Expected<void, ListError> StreamWorkbookList(
    const std::filesystem::path& workbook, const std::function<void(bool updatedOnly)>& onMode,
    const std::function<void(const std::vector<std::string>& cp932Fields)>& onRow);

struct WorkbookList {
  bool updatedOnly = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
// The same list whole.
Expected<WorkbookList, ListError> ReadWorkbookList(const std::filesystem::path& workbook);

}  // namespace pelun
