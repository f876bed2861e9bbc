// A list the program wrote, read whole for comparing and merging (sync,
// diff): its mode (33 columns, or 34 with 更新種別) and its rows. Each row is
// held as one line of the program's CSV form (code page 932, every field in
// double quotes, without the CR LF), all rows back to back in one buffer, so
// a national list of 250,000 rows stays about the size of its file and a CSV
// row passes through a merge byte for byte.
//
// The file formats sit behind ReadListFile, StreamListFile and WriteListFile:
// a CSV file (lists/csv_reader.h) is read and written as it is; a workbook (a
// name ending in .xlsx, lists/workbook_list.h) has its rows turned into this
// line form on reading, row by row, and back into fields on writing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_error.h"
#include "base/expected.h"

namespace pelun {

class ListTable {
 public:
  explicit ListTable(bool updatedOnly = false) : updatedOnly_(updatedOnly) {}

  // 34 columns, the last 更新種別.
  bool UpdatedOnly() const { return updatedOnly_; }
  std::size_t Columns() const;
  std::size_t Size() const { return rows_.size(); }
  // Row `i`: its line, without CR LF.
  std::string_view Row(std::size_t i) const { return {text_.data() + rows_[i].offset, rows_[i].length}; }
  // Adds a row line of this table's form (without CR LF).
  void Append(std::string_view line);
  // Room for `bytes` of row lines.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

 private:
  struct Span {
    std::size_t offset, length;
  };
  bool updatedOnly_;
  std::string text_;
  std::vector<Span> rows_;
};

struct WorkbookSummary;

// Reads a list file of either mode (the header says which).
Expected<ListTable, ListError> ReadListFile(const std::filesystem::path& file);

// Reads a list file row by row, without holding it: `onMode` once with its
// mode (from the header), then `onRow` with each row line (without CR LF)
// in file order. Stops at the first problem and returns it: rows before it
// have been given already.
Expected<void, ListError> StreamListFile(const std::filesystem::path& file,
                                         const std::function<void(bool updatedOnly)>& onMode,
                                         const std::function<void(std::string_view line)>& onRow);

// Writes `rows` (lines of the table's form, without CR LF) with the header of
// the mode beside `file` and puts it in place, in the format its name says (a
// workbook with `summary` on its sheet 「集計」, else CSV). On failure `file`
// is as it was.
Expected<void, ListError> WriteListFile(const std::filesystem::path& file, bool updatedOnly,
                                        const std::vector<std::string_view>& rows,
                                        const WorkbookSummary* summary = nullptr);

// The same for a CSV file of the program's form with another header
// (`headerLine` with its CR LF).
Expected<void, ListError> WriteCsvLines(const std::filesystem::path& file, const std::string& headerLine,
                                        const std::vector<std::string_view>& rows);

}  // namespace pelun
