#include "web/text.h"

#include <iconv.h>

#include <cerrno>

namespace pelun {
namespace {

// One conversion descriptor per direction and thread; iconv_t is not
// thread-safe and opening one per line would dominate the parsers' time.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

bool IsWellFormedUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Runs iconv over `in`. On an input sequence it cannot convert, appends
// `replacement` and skips `skip(in, pos)` bytes.
template <typename Skip>
std::string Convert(Converter& conv, std::string_view in, std::string_view replacement, Skip skip) {
  std::string out;
  if (!conv.ok()) return out;
  conv.reset();
  out.reserve(in.size() + 8);
  char buffer[1024];
  auto* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one character that cannot be converted.
    const std::size_t pos = in.size() - srcLeft;
    std::size_t n = skip(in, pos);
    if (n == 0 || n > srcLeft) n = srcLeft > 0 ? 1 : 0;
    out.append(replacement);
    src += n;
    srcLeft -= n;
    conv.reset();
  }
  return out;
}

std::size_t FindFrom(std::string_view needle, std::string_view haystack, std::size_t from,
                     bool ignoreCase) {
  if (needle.empty() || haystack.empty()) return std::string_view::npos;
  auto lower = [](unsigned char c) -> unsigned char {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  };
  for (std::size_t i = from; i + needle.size() <= haystack.size();) {
    bool match = true;
    for (std::size_t k = 0; k < needle.size(); ++k) {
      auto a = static_cast<unsigned char>(haystack[i + k]);
      auto b = static_cast<unsigned char>(needle[k]);
      if (ignoreCase) {
        a = lower(a);
        b = lower(b);
      }
      if (a != b) {
        match = false;
        break;
      }
    }
    if (match) return i;
    i += IsCp932LeadByte(static_cast<unsigned char>(haystack[i])) ? 2 : 1;
  }
  return std::string_view::npos;
}

std::string Replace(std::string_view text, std::string_view from, std::string_view to,
                    bool ignoreCase) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = FindFrom(from, text, pos, ignoreCase);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::vector<std::string_view> SplitPageViews(std::string_view content) {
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

std::vector<std::string> SplitPageLines(std::string_view content) {
  std::string bytes(content);
  std::erase(bytes, '\0');
  const auto views = SplitPageViews(bytes);
  return std::vector<std::string>(views.begin(), views.end());
}

namespace detail {

std::string Utf8ToCp932Direct(std::string_view utf8) {
  if (!IsWellFormedUtf8(utf8)) return {};
  thread_local Converter conv("CP932", "UTF-8");
  return Convert(conv, utf8, "?", Utf8SequenceLength);
}

}  // namespace detail

namespace {

// The code page 932 bytes of every character of the Basic Multilingual Plane
// met so far on this thread, each converted once and then looked up; packed
// as length << 16 | bytes, 0 while unknown. Each character converts on its
// own (the conversion keeps no state), so the result is the converter's.
class Cp932Table {
 public:
  // False when the character's form is not one or two bytes.
  bool Append(char32_t cp, std::string_view sequence, std::string& out) {
    std::uint32_t& e = table_[cp];
    if (e == 0) {
      const std::string bytes = detail::Utf8ToCp932Direct(sequence);
      if (bytes.empty() || bytes.size() > 2) return false;
      e = static_cast<std::uint32_t>(bytes.size()) << 16 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 8 |
          (bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0u);
    }
    out.push_back(static_cast<char>((e >> 8) & 0xFF));
    if ((e >> 16) == 2) out.push_back(static_cast<char>(e & 0xFF));
    return true;
  }

 private:
  std::vector<std::uint32_t> table_ = std::vector<std::uint32_t>(0x10000, 0);
};

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
  if (i == utf8.size()) return std::string(utf8);  // ASCII: code page 932 holds it unchanged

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
    const std::size_t len = Utf8SequenceLength(utf8, i);
    // A malformed line and characters beyond the plane go to the converter.
    if (len == 0 || len == 4) return detail::Utf8ToCp932Direct(utf8);
    char32_t cp = b & (len == 2 ? 0x1F : 0x0F);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (!table.Append(cp, utf8.substr(i, len), out)) return detail::Utf8ToCp932Direct(utf8);
    i += len;
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  thread_local Converter conv("UTF-8", "CP932");
  return Convert(conv, cp932, "\xEF\xBF\xBD", [](std::string_view s, std::size_t pos) -> std::size_t {
    const bool lead = IsCp932LeadByte(static_cast<unsigned char>(s[pos]));
    return (lead && pos + 1 < s.size()) ? 2 : 1;
  });
}

std::string TrimText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return std::string(text.substr(b, e - b));
}

std::size_t FindText(std::string_view needle, std::string_view haystack) {
  const std::size_t hit = FindFrom(needle, haystack, 0, false);
  return hit == std::string_view::npos ? 0 : hit + 1;
}

std::string SubText(std::string_view text, std::int64_t start, std::int64_t count) {
  if (start < 1) start = 1;
  const auto size = static_cast<std::int64_t>(text.size());
  if (count <= 0 || start > size) return {};
  const std::int64_t n = std::min(count, size - start + 1);
  return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return Replace(text, from, to, false);
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
  return Replace(text, from, to, true);
}

std::string StripTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // no tag: the rest stays
    out.append(text.substr(pos, lt - pos));
    pos = gt + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string ToHalfWidth(std::string_view text) {
  // Every replaced character is two bytes with a lead byte of 0x81 or 0x82, so
  // one left-to-right pass on character boundaries equals the chain of
  // replacements applied one after another.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!IsCp932LeadByte(b)) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) {
      out.push_back(text[i]);
      break;
    }
    const auto t = static_cast<unsigned char>(text[i + 1]);
    char repl = 0;
    if (b == 0x81 && t == 0x40) repl = ' ';
    else if (b == 0x81 && (t == 0x5D || t == 0x7C)) repl = '-';
    else if (b == 0x82 && t >= 0x4F && t <= 0x58) repl = static_cast<char>('0' + (t - 0x4F));
    if (repl != 0) {
      out.push_back(repl);
    } else {
      out.append(text.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

std::string Cp(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace pelun
