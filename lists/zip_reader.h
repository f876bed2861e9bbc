// The members of a zip file (a workbook), through minizip: stored or
// deflated, ZIP64 or not, each member's CRC and size checked once it has
// been read whole.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lists/list_error.h"
#include "base/expected.h"

namespace pelun {

// An open zip file. Its errors: Unreadable (it cannot be opened),
// ForeignFile (not a zip), Missing (no such member, `detail` its name),
// Damaged (a zip cut short, a member that does not unpack, a bad CRC).
class ZipReader {
 public:
  static Expected<ZipReader, ListError> Open(const std::filesystem::path& zip);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // A member's bytes, whole.
  Expected<std::string, ListError> Read(const std::string& member);
  // A member to be read in pieces, unpacked as they are read (for readers
  // that pull, as libxml2's does). One member at a time.
  class Stream;
  Expected<Stream, ListError> OpenMember(const std::string& member);

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// A member being read: Pull() gives its next bytes, 0 at its end (its CRC
// and size checked then), -1 when it is damaged (Error() says so).
class ZipReader::Stream {
 public:
  Stream(Stream&&) noexcept;
  ~Stream();
  int Pull(char* buffer, int size);
  bool Failed() const { return failed_; }
  ListError Error() const;

 private:
  friend class ZipReader;
  explicit Stream(ZipReader::State* zip) : zip_(zip) {}
  ZipReader::State* zip_;
  unsigned long long expected_ = 0, given_ = 0;
  bool open_ = false, failed_ = false;
};

// One member of a zip file, whole (for the tests and a whole sheet).
Expected<std::string, ListError> ReadZipMember(const std::filesystem::path& zip, const std::string& member);

}  // namespace pelun
