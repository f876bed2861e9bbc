/*
 * Checks that PageText splits a page into lines, dropping the CR before an LF and every NUL byte,
 * that each Assign replaces the lines before it, and that Clear empties them.
 */
#include "transport/page.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace pelun {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const PageText& page) { return Lines(page.lines().begin(), page.lines().end()); }

TEST(PageText, TakesPageAfterPage) {
  PageText page;
  EXPECT_TRUE(page.lines().empty());
  const std::string big(40000, 'x');
  page.Assign("first\r\n" + big + "\nlast");
  ASSERT_EQ(page.lines().size(), 3u);
  EXPECT_EQ(page.lines()[1], big);
  EXPECT_EQ(page.lines()[2], "last");
  page.Assign("one");
  EXPECT_EQ(LinesOf(page), Lines{"one"});
  page.Clear();
  EXPECT_TRUE(page.lines().empty());
}

TEST(PageText, NulBytesAreDroppedWhereverTheyStand) {
  using namespace std::string_literals;
  PageText page;
  // The s suffix keeps the embedded NULs in the string; a plain literal would end at the first
  // one.
  page.Assign("<head>\0</head>\n<td>\0\0a</td>\r\n\0"s);
  EXPECT_EQ(LinesOf(page), (Lines{"<head></head>", "<td>a</td>"}));
  EXPECT_EQ(LinesOf(page), SplitPageLines("<head>\0</head>\n<td>\0\0a</td>\r\n\0"s));
}

}  // namespace
}  // namespace pelun
