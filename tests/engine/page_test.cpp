/*
 * Checks that one PageText reused for several files always holds only the last file's lines, with
 * CRLF, LF and a 40000-byte line all split correctly and a missing file giving no lines.
 */
#include "engine/page.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "web/text.h"

namespace pelun {
namespace {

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
  // Reading a shorter file leaves none of the earlier three lines behind.
  EXPECT_EQ(std::vector<std::string>(page.lines().begin(), page.lines().end()), std::vector<std::string>{"one"});
  page.Clear();
  EXPECT_TRUE(page.lines().empty());
}

}  // namespace
}  // namespace pelun
