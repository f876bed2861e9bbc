#include "run/output_target.h"

#include <fstream>
#include <system_error>

#include "lists/csv_file.h"

namespace pelun {

namespace fs = std::filesystem;

OutputTarget CheckOutputTarget(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return OutputTarget::Free;
  const auto target = fs::status(path, ec);
  if (fs::is_directory(target)) return OutputTarget::Folder;
  // The file must open for writing (no other program holding it), and the
  // new file must be possible beside it. Neither truncates anything.
  bool writable = false;
  {
    std::fstream probe(path, std::ios::in | std::ios::out | std::ios::binary);
    writable = probe.is_open();
  }
  // A device or a pipe is written directly (CsvFile).
  if (fs::exists(target) && !fs::is_regular_file(target))
    return writable ? OutputTarget::Replaceable : OutputTarget::Locked;
  const fs::path beside = CsvFile::NewFileOf(path);
  const bool besideExisted = fs::exists(fs::symlink_status(beside, ec));
  bool besideOk = false;
  if (writable) {
    std::ofstream probe(beside, std::ios::binary | std::ios::app);
    besideOk = probe.is_open();
  }
  if (besideOk && !besideExisted) fs::remove(beside, ec);
  return writable && besideOk ? OutputTarget::Replaceable : OutputTarget::Locked;
}

}  // namespace pelun
