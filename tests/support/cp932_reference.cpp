/*
 * Wraps the C library's iconv so tests can compare the program's own code page 932 conversion
 * against it. Each direction keeps one thread-local conversion descriptor, which is reset at the
 * start of every call. Convert feeds the input through a fixed buffer; when iconv rejects a
 * character, it appends a replacement and skips a per-direction number of bytes. UTF-8 input is
 * checked to be well-formed first, so malformed input gives the empty text rather than a string of
 * "?".
 */
#include "tests/support/cp932_reference.h"

#include <iconv.h>

#include <cerrno>

#include "base/text.h"

namespace pelun::test {
namespace {

// One conversion descriptor per direction and thread (iconv_t is not
// thread-safe).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1, so that value must never be closed or passed to
  // iconv.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  // Calling iconv with null input returns the descriptor to its initial state, so a rejected
  // character leaves nothing behind for the next one.
  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as malformed.
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// Runs iconv over `in`. On an input sequence it cannot convert, appends
// `replacement` and skips `skip(in, pos)` bytes.
template <typename Skip>
std::string Convert(Converter& conv, std::string_view in, std::string_view replacement, Skip skip) {
  std::string out;
  if (!conv.ok()) return out;
  conv.reset();
  char buffer[1024];
  auto* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // E2BIG only means the buffer filled. Its bytes were already appended, so the loop simply
    // converts on.
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one character that cannot be converted.
    const std::size_t pos = in.size() - srcLeft;
    std::size_t n = skip(in, pos);
    // A skip of 0, or one beyond the remaining bytes, still advances one byte, so the loop always
    // makes progress.
    if (n == 0 || n > srcLeft) n = srcLeft > 0 ? 1 : 0;
    out.append(replacement);
    src += n;
    srcLeft -= n;
    conv.reset();
  }
  return out;
}

}  // namespace

std::string IconvUtf8ToCp932(std::string_view utf8) {
  // Checking the whole text first makes malformed UTF-8 give the empty text. Otherwise Convert
  // would replace the bad bytes one at a time.
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = Utf8SequenceLength(utf8, i);
    if (n == 0) return {};
    i += n;
  }
  thread_local Converter conv("CP932", "UTF-8");
  return Convert(conv, utf8, "?", Utf8SequenceLength);
}

std::string IconvCp932ToUtf8(std::string_view cp932) {
  thread_local Converter conv("UTF-8", "CP932");
  // A lead byte that has a byte after it is skipped as a pair, so an unconvertible two-byte
  // character gives one U+FFFD, not two. A lead byte at the very end is skipped alone.
  return Convert(conv, cp932, "\xEF\xBF\xBD", [](std::string_view s, std::size_t pos) -> std::size_t {
    const bool lead = IsCp932LeadByte(static_cast<unsigned char>(s[pos]));
    return (lead && pos + 1 < s.size()) ? 2 : 1;
  });
}

}  // namespace pelun::test
