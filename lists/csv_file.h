// The job's output file, written row by row as the job reads each business.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "lists/row.h"

namespace pelun {

// The job's output file. Every line is written in one piece and flushed, so a
// row written is a row kept whatever happens to the process afterwards.
//
// A new file is written beside the old one (FILE.part) and put in its place
// once its first row is written. A run that writes no row leaves a file
// already at FILE exactly as it was; where there was none, the file of the
// header alone takes its place at Close(). A device or a pipe at the path is
// written directly.
class CsvFile {
 public:
  CsvFile() = default;
  ~CsvFile();
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  // Creates the new file beside `path` and writes the header. False when it
  // cannot be created; nothing is written then.
  bool Open(const std::filesystem::path& path, bool updatedOnly);
  // Opens an existing file of this format to append rows; no header is
  // written. False when it cannot be opened.
  bool OpenToAppend(const std::filesystem::path& path, bool updatedOnly);
  // Appends one row (the first one puts a new file in place). False when the
  // file is not open, the write failed or the new file could not be put in
  // place.
  bool AppendRow(const BusinessRow& row);
  // Flushes and closes; false when a write, the close or putting the file in
  // place failed.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  bool UpdatedOnly() const { return updatedOnly_; }
  // True once any write has failed (disk full, folder removed, ...).
  bool WriteFailed() const { return writeFailed_; }
  long RowsWritten() const { return rows_; }
  // True once the file written is the one at the path given (at once when
  // appending; after the first row, or at Close(), for a new file).
  bool InPlace() const { return inPlace_; }

  // Where a new file for `path` is written until it is put in place.
  static std::filesystem::path NewFileOf(const std::filesystem::path& path);

 private:
  bool OpenFile(const std::filesystem::path& path, bool updatedOnly, bool append);
  bool WriteLine(const std::string& line);
  // The new file replaces the one at path_ (closed, renamed, opened again to
  // append, which every platform allows).
  bool PutInPlace();

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  bool updatedOnly_ = false;
  bool writeFailed_ = false;
  bool inPlace_ = false;
  long rows_ = 0;
};

}  // namespace pelun
