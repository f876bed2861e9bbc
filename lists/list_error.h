// What goes wrong with a list file, read or written: the one error type of
// lists/. It says what and where, never in a sentence: the user's words are
// run/end_report.h's ListErrorSentence.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/file_io.h"

namespace pelun {

enum class ListProblem {
  // Reading.
  Missing,      // no file at the path
  Unreadable,   // it could not be read
  ForeignFile,  // a first line (a workbook: its list's first row) that is not our header
  OtherMode,    // the header of the other mode than the one asked for
  ForeignLine,  // a line that is not one of our rows (`line`)
  CutOff,       // its last line ends without CR LF: the run writing it was cut short (`line`)
  NoListSheet,  // a workbook (or any other file) without our list's sheet
  WideRow,      // a workbook row with more cells than its header (`line`)
  Damaged,      // a workbook whose zip is broken: a bad CRC, cut short, a member that does not unpack
  // Writing.
  CannotCreate,   // the new file could not be created (`file` is the part file)
  WriteFailed,    // writing it failed (`file` is the part file; `detail` the library's words)
  ReplaceFailed,  // it could not be put in place of the old file (`detail` the system's words)
};

struct ListError {
  ListProblem problem = ListProblem::Unreadable;
  std::filesystem::path file;
  std::size_t line = 0;  // the 1-based line (a workbook: row) where it applies
  std::string detail;    // the system's or library's own words, when there are any
};

// A list file that could not be replaced (base/file_io.h's failure).
inline ListError ListErrorOf(const ReplaceFailure& failure, const std::filesystem::path& file) {
  if (failure.step == ReplaceFailure::Step::Write) return {ListProblem::WriteFailed, PartFileOf(file), 0, {}};
  return {ListProblem::ReplaceFailed, file, 0, failure.code.message()};
}

}  // namespace pelun
