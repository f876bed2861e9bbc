#include "lists/zip_reader.h"

#include <unzip.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace pelun {

namespace fs = std::filesystem;

namespace {

// minizip's own file functions over stdio, but opened by our path (a wide
// name on Windows, where the ANSI fopen would spoil a Japanese name).
voidpf ZCALLBACK OpenByPath(voidpf, const void* path, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const auto& p = *static_cast<const fs::path*>(path);
#ifdef _WIN32
  return _wfopen(p.c_str(), L"rb");
#else
  return std::fopen(p.c_str(), "rb");
#endif
}

ListError ZipError(ListProblem problem, const fs::path& zip, std::string detail = {}) {
  return {problem, zip, 0, std::move(detail)};
}

// Whether the file begins as a zip does: a whole local file header and the
// name of its first member.
bool StartsAsZip(const fs::path& zip) {
#ifdef _WIN32
  std::FILE* f = _wfopen(zip.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(zip.c_str(), "rb");
#endif
  if (!f) return false;
  unsigned char head[30 + 256] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n < 30 || std::memcmp(head, "PK\x03\x04", 4) != 0) return false;
  const std::size_t nameLength = head[26] | (head[27] << 8);
  if (nameLength == 0 || 30 + nameLength > n) return false;
  for (std::size_t i = 30; i < 30 + nameLength; ++i)
    if (head[i] < 0x20 || head[i] > 0x7E) return false;
  return true;
}

}  // namespace

struct ZipReader::State {
  fs::path path;
  unzFile zip = nullptr;
  ~State() {
    if (zip) unzClose(zip);
  }
};

ZipReader::ZipReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Expected<ZipReader, ListError> ZipReader::Open(const fs::path& zip) {
  std::error_code ec;
  if (!fs::is_regular_file(zip, ec)) return Unexpected(ZipError(ListProblem::Unreadable, zip));
  auto s = std::make_unique<State>();
  s->path = zip;
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  functions.zopen64_file = OpenByPath;
  s->zip = unzOpen2_64(&s->path, &functions);
  if (!s->zip) {
    // A zip's beginning without its directory at the end: cut short.
    return Unexpected(ZipError(StartsAsZip(zip) ? ListProblem::Damaged : ListProblem::ForeignFile, zip));
  }
  return ZipReader(std::move(s));
}

Expected<ZipReader::Stream, ListError> ZipReader::OpenMember(const std::string& member) {
  if (unzLocateFile(s_->zip, member.c_str(), 1) != UNZ_OK)
    return Unexpected(ZipError(ListProblem::Missing, s_->path, member));
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(s_->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      (info.compression_method != 0 && info.compression_method != Z_DEFLATED) || unzOpenCurrentFile(s_->zip) != UNZ_OK)
    return Unexpected(ZipError(ListProblem::Damaged, s_->path, member));
  Stream stream(s_.get());
  stream.expected_ = info.uncompressed_size;
  stream.open_ = true;
  return stream;
}

ZipReader::Stream::Stream(Stream&& o) noexcept
    : zip_(o.zip_), expected_(o.expected_), given_(o.given_), open_(o.open_), failed_(o.failed_) {
  o.open_ = false;
}

ZipReader::Stream::~Stream() {
  if (open_) unzCloseCurrentFile(zip_->zip);
}

int ZipReader::Stream::Pull(char* buffer, int size) {
  if (!open_) return failed_ ? -1 : 0;
  const int n = size > 0 ? unzReadCurrentFile(zip_->zip, buffer, static_cast<unsigned>(size)) : 0;
  if (n > 0) {
    given_ += static_cast<unsigned long long>(n);
    if (given_ <= expected_) return n;
  }
  // The end, or an error: the CRC is checked once every byte has been read.
  open_ = false;
  const int closed = unzCloseCurrentFile(zip_->zip);
  failed_ = n != 0 || closed != UNZ_OK || given_ != expected_;
  return failed_ ? -1 : 0;
}

ListError ZipReader::Stream::Error() const { return ZipError(ListProblem::Damaged, zip_->path); }

Expected<std::string, ListError> ZipReader::Read(const std::string& member) {
  auto stream = OpenMember(member);
  if (!stream) return Unexpected(stream.error());
  // A member read whole is a workbook's small part (its book, relationships,
  // shared strings): one that unpacks to more than this is not ours.
  static constexpr unsigned long long kMostWhole = 512ull << 20;
  if (stream->expected_ > kMostWhole) return Unexpected(stream->Error());
  std::string bytes;
  char piece[1 << 16];
  for (;;) {
    const int n = stream->Pull(piece, static_cast<int>(sizeof piece));
    if (n < 0) return Unexpected(stream->Error());
    if (n == 0) return bytes;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
}

Expected<std::string, ListError> ReadZipMember(const fs::path& zip, const std::string& member) {
  auto reader = ZipReader::Open(zip);
  if (!reader) return Unexpected(reader.error());
  return reader->Read(member);
}

}  // namespace pelun
