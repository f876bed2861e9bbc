#include "engine/latest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "base/text.h"

namespace pelun {
namespace {

using Lines = std::vector<std::string>;

// A business line, five filler lines, then the icon line.
Lines Business(const std::string& line, const std::string& icons) {
  return {line, "<span>", "name", "</span>", "<div>", "<p>", icons};
}

std::string Link(const std::string& path) {
  return "  <a href=\"#\" class=\"listJigyosyoName\" onclick=\"location.href='" + path + "';\">";
}

Lines Concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(LatestList, LinksAndUpdateTypes) {
  const Lines page = Concat({
      {"<html>", "<ul>"},
      Business(Link("/13/index.php?action_kouhyou_detail_001_kani=true&amp;JigyosyoCd=1371000001-00&AMP;ServiceCd=110"),
               "<img src=\"/i/icon_shinki.png\"><img src=\"/i/icon_kouhyou.png\"><img src=\"/i/icon_tokushoku.png\">"),
      Business(Link("/13/b"), "<img src=\"x_kouhyou.png\"><img src=\"x_tokushoku.png\">"),
      Business(Link("/13/c"), "<img src=\"x_tokushoku.png\">"),
      Business(Link("/13/d"), "<img src=\"x_shinki.png\"><img src=\"x_shinki.png\">"),
      Business(Link("/13/e"), "<p>no icon</p>"),
      {"</ul>"},
  });
  const std::vector<LatestEntry> expected = {
      {"/13/index.php?action_kouhyou_detail_001_kani=true&JigyosyoCd=1371000001-00&ServiceCd=110",
       Cp932Literal("新規事業所、公表情報更新、事業所の特色更新")},
      {"/13/b", Cp932Literal("公表情報更新、事業所の特色更新")},
      {"/13/c", Cp932Literal("事業所の特色更新")},
      {"/13/d", Cp932Literal("新規事業所")},
      {"/13/e", ""},
  };
  EXPECT_EQ(CollectLatestEntries(page), expected);
}

TEST(LatestList, WhichLinesAreBusinessLines) {
  const std::string icons = "x_shinki.png";
  const struct {
    std::string line;
    bool entry;
  } cases[] = {
      {Link("/a"), true},
      {"\t<a class='listJigyosyoName'", true},  // everything after the first apostrophe
      {"<A class=\"listJigyosyoName\" href='/a'>", false},
      {"<a class=\"listJigyosyoNam\" href='/a'>", false},
      {"x<a class=\"listJigyosyoName\" href='/a'>", false},
      {"<a class=\"listJigyosyoName\" href=\"/a\">", false},  // no apostrophe: no link
      {"<a class=\"listJigyosyoName\" href='", false},        // an empty link
  };
  for (const auto& tc : cases) {
    const auto entries = CollectLatestEntries(Business(tc.line, icons));
    EXPECT_EQ(entries.size(), tc.entry ? 1u : 0u) << tc.line;
  }
  EXPECT_EQ(CollectLatestEntries(Business("<a class='listJigyosyoName'", icons)).front().link, "listJigyosyoName'");
}

TEST(LatestList, LinkEndsAreCleanedAndCommasSplit) {
  // Text after the closing sequence stays part of the link.
  EXPECT_EQ(CollectLatestEntries(Business("<a class=\"listJigyosyoName\" href='/13/x';\">Name</a>", "")).front().link,
            "/13/xName</a>");
  // Case does not matter for the closing sequence either (it has no letters)
  // nor for "&amp;"; other references stay.
  EXPECT_EQ(CollectLatestEntries(Business(Link("/a?x=1&Amp;y=2&lt;"), "")).front().link, "/a?x=1&y=2&lt;");
  // A comma in the link: the rest joins the update type.
  const auto entries = CollectLatestEntries(Business(Link("/a?x=1,2"), "x_kouhyou.png"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].link, "/a?x=1");
  EXPECT_EQ(entries[0].updateType, "2," + Cp932Literal("公表情報更新"));
  // Japanese text in the link is converted to code page 932.
  EXPECT_EQ(CollectLatestEntries(Business(Link("/a?n=甲"), "")).front().link, Cp932Literal("/a?n=甲"));
}

TEST(LatestList, IconLineMustExist) {
  Lines page = Business(Link("/a"), "x_shinki.png");
  page.pop_back();  // only five lines below the business line
  EXPECT_TRUE(CollectLatestEntries(page).empty());
  EXPECT_TRUE(CollectLatestEntries(Lines{}).empty());
}

// The time above the table, as the real page writes it; the last time
// before "時点" on its line; nothing read from a line without it.
TEST(LatestList, TheTimeTheListStandsAt) {
  const struct {
    std::vector<std::string_view> lines;
    std::optional<std::string> time;  // as LatestTimeText gives it
  } cases[] = {
      {{"<p>１週間以内に更新された事業所です。（2021年12月02日 00時40分&nbsp;時点のデータです。）</p>"},
       "2021/12/02 00:40"},
      {{"<div>", "（2024年2月29日 9時05分 時点のデータです。）"}, "2024/02/29 09:05"},
      {{"2020年01月01日 00時00分 から", "（2021年12月02日 23時59分時点）"}, "2021/12/02 23:59"},
      {{"（2021年12月02日 00時40分のデータです。）"}, std::nullopt},  // no 時点
      {{"（2021年13月02日 00時40分 時点）"}, std::nullopt},           // no such month
      {{"（時点のデータです。）"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto minutes = LatestListTime(c.lines);
    ASSERT_EQ(minutes.has_value(), c.time.has_value()) << (c.lines.empty() ? "" : c.lines.back());
    if (!minutes) continue;
    EXPECT_EQ(LatestTimeText(*minutes), *c.time);
    EXPECT_EQ(LatestTimeOfText(*c.time), minutes);
  }
  // Seven days and a minute apart, across a month's end.
  EXPECT_EQ(*LatestTimeOfText("2021/12/02 00:41") - *LatestTimeOfText("2021/11/25 00:40"), 7 * 24 * 60 + 1);
  EXPECT_FALSE(LatestTimeOfText("2021/12/02"));
  EXPECT_FALSE(LatestTimeOfText("2021/12/02 00:40 x"));
}

}  // namespace
}  // namespace pelun
