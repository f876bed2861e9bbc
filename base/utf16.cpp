/*
 * Converts UTF-16 to UTF-8 and back by way of code points, leaving the UTF-8 side to EncodeUtf8
 * and DecodeUtf8 and joining or splitting surrogate pairs here.
 */
#include "base/utf16.h"

#include <optional>

#include "base/text.h"

namespace pelun {

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::u32string points;
  points.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // A high and low surrogate join into one point, e.g. D83D DE00: 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      points.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      points.push_back(0xFFFD);
    } else {
      points.push_back(c);
    }
  }
  return EncodeUtf8(points);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  auto put = [&out](char32_t c) {
    if (c >= 0x10000) {
      // 0x1F600 splits back: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives
      // DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  };
  if (const std::optional<std::u32string> points = DecodeUtf8(utf8)) {
    for (const char32_t c : *points) put(c);
    return out;
  }
  // Not well-formed: character by character, a bad byte as U+FFFD.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    const std::optional<std::u32string> one =
        i + length <= utf8.size() ? DecodeUtf8(utf8.substr(i, length)) : std::nullopt;
    if (one && one->size() == 1) {
      put((*one)[0]);
      i += length;
    } else {
      put(0xFFFD);
      // Only one byte is skipped, so the byte after a bad lead is tried as a lead of its own.
      ++i;
    }
  }
  return out;
}

}  // namespace pelun
