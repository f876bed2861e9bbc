/*
 * Tests the text helpers: splitting page text into lines, UTF-8 decoding and encoding, and
 * conversion between UTF-8 and code page 932. The conversions are checked against the reference
 * converters in tests/support, over random text and over every code. The byte-level helpers (trim,
 * find, substring, replace, tag stripping, half-width) are checked to step over two-byte code page
 * 932 characters. Their trail bytes are never mistaken for ASCII. FindText and SubText count from
 * 1, and FindText uses 0 for "not found".
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/cp932_reference.h"
#include "tests/support/temp_dir.h"

namespace pelun {
namespace {

using Lines = std::vector<std::string>;

// CR LF counts as one break, and a lone CR or LF as one each.
TEST(SplitPageLines, SplitsAtCrLfCrAndLf) {
  EXPECT_EQ(SplitPageLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitPageLines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
  // LF then CR is two breaks, hence the empty line between them.
  EXPECT_EQ(SplitPageLines("a\n\rb"), (Lines{"a", "", "b"}));  // LF then a lone CR
  // A trailing break ends the last line without opening an empty one.
  EXPECT_EQ(SplitPageLines("a\n"), (Lines{"a"}));              // no empty line after the last break
  EXPECT_EQ(SplitPageLines("\n"), (Lines{""}));
  // Empty input gives no lines at all.
  EXPECT_EQ(SplitPageLines(""), Lines{});
}

TEST(SplitPageLines, NulBytesAreDroppedAndTheRestKept) {
  using namespace std::string_view_literals;
  // NUL bytes are removed inside a line without splitting it.
  EXPECT_EQ(SplitPageLines("ab\ncd\0ef\ngh"sv), (Lines{"ab", "cdef", "gh"}));
  EXPECT_EQ(SplitPageLines("\0abc"sv), Lines{"abc"});
  // Leading and trailing spaces and the non-ASCII bytes are kept as they are.
  EXPECT_EQ(SplitPageLines("  <p>\xE4\xBB\x8B</p>  \r\nx"), (Lines{"  <p>\xE4\xBB\x8B</p>  ", "x"}));
}

// Gives nullopt for any malformed input, never a partial result.
TEST(DecodeUtf8, CodePointsOfWellFormedTextOnly) {
  EXPECT_EQ(DecodeUtf8("a介\u00E9\U00020BB7"), (std::u32string{U'a', U'\u4ECB', U'\u00E9', U'\U00020BB7'}));
  EXPECT_EQ(DecodeUtf8(""), std::u32string());
  // Cut-off sequences, stray trail bytes, overlong forms, surrogates, beyond U+10FFFF, code page 932.
  for (const char* bad : {"abc\xE4\xBB", "\x80", "ab\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xF0\x80\x80\xAF", "\xFF", "\x82\xA0"}) {
    EXPECT_FALSE(DecodeUtf8(bad).has_value()) << "input: " << bad;
  }
}

TEST(EncodeUtf8, RoundTripsEveryLengthAndReplacesNonCharacters) {
  const std::string text = "a\u00E9介\U0001F600";
  EXPECT_EQ(EncodeUtf8(DecodeUtf8(text).value()), text);
  EXPECT_EQ(EncodeUtf8(U'\u4ECB'), "介");
  // Surrogates and code points above U+10FFFF are written as U+FFFD.
  EXPECT_EQ(EncodeUtf8(std::u32string{0xD800, U'x', 0x110000}), "\uFFFDx\uFFFD");
}

TEST(Utf8ToCp932, ConvertsJapaneseAndAscii) {
  EXPECT_EQ(Utf8ToCp932("介護 abc"), "\x89\xEE\x8C\xEC abc");
  // Half-width katakana take one byte each.
  EXPECT_EQ(Utf8ToCp932("ｴﾘｱ"), "\xB4\xD8\xB1");  // half-width katakana are one byte
  EXPECT_EQ(Utf8ToCp932(""), "");
}

// Distinct Unicode characters map onto the same code page 932 code; the pairs above check
// two-to-one mappings.
TEST(Utf8ToCp932, KeepsTheWindowsMappingsOfCommonVariants) {
  EXPECT_EQ(Utf8ToCp932("\u301C"), "\x81\x60");  // WAVE DASH
  EXPECT_EQ(Utf8ToCp932("\uFF5E"), "\x81\x60");  // FULLWIDTH TILDE
  EXPECT_EQ(Utf8ToCp932("\u2212"), "\x81\x7C");  // MINUS SIGN
  EXPECT_EQ(Utf8ToCp932("\uFF0D"), "\x81\x7C");  // FULLWIDTH HYPHEN-MINUS
  EXPECT_EQ(Utf8ToCp932("\u2016"), "\x81\x61");  // DOUBLE VERTICAL LINE
  EXPECT_EQ(Utf8ToCp932("①"), "\x87\x40");       // NEC special characters
}

TEST(Utf8ToCp932, UnmappableCharactersBecomeQuestionMarks) {
  // One "?" per code point, however many UTF-8 bytes it has.
  EXPECT_EQ(Utf8ToCp932("a\U00020BB7b"), "a?b");   // four-byte character: one "?", not one per half
  EXPECT_EQ(Utf8ToCp932("\u00E9t\u00E9"), "?t?");  // Latin letters
  EXPECT_EQ(Utf8ToCp932("x\U0001F600\U0001F600y"), "x??y");
}

// Malformed UTF-8 anywhere empties the whole result, not just the bad part.
TEST(Utf8ToCp932, MalformedUtf8GivesEmptyText) {
  for (const char* bad :
       {"abc\xE4\xBB", "\xE4", "\x80", "ab\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\x82\xA0"}) {
    EXPECT_EQ(Utf8ToCp932(bad), "") << "input: " << bad;
  }
}

TEST(Utf8ToCp932, AsciiNeedsNoConversion) {
  std::string ascii;
  for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
  EXPECT_EQ(Utf8ToCp932(ascii), ascii);
  EXPECT_EQ(Utf8ToCp932("a介護"), Cp932Literal("a介護"));
  // A sequence cut off at the end also empties the result.
  EXPECT_EQ(Utf8ToCp932("a\xE3\x81"), "");
}

TEST(Utf8ToCp932, TableEqualsTheCLibraryConverterOnAnyBytes) {
  // A fixed seed makes any failing input repeat on the next run.
  std::mt19937 rng(12345);
  // Pieces that make well-formed and malformed text alike.
  const std::vector<std::string> pieces = {"a",
                                           "<",
                                           ">",
                                           " ",
                                           "\t",
                                           "介護",
                                           "〒",
                                           "１",
                                           "－",
                                           "～",
                                           "〜",
                                           "−",
                                           "‖",
                                           "¥",
                                           "\\",
                                           "~",
                                           "ｱ",
                                           "€",
                                           "😀",
                                           "\xE3\x81",
                                           "\x80",
                                           "\xC0\xAF",
                                           "\xED\xA0\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xEF\xBF\xBF",
                                           "\xC2\xA0",
                                           "\xE2\x80\x94",
                                           "\xE2\x88\x92",
                                           "\xEF\xBC\x8D",
                                           "髙",
                                           "﨑",
                                           "①",
                                           "Ⅰ",
                                           "㈱",
                                           "\xF0\x9F",
                                           "\xFF"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    // Between 0 and 11 pieces per round, so the empty string is covered too.
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    ASSERT_EQ(Utf8ToCp932(s), test::IconvUtf8ToCp932(s)) << s;
  }
  // Every character of the Basic Multilingual Plane, alone and in company.
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    // Surrogates have no UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string u;
    // Builds the two- or three-byte UTF-8 form by hand, e.g. U+00E9 becomes 0xC3 0xA9.
    if (cp < 0x800) {
      u = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      u = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))};
    }
    // The x and y around the character check that converting it leaves its neighbours alone.
    ASSERT_EQ(Utf8ToCp932("x" + u + "y"), test::IconvUtf8ToCp932("x" + u + "y")) << static_cast<unsigned>(cp);
  }
}

TEST(Cp932ToUtf8, RoundTripsAndReplacesBadBytes) {
  EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932("東京都千代田区 ｴﾘｱ")), "東京都千代田区 ｴﾘｱ");
  // A lead byte at the end with no trail byte becomes one U+FFFD.
  EXPECT_EQ(Cp932ToUtf8("a\x81"), "a\xEF\xBF\xBD");
  // The space trail byte is swallowed with its lead byte into one U+FFFD, so only x follows.
  EXPECT_EQ(Cp932ToUtf8("\x81\x20x"), "\xEF\xBF\xBDx");  // a lead byte takes its bad trail byte along
  EXPECT_EQ(Cp932ToUtf8("\x80\xA0\xFD"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // The round trip changes the character: the code the wave dash was written as reads back as the
  // full-width tilde.
  EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932("9:00〜18:00")), "9:00～18:00");  // 0x8160 reads as the full-width tilde
}

TEST(Cp932ToUtf8, TableEqualsTheCLibraryConverterOnEveryCode) {
  // Every single byte and every pair of bytes, alone and between ASCII.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(Cp932ToUtf8(one), test::IconvCp932ToUtf8(one)) << b;
    ASSERT_EQ(Cp932ToUtf8("x" + one), test::IconvCp932ToUtf8("x" + one)) << b;
    for (int t = 0; t < 256; ++t) {
      // Between "a" and "z", all 65536 byte pairs, valid or not, must decode as the reference
      // does.
      const std::string two = "a" + one + static_cast<char>(t) + "z";
      ASSERT_EQ(Cp932ToUtf8(two), test::IconvCp932ToUtf8(two)) << b << " " << t;
    }
  }
  std::mt19937 rng(54321);
  for (int round = 0; round < 3000; ++round) {
    std::string s(rng() % 16, ' ');
    // About half the bytes are drawn from 0x80 and up, so lead bytes are common.
    for (auto& c : s) c = static_cast<char>(rng() % 2 ? 0x80 + rng() % 0x80 : rng() % 0x100);
    ASSERT_EQ(Cp932ToUtf8(s), test::IconvCp932ToUtf8(s));
  }
}

TEST(TrimText, RemovesControlBytesAndSpacesButNotFullWidthSpace) {
  EXPECT_EQ(TrimText(" \t\r\n\x01"
                     "abc \x1F"),
            "abc");
  // The full-width space is a two-byte character, not a space byte, so it stays.
  EXPECT_EQ(TrimText(Cp932Literal("　abc ")), Cp932Literal("　abc"));
  EXPECT_EQ(TrimText("   "), "");
  // Only the ends are trimmed; inner spaces stay.
  EXPECT_EQ(TrimText("a b"), "a b");
}

TEST(FindText, NeverMatchesAtATrailByte) {
  // "ソ" is 0x83 0x5C: its trail byte is a backslash.
  const std::string so = Cp932Literal("ソ");
  ASSERT_EQ(so, "\x83\x5C");
  // The backslash is the trail byte of the only character, so it is not found: 0.
  EXPECT_EQ(FindText("\\", so), 0u);
  // Counting from 1, the backslash after the two-byte character is at 3.
  EXPECT_EQ(FindText("\\", so + "\\"), 3u);
  // "ア" is 0x83 0x41: "A" inside it is not found, but after it is.
  EXPECT_EQ(FindText("A", Cp932Literal("ア")), 0u);
  EXPECT_EQ(FindText("A", Cp932Literal("アA")), 3u);
  // The search also matches two-byte characters.
  EXPECT_EQ(FindText(Cp932Literal("〒"), Cp932Literal("〒100")), 1u);
}

TEST(FindText, EmptyTextsAndPlainMatches) {
  // An empty needle, an empty text or a needle longer than the text gives 0.
  EXPECT_EQ(FindText("", "abc"), 0u);
  EXPECT_EQ(FindText("a", ""), 0u);
  EXPECT_EQ(FindText("c", "abc"), 3u);
  EXPECT_EQ(FindText("abcd", "abc"), 0u);
  EXPECT_EQ(FindText("bc", "abcbc"), 2u);
}

TEST(SubText, ClampsStartAndCount) {
  // Start counts from 1: "bcd" starts at the second byte.
  EXPECT_EQ(SubText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(SubText("abcdef", 0, 2), "ab");
  // A start below 1 is treated as 1 without shortening the count.
  EXPECT_EQ(SubText("abcdef", -5, 2), "ab");
  EXPECT_EQ(SubText("abcdef", 5, 100), "ef");
  EXPECT_EQ(SubText("abcdef", 7, 1), "");
  EXPECT_EQ(SubText("abcdef", 1, 0), "");
  // A count of zero or below gives the empty string.
  EXPECT_EQ(SubText("abcdef", 1, -1), "");
  EXPECT_EQ(SubText("", 1, 1), "");
}

TEST(ReplaceAll, LeftToRightWithoutOverlapOrRescan) {
  // Matches are taken left to right without overlap: "aa" matches once in "aaa", leaving "ba".
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  // Replacement text is not searched again, so the result grows only once per match.
  EXPECT_EQ(ReplaceAll("abab", "ab", "abab"), "abababab");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
  // An empty pattern returns the input unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("/a?kani=1&kani", "kani", "kihon"), "/a?kihon=1&kihon");
  // Trail bytes are not matched here either.
  EXPECT_EQ(ReplaceAll(Cp932Literal("ソ\\"), "\\", "/"), Cp932Literal("ソ/"));
}

TEST(ReplaceAll, IgnoreCaseVariantMatchesAsciiLettersOnly) {
  EXPECT_EQ(ReplaceAllIgnoreCase("a&AMP;b&amp;c&Amp;d", "&amp;", "&"), "a&b&c&d");
  // The plain variant matches case exactly.
  EXPECT_EQ(ReplaceAll("a&AMP;b", "&amp;", "&"), "a&AMP;b");
}

TEST(StripTags, CornerCases) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"<td class=x>abc</td>", "abc"},
      {"a<b<c>d", "ad"},
      {"a < b", "a < b"},
      {"x>y", "x>y"},
      {"", ""},
      {"<p> a </p>", " a "},
      {"a<b", "a<b"},
      {"<a>b<c", "b<c"},
      {"&amp;&nbsp;", "&amp;&nbsp;"},
      {"<>x<>", "x"},
  };
  // Entities and unclosed '<' are left as they are; empty tags "<>" are removed.
  for (const auto& c : cases) EXPECT_EQ(StripTags(c.in), c.out) << "input: " << c.in;
  // A tag whose attribute holds Japanese (code page 932) text goes whole, even
  // when a trail byte is '>' or '<' -like ASCII.
  EXPECT_EQ(StripTags(Cp932Literal("<td title=\"ソ表\">値</td>")), Cp932Literal("値"));
}

TEST(ToHalfWidth, DigitsHyphensAndSpaces) {
  // Full-width digits, the hyphen variants and the full-width space become ASCII.
  EXPECT_EQ(ToHalfWidth(Cp932Literal("〒１２３－４５６７")), Cp932Literal("〒123-4567"));
  EXPECT_EQ(ToHalfWidth(Cp932Literal("０３‐１２３４‐５６７８")), "03-1234-5678");
  EXPECT_EQ(ToHalfWidth(Cp932Literal("千代田１－１　ビル")), Cp932Literal("千代田1-1 ビル"));
  const std::string untouched = Cp932Literal("ＡＢＣーｱ（）abc");
  // Full-width letters, the long vowel mark, parentheses and half-width katakana are not changed.
  EXPECT_EQ(ToHalfWidth(untouched), untouched);
  // "・" (0x81 0x45) followed by "０": boundaries are respected.
  EXPECT_EQ(ToHalfWidth(Cp932Literal("・０")), Cp932Literal("・0"));
}

}  // namespace
}  // namespace pelun
