#include "engine/page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "web/text.h"

namespace pelun {

std::vector<std::string_view> SplitPageViews(std::string_view content) {
  const std::size_t nul = content.find('\0');
  if (nul != std::string_view::npos) content = content.substr(0, nul);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(content.substr(start, i - start));
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

void PageText::Clear() {
  content_.clear();
  lines_.clear();
}

void PageText::Read(const std::filesystem::path& path) {
  Clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Read straight into the kept buffer, growing it as needed.
  std::size_t size = 0;
  if (content_.capacity() < 16384) content_.reserve(16384);
  while (true) {
    if (size == content_.capacity()) content_.reserve(content_.capacity() * 2);
    content_.resize(content_.capacity());
    const ssize_t n = ::read(fd, content_.data() + size, content_.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content_.resize(size);
  lines_ = SplitPageViews(content_);
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// The code page 932 bytes of every character of the Basic Multilingual Plane
// met so far, each found once by Utf8ToCp932 and then looked up: packed as
// length << 16 | bytes, 0 while unknown.
class Cp932Table {
 public:
  // False when the character converts to something longer than two bytes.
  bool Append(char32_t cp, std::string_view sequence, std::string& out) {
    std::uint32_t& e = table_[cp];
    if (e == 0) {
      const std::string bytes = Utf8ToCp932(sequence);
      if (bytes.empty() || bytes.size() > 2) return false;
      e = static_cast<std::uint32_t>(bytes.size()) << 16 | static_cast<unsigned char>(bytes[0]) << 8 |
          (bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0);
    }
    out.push_back(static_cast<char>((e >> 8) & 0xFF));
    if ((e >> 16) == 2) out.push_back(static_cast<char>(e & 0xFF));
    return true;
  }

 private:
  std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(0x10000, 0);
};

}  // namespace

std::string ToCp932(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
  if (i == utf8.size()) return std::string(utf8);  // ASCII: unchanged

  thread_local Cp932Table table;
  std::string out(utf8.substr(0, i));
  out.reserve(utf8.size());
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(utf8, i, cp);
    // Anything unusual (a malformed line, a character beyond the BMP) is left
    // to the converter itself.
    if (len == 0 || cp > 0xFFFF || !table.Append(cp, utf8.substr(i, len), out)) return Utf8ToCp932(utf8);
    i += len;
  }
  return out;
}

}  // namespace pelun
