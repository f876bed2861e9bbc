/*
 * Tests ParseCityPage, which turns a map page's lines into CityRows for one area. The list starts
 * after the first line that, trimmed, begins with the serviceGroupCdArray declaration, and ends at
 * the next line that begins with var. The code is read from two bytes after the first colon up to
 * an apostrophe; the name is read after the first e':' up to an apostrophe. Kept rows are numbered
 * from 1. Fixed cases pin each of these rules. A seeded random test builds pages from the
 * fragments the parser looks for and checks only the invariants.
 */
#include "areas/city_page.h"

#include <gtest/gtest.h>

#include <random>

#include "base/text.h"

namespace pelun {
namespace {

using Lines = std::vector<std::string>;

// (code, name) pairs of the rows.
std::vector<std::pair<std::string, std::string>> Cities(const std::vector<CityRow>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows) out.emplace_back(row.cityId, row.cityName);
  return out;
}
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseCityPage, ReadsCityLinesBetweenOpeningLineAndNextVar) {
  const Lines page = {
      "<html><script>",
      "{'x':'99999','name':'before the list'}",
      "  serviceGroupCdArray = [ // does not start with var",
      "var other = 1;",
      "\tvar serviceGroupCdArray = [",
      "  {'x':'13101','name':'千代田区'},",
      "{'x':'13102','name':'中央区'},\r",
      "];",
      "{'x':'13103','name':'港区'}",
      "  var next = [];",
      "{'x':'13104','name':'新宿区'}",
      "var serviceGroupCdArray = [",
      "{'x':'13105','name':'文京区'}",
  };
  const auto rows = ParseCityPage(page, 13);
  // Only the first opening line counts. "];" does not end the list, "  var next" does, and the
  // later repeat of the opening line does not start a second list.
  EXPECT_EQ(Cities(rows), (Pairs{{"13101", "千代田区"}, {"13102", "中央区"}, {"13103", "港区"}}));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].areaId, 13);
    EXPECT_EQ(rows[i].sort, static_cast<int>(i) + 1);
  }
  // Names come out in UTF-8.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].cityName, "千代田区");
}

TEST(ParseCityPage, LineByLineRules) {
  const std::string open = "var serviceGroupCdArray = [";
  struct Case {
    const char* what;
    Lines lines;
    Pairs expected;
  } cases[] = {
      {"no opening line", {"{'x':'01101','name':'中央区'}"}, {}},
      {"empty page", {}, {}},
      {"opening line only", {open}, {}},
      {"the first e':' ends the key code", {open, "{'code':'01101','name':'中央区'}"}, {{"01101", "01101"}}},
      {"code found but no name: no row, next city keeps the position",
       {open, "{'x':'01101'}", "{'x':'01102','nam':'北区'}", "{'x':'01103','name':'東区'}"},
       {{"01103", "東区"}}},
      {"no colon, or nothing quoted after it: no code, no row",
       {open, "{}", "'name':'x", "{'x'}", "{'x':'','name':'空'}", "{'x':'01101','name':'中央区'}"},
       {{"01101", "中央区"}}},
      {"name without closing apostrophe", {open, "{'x':'01101','name':'中央区}"}, {}},
      {"empty name still makes a row", {open, "{'x':'01101','name':''}"}, {{"01101", ""}}},
      {"blank and control bytes around a line",
       {open, " \t{'x':'01101','name':'中央区'}\x01\r"},
       {{"01101", "中央区"}}},
      {"a line that is not UTF-8 gives nothing",
       {open, "{'x':'01101','name':'\xE4\xB8'}", "{'x':'01102','name':'北区'}"},
       {{"01102", "北区"}}},
      {"a trimmed var ends the list", {open, "  var  ", "{'x':'01101','name':'中央区'}"}, {}},
      {"any line starting with var ends the list",
       {open, "{'x':'01101','name':'中央区'}", "varies {'x':'01102','name':'北区'}"},
       {{"01101", "中央区"}}},
      // The code starts two bytes after the colon, so a two-byte character
      // there is cut in half; its trail byte then reads as a lead byte and
      // takes the apostrophe with it, and the broken character comes out as
      // U+FFFD. Harmless: codes are bound, not spliced.
      {"a two-byte character after the colon",
       {open, "{'x':中'01101','name':'A'}"},
       {{"\xEF\xBF\xBD"
         "01101",
         "A"}}},
      {"a number after the colon is cut two bytes in", {open, "{'x':55,'name':'a'}"}, {{"5,", "a"}}},
  };
  for (const auto& c : cases) {
    // Every case uses area 1. Sort must run 1..n over the rows kept, however many lines were
    // skipped between them.
    const auto rows = ParseCityPage(c.lines, 1);
    EXPECT_EQ(Cities(rows), c.expected) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].sort, static_cast<int>(i) + 1) << c.what;
  }
}

TEST(ParseCityPage, TextCodePage932CannotHoldBecomesQuestionMark) {
  // An opening line without " = [" still opens the list.
  const auto rows = ParseCityPage({"var serviceGroupCdArray", "{'x':'01101','name':'𠮷野町'}"}, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cityName, "?野町");
}

// Random pages built from the fragments the parser looks for: it never
// crashes, and whatever it returns keeps the table's invariants.
TEST(ParseCityPage, RandomPagesKeepInvariants) {
  // Besides the markers, the fragments hold lone and partial multibyte bytes and half-width text,
  // to exercise the name conversion.
  const std::vector<std::string> fragments = {"var",      " var",  "serviceGroupCdArray",
                                              "{",        "}",     "'",
                                              ":",        "e':'",  "'x':'",
                                              "'name':'", "01101", "中央区",
                                              "\xE4",     "\xB8",  "\x82\xA0",
                                              " ",        "\t",    "\r",
                                              ",",        "code",  "",
                                              "ﾃｽﾄ"};
  // A fixed seed gives the same 3000 pages on every run, so a failing round can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    Lines page;
    const int lineCount = static_cast<int>(random() % 12);
    for (int l = 0; l < lineCount; ++l) {
      std::string line;
      const int parts = static_cast<int>(random() % 10);
      for (int p = 0; p < parts; ++p) line += fragments[random() % fragments.size()];
      page.push_back(line);
    }
    const auto rows = ParseCityPage(page, 5);
    // Each row comes from one line, so there are never more rows than lines.
    ASSERT_LE(rows.size(), page.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].sort, static_cast<int>(i) + 1);
      ASSERT_EQ(rows[i].areaId, 5);
      ASSERT_FALSE(rows[i].cityId.empty());
      // A name ends at its first apostrophe, so no name can contain one.
      ASSERT_EQ(rows[i].cityName.find('\''), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pelun
