#include "engine/page.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/temp_dir.h"
#include "web/text.h"

namespace pelun {
namespace {

TEST(PageText, SplitsLikeSplitPageLines) {
  const std::string cases[] = {"",        "a",          "a\r\nb\rc\nd", "a\r\n\r\nb", "a\n",
                               "\n",      "\r\r\n",    "a\rb\r",       std::string("a\nb\0c\nd", 7),
                               "\r\n\r\n"};
  for (const auto& content : cases) {
    const auto views = SplitPageViews(content);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), SplitPageLines(content));
  }
}

TEST(PageText, ReadsAFileAgainAndAgain) {
  test::TempDir dir;
  PageText page;
  page.Read(dir / "missing");
  EXPECT_TRUE(page.lines().empty());
  std::string big(40000, 'x');
  test::WriteFileBytes(dir / "p", "first\r\n" + big + "\nlast");
  page.Read(dir / "p");
  ASSERT_EQ(page.lines().size(), 3u);
  EXPECT_EQ(page.lines()[1], big);
  EXPECT_EQ(page.lines()[2], "last");
  test::WriteFileBytes(dir / "p", "one");
  page.Read(dir / "p");
  EXPECT_EQ(std::vector<std::string>(page.lines().begin(), page.lines().end()), std::vector<std::string>{"one"});
  page.Clear();
  EXPECT_TRUE(page.lines().empty());
}

TEST(PageText, AsciiNeedsNoConversion) {
  std::string ascii;
  for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
  EXPECT_EQ(ToCp932(ascii), Utf8ToCp932(ascii));
  EXPECT_EQ(ToCp932("a介護"), Cp("a介護"));
  EXPECT_EQ(ToCp932("a\xE3\x81"), "");
}

TEST(PageText, ConversionEqualsTheConverterOnAnyBytes) {
  std::mt19937 rng(12345);
  // Pieces that make well-formed and malformed text alike.
  const std::vector<std::string> pieces = {
      "a", "<", ">", " ", "\t", "介護", "〒", "１", "－", "～", "〜", "−", "‖", "¥", "\\", "~", "ｱ", "€", "😀",
      "\xE3\x81", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xEF\xBF\xBF", "\xC2\xA0",
      "\xE2\x80\x94", "\xE2\x88\x92", "\xEF\xBC\x8D", "髙", "﨑", "①", "Ⅰ", "㈱", "\xF0\x9F", "\xFF"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    ASSERT_EQ(ToCp932(s), Utf8ToCp932(s)) << s;
  }
  // Every character of the Basic Multilingual Plane, alone and in company.
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string u;
    if (cp < 0x800) {
      u = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      u = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))};
    }
    ASSERT_EQ(ToCp932("x" + u + "y"), Utf8ToCp932("x" + u + "y")) << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace pelun
