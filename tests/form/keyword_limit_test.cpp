// The keyword cut at whole characters, up to 50 bytes of code page 932.
#include "form/keyword_limit.h"

#include <gtest/gtest.h>

#include "base/utf16.h"

namespace pelun {
namespace {

std::u16string Repeat(std::u16string_view s, int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Lengths are bytes of code page 932: 'あ' is two and 'a' one, so 3; a character the code page
// cannot hold counts as its one-byte "?". The string_view overload takes UTF-8 text and also
// counts code page 932 bytes.
TEST(KeywordLimit, LengthInCodePage932) {
  EXPECT_EQ(Cp932Length(std::u16string_view(u"あa")), 3u);
  EXPECT_EQ(Cp932Length(std::u16string_view(u"ｱ")), 1u);  // half-width katakana: one byte
  EXPECT_EQ(Cp932Length(std::u16string_view(u"😀")), 1u);  // cannot be held: its "?"
  EXPECT_EQ(Cp932Length(std::string_view("介護")), 4u);
}

// Of the inserted characters only the leading whole ones that fit in 50 bytes are kept, and the
// caret moves back by what was dropped. In "in the middle", 40 bytes plus six two-byte characters
// make 52, so five are kept and the caret goes from 16 to 15.
TEST(KeywordLimit, InsertionsKeepTheirFirstWholeCharactersThatFit) {
  const std::u16string a = u"a";
  const struct {
    const char* name;
    std::u16string before;
    std::u16string after;  // the field's text after the edit
    int caret;             // after the edit
    std::u16string kept;
    int keptCaret;
  } cases[] = {
      {"fits", u"abc", u"abあc", 3, u"abあc", 3},
      {"a two-byte character at 49 bytes", Repeat(a, 49), Repeat(a, 49) + u"あ", 50, Repeat(a, 49), 49},
      {"a one-byte character at 49 bytes", Repeat(a, 49), Repeat(a, 49) + u"b", 50, Repeat(a, 49) + u"b", 50},
      {"the 26th full-width character", Repeat(u"あ", 25), Repeat(u"あ", 26), 26, Repeat(u"あ", 25), 25},
      {"in the middle", Repeat(a, 40), Repeat(a, 10) + u"あいうえおか" + Repeat(a, 30), 16,
       Repeat(a, 10) + u"あいうえお" + Repeat(a, 30), 15},
      {"stops at the first character that does not fit", Repeat(a, 49), Repeat(a, 49) + u"あb", 51, Repeat(a, 49), 49},
      {"a surrogate pair stays whole", Repeat(a, 49), Repeat(a, 49) + u"😀😀", 53, Repeat(a, 49) + u"😀", 51},
      {"a selection replaced by too much", Repeat(a, 50), Repeat(u"x", 60), 60, Repeat(u"x", 50), 50},
      {"into an empty field", u"", Repeat(u"介", 30), 30, Repeat(u"介", 25), 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int caret = c.caret;
    // Compared as UTF-8 so a failing case prints readable text.
    EXPECT_EQ(Utf16ToUtf8(FitKeyword(c.before, c.after, caret)), Utf16ToUtf8(c.kept));
    EXPECT_EQ(caret, c.keptCaret);
  }
}

}  // namespace
}  // namespace pelun
