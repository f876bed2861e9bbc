/*
 * Converts and searches byte text: UTF-8 checking and decoding, conversion between UTF-8 and code
 * page 932, and 1-based find, cut and replace. Utf8SequenceLength validates one sequence, and
 * CodePointAt decodes it only after that check. Cp932Tables builds the reverse encode table once,
 * on first use, from the generated decode tables and the kCp932Encode overrides. Searches advance
 * by whole code page 932 characters, so a match never starts on a trail byte.
 */
#include "base/text.h"

#include <cstdint>

namespace pelun {
namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms. Continuation
  // bytes 0x80-0xBF and bytes from 0xF5 up start nothing.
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
  // A sequence cut short by the end of the text counts as malformed.
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  // Only the second byte has a narrowed range; for example, E0 80 80 fails here because after E0
  // it must be A0-BF.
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

// The code point of the well-formed sequence of `len` bytes at s[i].
char32_t CodePointAt(std::string_view s, std::size_t i, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Example: E3 81 82 gives 0x03, then (0x03<<6)|0x01 = 0xC1, then (0xC1<<6)|0x02 = 0x3042.
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::size_t FindFrom(std::string_view needle, std::string_view haystack, std::size_t from, bool ignoreCase) {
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
    // Stepping two bytes past a lead byte keeps `i` on character boundaries. The comparison itself
    // may still run across any bytes.
    i += IsCp932LeadByte(static_cast<unsigned char>(haystack[i])) ? 2 : 1;
  }
  return std::string_view::npos;
}

std::string Replace(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase) {
  // An empty pattern would match everywhere, so the text comes back unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = FindFrom(from, text, pos, ignoreCase);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the match in the original text, so `to` is never searched. Example:
    // "aa" in "aaa" replaced by "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The code page 932 table, generated from the C library's converter (see
// base/make_cp932_table.cpp), so that every build writes the same bytes.
#include "base/cp932_table.inc"

// The character of a lead byte and a trail byte 0x40-0xFC, or -1.
std::int32_t DecodeCp932Pair(unsigned char lead, unsigned char trail) {
  // Lead bytes 0x81-0x9F take rows 0-30 and 0xE0-0xFC take rows 31-59, skipping the 0xA0-0xDF gap;
  // for example, lead 0xE0 gives row 31. `lead` must be a lead byte.
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  return kCp932Double[row][trail - 0x40];
}

// The code page 932 form of every character of the Basic Multilingual Plane
// (one byte, or lead byte << 8 | trail byte; 0 for none), made once.
struct Cp932Tables {
  // Indexed directly by code point: 65536 entries, one for each Basic Multilingual Plane
  // character.
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);

  Cp932Tables() {
    for (unsigned b = 1; b < 256; ++b) {
      const std::int32_t cp = kCp932Single[b];
      // The first byte that decodes to a code point keeps it. Single bytes go before pairs, so a
      // character with both forms gets its single byte.
      if (cp > 0 && encode[static_cast<std::size_t>(cp)] == 0)
        encode[static_cast<std::size_t>(cp)] = static_cast<std::uint16_t>(b);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        const std::int32_t cp = DecodeCp932Pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        if (cp > 0 && encode[static_cast<std::size_t>(cp)] == 0)
          encode[static_cast<std::size_t>(cp)] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
    // The overrides come last and win over both passes; a negative code clears the entry, so that
    // character is written as "?".
    for (const auto& e : kCp932Encode) encode[e.character] = e.code < 0 ? 0 : static_cast<std::uint16_t>(e.code);
  }

  static const Cp932Tables& Get() {
    // A function-local static, built on the first call and shared afterwards.
    static const Cp932Tables tables;
    return tables;
  }
};

void AppendUtf8(char32_t cp, std::string& out) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::vector<std::string_view> SplitPageViews(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(content.substr(start, i - start));
    // CR LF is one break: the LF is skipped so it does not end an extra empty line. "a\n\nb" gives
    // "a", "", "b".
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A trailing break adds no empty line: "a\n" gives the single line "a".
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

std::vector<std::string> SplitPageLines(std::string_view content) {
  std::string bytes(content);
  std::erase(bytes, '\0');
  const auto views = SplitPageViews(bytes);
  // The views point into the local `bytes`, so they are copied into strings before it goes away.
  return std::vector<std::string>(views.begin(), views.end());
}

std::optional<std::u32string> DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = Utf8SequenceLength(utf8, i);
    if (len == 0) return std::nullopt;
    out.push_back(CodePointAt(utf8, i, len));
    i += len;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size() * 3);
  for (const char32_t cp : codePoints) AppendUtf8(cp, out);
  return out;
}

std::string EncodeUtf8(char32_t codePoint) { return EncodeUtf8(std::u32string_view(&codePoint, 1)); }

std::string Utf8ToCp932(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
  if (i == utf8.size()) return std::string(utf8);  // ASCII: code page 932 holds it unchanged
  // Only the part after the ASCII prefix needs checking. The loop below relies on this check,
  // since there Utf8SequenceLength never returns 0.
  if (!IsWellFormedUtf8(utf8.substr(i))) return {};

  const Cp932Tables& tables = Cp932Tables::Get();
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
    const char32_t cp = CodePointAt(utf8, i, len);
    i += len;
    if (cp > 0xFFFF) {  // beyond the Basic Multilingual Plane: no code page 932 form
      out.push_back('?');
      continue;
    }
    const std::uint16_t code = tables.encode[cp];
    if (code == 0) {
      out.push_back('?');
    } else if (code > 0xFF) {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    } else {
      out.push_back(static_cast<char>(code));
    }
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  // Room for growth: a two-byte character can become three UTF-8 bytes.
  out.reserve(cp932.size() + cp932.size() / 2);
  for (std::size_t i = 0; i < cp932.size();) {
    const auto b = static_cast<unsigned char>(cp932[i]);
    std::int32_t cp;
    // Every byte that is not a lead byte goes through the single-byte table; a negative entry
    // becomes U+FFFD below.
    if (!IsCp932LeadByte(b)) {
      cp = kCp932Single[b];
      ++i;
    } else if (i + 1 < cp932.size()) {
      // A lead byte with a trail byte that makes no character: both go.
      const auto t = static_cast<unsigned char>(cp932[i + 1]);
      cp = (t >= 0x40 && t <= 0xFC) ? DecodeCp932Pair(b, t) : -1;
      i += 2;
    } else {
      // A lead byte at the very end has no trail and becomes one U+FFFD.
      cp = -1;
      ++i;
    }
    AppendUtf8(cp < 0 ? 0xFFFD : static_cast<char32_t>(cp), out);
  }
  return out;
}

std::string TrimText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return std::string(text.substr(b, e - b));
}

std::size_t FindText(std::string_view needle, std::string_view haystack) {
  const std::size_t hit = FindFrom(needle, haystack, 0, false);
  // Turns the 0-based hit into a 1-based position: hit 0 gives 1, npos gives 0.
  return hit == std::string_view::npos ? 0 : hit + 1;
}

std::string SubText(std::string_view text, std::int64_t start, std::int64_t count) {
  if (start < 1) start = 1;
  const auto size = static_cast<std::int64_t>(text.size());
  if (count <= 0 || start > size) return {};
  // Example: "abcdef", start 5, count 10 gives n = min(10, 6-5+1) = 2, so "ef".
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
    // "<" (0x3C) and ">" (0x3E) lie below the trail byte range, so a plain byte search cannot land
    // on the second half of a two-byte character. Example: "a<b>c<d" gives "ac<d".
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
    // A lead byte at the end without a trail byte is copied as it is.
    if (i + 1 >= text.size()) {
      out.push_back(text[i]);
      break;
    }
    const auto t = static_cast<unsigned char>(text[i + 1]);
    char repl = 0;
    // 0x81 0x40 becomes a space, 0x81 0x5D and 0x81 0x7C become "-", and 0x82 0x4F-0x58 become
    // digits; for example, 0x82 0x54 gives '0'+5 = '5'.
    if (b == 0x81 && t == 0x40)
      repl = ' ';
    else if (b == 0x81 && (t == 0x5D || t == 0x7C))
      repl = '-';
    else if (b == 0x82 && t >= 0x4F && t <= 0x58)
      repl = static_cast<char>('0' + (t - 0x4F));
    if (repl != 0) {
      out.push_back(repl);
    } else {
      // Other two-byte characters are copied whole, so their trail byte is never read as a
      // character of its own.
      out.append(text.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

// A round trip through code page 932, so the result shows which characters the conversion changes
// or turns into "?".
std::string Cp932Form(std::string_view utf8) { return Cp932ToUtf8(Utf8ToCp932(utf8)); }

std::string Cp932Literal(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace pelun
