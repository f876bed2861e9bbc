// Text operations on byte strings.
//
// Pages arrive as raw UTF-8 bytes; everything the program cuts from them, the
// CSV file and the window's texts are code page 932 (Shift-JIS with the
// Windows extensions) held in std::string. Positions are 1-based byte
// positions, 0 meaning "not found"; lengths are in bytes. A search never
// matches at the trail byte of a two-byte code page 932 character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// Lead bytes of two-byte code page 932 characters.
constexpr bool IsCp932LeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Splits page content into lines. A line ends at CR LF, a lone CR or a lone LF
// (the break is not part of the line); a last line without a break still
// counts; an empty content has no lines. NUL bytes are dropped: a stray one
// costs nothing of the page.
std::vector<std::string> SplitPageLines(std::string_view content);
// The same as views into `content` (nothing copied), which must hold no NUL
// byte (see PageText).
std::vector<std::string_view> SplitPageViews(std::string_view content);

// The code points of well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF); nothing when the text is not well-formed.
std::optional<std::u32string> DecodeUtf8(std::string_view utf8);
// UTF-8 of code points; one that is no character (a surrogate, above
// U+10FFFF) becomes U+FFFD.
std::string EncodeUtf8(std::u32string_view codePoints);
std::string EncodeUtf8(char32_t codePoint);

// UTF-8 -> code page 932. A character code page 932 cannot hold becomes one
// "?" (also one beyond the Basic Multilingual Plane); a line that is not
// well-formed UTF-8 gives the empty text. The same table on every platform:
// U+301C WAVE DASH, U+2212 MINUS SIGN and U+2016 DOUBLE VERTICAL LINE become
// 0x8160, 0x817C and 0x8161, as the C library's CP932 converter writes them.
std::string Utf8ToCp932(std::string_view utf8);

// UTF-8 as it reads back from code page 932: what a text that goes to a code
// page 932 file or form stands for (WAVE DASH for FULLWIDTH TILDE, "?" for a
// character code page 932 cannot hold).
std::string Cp932Form(std::string_view utf8);

// Code page 932 -> UTF-8, for display and terminals. Bytes that are not valid
// code page 932 become U+FFFD.
std::string Cp932ToUtf8(std::string_view cp932);

// Removes every byte of value 0x20 or less from both ends.
std::string TrimText(std::string_view text);

// 1-based position of the first occurrence of `needle` in `haystack` that
// starts on a character boundary, or 0. Either text empty gives 0.
std::size_t FindText(std::string_view needle, std::string_view haystack);

// The bytes from `start` (1-based) on, at most `count` of them. A start below
// 1 counts as 1; a start past the end or a count of 0 or less gives "".
std::string SubText(std::string_view text, std::int64_t start, std::int64_t count);

// Replaces every occurrence (as FindText finds them), left to right, never
// searching replaced text again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// As ReplaceAll, but ASCII letters match regardless of case.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to);

// Removes every "<...>" tag; a "<" without a later ">" and all after it stay.
std::string StripTags(std::string_view text);

// Full-width space, hyphen "‐", minus "－" and digits "０"-"９" to ASCII.
std::string ToHalfWidth(std::string_view text);

// A UTF-8 literal in code page 932 (for the program's fixed Japanese texts).
std::string Cp932Literal(std::string_view utf8);

}  // namespace pelun
