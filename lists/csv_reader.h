// The one reader of a list CSV of ours, row by row: its header names its
// mode, every later line is a row of our form. Every other reader of a CSV
// (a list read whole, a resumed output file, the workbook's conversion) is
// this one with its rules.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_error.h"
#include "base/expected.h"

namespace pelun {

struct CsvListRules {
  // The mode asked for (34 columns with 更新種別, or 33); nullopt: either,
  // as the header says. A header of the other mode is OtherMode.
  std::optional<bool> updatedOnly;
  // A last line without its CR LF is left out (and told through `cutOff`)
  // rather than refused as CutOff.
  bool dropCutOff = false;
  // The largest piece the file is read in: large pieces read a large list
  // fast; a reader that holds nothing else (the conversion) keeps its
  // memory flat with small ones.
  std::size_t largestPiece = 4 << 20;
};

// Reads `file` row by row without holding it: `onMode` once with the mode of
// its header, then `onRow` with each row line (without CR LF) in file order.
// Stops at the first problem and returns it; the rows before it have been
// given. With a mode asked for and `dropCutOff`, a header cut short reads as
// an empty file that was cut off.
Expected<void, ListError> ReadCsvList(const std::filesystem::path& file, const CsvListRules& rules,
                                      const std::function<void(bool updatedOnly)>& onMode,
                                      const std::function<void(std::string_view line)>& onRow, bool* cutOff = nullptr);

// One row line of an output file (with its CR LF).
struct ExistingRow {
  std::string line;
  std::string url;        // 詳細ページURL
  bool defaults = false;  // a row of defaults: the page never arrived
};

// What an output file holds.
struct ExistingOutput {
  std::vector<ExistingRow> rows;  // complete rows, in file order
  bool cutOff = false;            // a last line without its CR LF was dropped
};

// Reads an output file of the given mode, as a resumed run continues it. A
// file that cannot be read reads as empty and cut off.
Expected<ExistingOutput, ListError> ReadOutputFile(const std::filesystem::path& file, bool updatedOnly);

}  // namespace pelun
