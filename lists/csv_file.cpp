/*
 * Writes the output through a stdio stream. OpenFile picks either the path itself or its part
 * file, and WriteLine writes and flushes each line. The first row appended sets off PutInPlace,
 * which renames the part file over the path and reopens it to append. Close either leaves an
 * existing file untouched and removes the part file, or puts a header-only file in place.
 * writeFailed_ stays set until the next open.
 */
#include "lists/csv_file.h"

#include "base/file_io.h"

namespace pelun {

namespace {

std::FILE* OpenStream(const std::filesystem::path& path, bool append) {
#ifdef _WIN32
  // "r+b" needs an existing file and keeps its contents; "wb" creates the file or truncates it.
  return _wfopen(path.c_str(), append ? L"r+b" : L"wb");
#else
  return std::fopen(path.c_str(), append ? "r+b" : "wb");
#endif
}

}  // namespace

CsvFile::~CsvFile() { Close(); }

std::filesystem::path CsvFile::NewFileOf(const std::filesystem::path& path) { return PartFileOf(path); }

bool CsvFile::OpenFile(const std::filesystem::path& path, bool updatedOnly, bool append) {
  Close();
  writeFailed_ = false;
  rows_ = 0;
  updatedOnly_ = updatedOnly;
  path_ = path;
  // A device or a pipe (/dev/null, a FIFO) is written as it is: nothing is
  // ever renamed over it.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  const bool special = !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                       !std::filesystem::is_directory(status);
  // Appending writes the path itself, so that file counts as in place from the start.
  inPlace_ = append || special;
  file_ = OpenStream(inPlace_ ? path : NewFileOf(path), append);
  if (file_ == nullptr || !append) return file_ != nullptr;
  // "r+b" starts at offset 0, so the stream is moved to the end before any row is written.
  if (std::fseek(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
  }
  return file_ != nullptr;
}

bool CsvFile::Open(const std::filesystem::path& path, bool updatedOnly) {
  return OpenFile(path, updatedOnly, false) && WriteLine(CsvHeaderLine(updatedOnly));
}

bool CsvFile::OpenToAppend(const std::filesystem::path& path, bool updatedOnly) {
  return OpenFile(path, updatedOnly, true);
}

bool CsvFile::AppendRow(const BusinessRow& row) {
  if (file_ == nullptr) return false;
  if (!WriteLine(CsvRowLine(row, updatedOnly_))) return false;
  // Only the first row gets here; once it succeeds inPlace_ is true and later rows skip this step.
  if (!inPlace_ && !PutInPlace()) return false;
  ++rows_;
  return true;
}

bool CsvFile::PutInPlace() {
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // pelun::PutInPlace is the namespace's free function, not this member.
  if (!closed || !pelun::PutInPlace(NewFileOf(path_), path_)) {
    // The old file stays as it was, and no part file beside it.
    std::error_code ec;
    std::filesystem::remove(NewFileOf(path_), ec);
    writeFailed_ = true;
    return false;
  }
  inPlace_ = true;
  // Reopened and moved to the end so that later rows follow the ones already renamed in.
  file_ = OpenStream(path_, true);
  if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    writeFailed_ = true;
    return false;
  }
  return true;
}

bool CsvFile::Close() {
  if (file_ == nullptr) return !writeFailed_;
  if (std::fclose(file_) != 0) writeFailed_ = true;
  file_ = nullptr;
  if (inPlace_) return !writeFailed_;
  // No row was written: an old file stays as it was; where there was none,
  // the header alone is the file.
  std::error_code ec;
  const std::filesystem::path fresh = NewFileOf(path_);
  // symlink_status also finds a dangling link, so any entry at the path is kept as it was.
  if (writeFailed_ || std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) {
    std::filesystem::remove(fresh, ec);
    return !writeFailed_;
  }
  if (pelun::PutInPlace(fresh, path_))
    inPlace_ = true;
  else
    writeFailed_ = true;
  return !writeFailed_;
}

bool CsvFile::WriteLine(const std::string& line) {
  // The flush after every line is what makes each row reach the file before the next one is
  // written.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

}  // namespace pelun
