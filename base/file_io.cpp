/*
 * Reads files whole and replaces them only once the new bytes are complete. ReplaceFileWith writes
 * the new content, from a caller's callback or a byte string, to a part file, then hands it to
 * PutInPlace, which renames it over the target. Each failure path removes the part file, so the
 * target keeps its old content. ReadWholeFile reads regular files in one sized read and streams
 * without a usable size in chunks.
 */
#include "base/file_io.h"

#include <cerrno>
#include <fstream>

namespace pelun {

namespace fs = std::filesystem;

fs::path PartFileOf(const fs::path& file) { return fs::path(file) += ".part"; }

Expected<void, std::error_code> PutInPlace(const fs::path& part, const fs::path& file) {
  std::error_code ec;
  fs::rename(part, file, ec);
  if (!ec) return {};
  // The removal's own error is dropped, so the caller learns the rename's reason.
  std::error_code ignored;
  fs::remove(part, ignored);
  return Unexpected(ec);
}

Expected<void, ReplaceFailure> ReplaceFileWith(const fs::path& file, const std::function<bool(std::ostream&)>& write,
                                               const fs::path& partName) {
  const fs::path part = partName.empty() ? PartFileOf(file) : partName;
  bool ok = false;
  std::error_code code;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    // errno is taken only when opening fails. A failure later in the callback or on close leaves
    // `code` empty, so a Write failure can carry no system reason.
    if (!out) code = std::error_code(errno, std::generic_category());
    ok = out && write(out);
    out.close();
    // Closing flushes buffered bytes, so the stream is checked again after close to catch a write
    // that failed only on flush.
    ok = ok && static_cast<bool>(out);
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return Unexpected(ReplaceFailure{ReplaceFailure::Step::Write, code});
  }
  if (auto placed = PutInPlace(part, file); !placed)
    return Unexpected(ReplaceFailure{ReplaceFailure::Step::Rename, placed.error()});
  return {};
}

Expected<void, ReplaceFailure> ReplaceFileWith(const fs::path& file, std::string_view bytes, const fs::path& part) {
  return ReplaceFileWith(
      file,
      [&](std::ostream& out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
      },
      part);
}

Expected<std::string, std::error_code> ReadWholeFile(const fs::path& file) {
  std::error_code ec;
  // A folder is refused first, so it reports is_a_directory rather than some open or read failure.
  if (fs::is_directory(file, ec)) return Unexpected(std::make_error_code(std::errc::is_a_directory));
  std::ifstream in(file, std::ios::binary);
  // errno can be 0 after a failed open; ENOENT is reported then.
  if (!in) return Unexpected(std::error_code(errno ? errno : ENOENT, std::generic_category()));
  std::string bytes;
  // One read of the size the file has; a pipe or a device is read in pieces.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size > 0 && in) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Clears the fail and end flags left by the seek or the sized read, so the chunk loop can run.
  // For a regular file that loop finds the end at once; for a pipe, where tellg gives -1, it reads
  // everything in 64 KiB pieces.
  in.clear();
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return Unexpected(std::make_error_code(std::errc::io_error));
  return bytes;
}

}  // namespace pelun
