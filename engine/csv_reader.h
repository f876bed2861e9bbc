// Reading back an output file that CsvFile wrote: its header, its rows, and a
// last line cut off by a run that ended while writing it. The reader judges
// the file; what to say about a file that is not one of ours is the caller's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// One row line of an output file (with its CR LF).
struct ExistingRow {
  std::string line;
  std::string url;        // 詳細ページURL
  bool defaults = false;  // a row of defaults: the page never arrived
};

// Why a file is not an output file of the mode asked for.
enum class OutputFileProblem {
  None,
  OtherMode,    // the header of the other mode (with or without 更新種別)
  ForeignFile,  // a first line that is not our header
  ForeignLine,  // a line that is not one of our rows (see `badLine`)
};

// What an output file holds.
struct ExistingOutput {
  std::vector<ExistingRow> rows;  // complete rows, in file order
  bool cutOff = false;            // a last line without its CR LF was dropped
  OutputFileProblem problem = OutputFileProblem::None;
  std::size_t badLine = 0;        // ForeignLine: its 1-based line number
};

// Reads an output file of the given mode. A file that cannot be read reads
// as empty. When `problem` is set, `rows` holds what came before it.
ExistingOutput ReadOutputFile(const std::filesystem::path& file, bool updatedOnly);

// Splits one CSV line (without CR LF) of quoted fields; false when it is not
// in that form.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields);

}  // namespace pelun
