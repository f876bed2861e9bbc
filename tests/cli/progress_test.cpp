// The progress line: its pieces, the share of the job and the time left,
// counted in businesses; and the reporter that adds up the areas.
#include "cli/live_line.h"
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pelun::cli {
namespace {

using std::chrono::seconds;

TEST(CliProgress, Durations) {
  EXPECT_EQ(FormatDuration(seconds(7)), "0:07");
  EXPECT_EQ(FormatDuration(seconds(754)), "12:34");
  EXPECT_EQ(FormatDuration(seconds(3723)), "1:02:03");
  EXPECT_EQ(DisplayWidth("ab東京ｴﾘｱ"), 2 + 4 + 3);
}

// The share and the time left count businesses; while a later area's size is
// not known, the time left is guessed from the businesses per area seen so
// far and marked as rough.
TEST(CliProgress, ShareAndTimeLeftCountBusinesses) {
  struct Case {
    ProgressState state;
    std::optional<TimeLeft> left;
    std::string line;
  };
  const std::vector<Case> cases = {
      // Two areas, the second under way: 6 + 18 of 6 + 120 businesses in 8 s.
      // (Counting areas would have said 57 %, and 6 s left.)
      {{2, 2, "東京都", 18, 120, seconds(8), 6},
       TimeLeft{seconds(34)},
       "[2/2 東京都] 18/120件 [###-----------------] 19% 経過 0:08 残り 約0:34"},
      // One area: known as soon as its listing is read.
      {{1, 1, "北海道", 30, 120, seconds(60), 0},
       TimeLeft{seconds(180)},
       "[1/1 北海道] 30/120件 [#####---------------] 25% 経過 1:00 残り 約3:00"},
      // Areas still to come: this area's share, and a rough time left from
      // 85 businesses per area (50 and 120): 80 of about 340 in 60 s.
      {{2, 4, "東京都", 30, 120, seconds(60), 50},
       TimeLeft{seconds(195), true},
       "[2/4 東京都] 30/120件 [#####---------------] この地域 25% 経過 1:00 残り 約3:15（概算）"},
      // The last area before its listing is read: 200 of about 300.
      {{3, 3, "大阪府", 0, 0, seconds(60), 200},
       TimeLeft{seconds(30), true},
       "[3/3 大阪府] 0/0件 [--------------------] この地域 0% 経過 1:00 残り 約0:30（概算）"},
      // The first of several areas before its listing is read: no area's
      // size is known yet.
      {{1, 3, "北海道", 0, 0, seconds(60), 0},
       std::nullopt,
       "[1/3 北海道] 0/0件 [--------------------] この地域 0% 経過 1:00 残り 不明"},
      // Too little done, or too soon, for an estimate.
      {{1, 1, "北海道", 0, 120, seconds(60), 0},
       std::nullopt,
       "[1/1 北海道] 0/120件 [--------------------] 0% 経過 1:00 残り --:--"},
      {{1, 1, "北海道", 60, 120, seconds(1), 0},
       std::nullopt,
       "[1/1 北海道] 60/120件 [##########----------] 50% 経過 0:01 残り --:--"},
      // The end.
      {{4, 4, "沖縄県", 120, 120, seconds(1), 300},
       TimeLeft{seconds(0)},
       "[4/4 沖縄県] 120/120件 [####################] 100% 経過 0:01 残り 約0:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EstimateRemaining(c.state), c.left) << c.line;
    EXPECT_EQ(FormatProgressLine(c.state, 200), c.line);
  }
}

TEST(CliProgress, NarrowTerminalsLoseTheBarThenTheTimes) {
  const ProgressState s{2, 4, "東京都", 30, 120, seconds(60), 50};
  EXPECT_EQ(FormatProgressLine(s, 25), "[2/4 東京都] 30/120件");
  EXPECT_EQ(FormatProgressLine(s, 5), "30/120件");
  // A line as wide as the terminal would wrap there: it needs one column more.
  const std::vector<std::string> forms = {
      "[2/4 東京都] 30/120件 [#####---------------] この地域 25% 経過 1:00 残り 約3:15（概算）",
      "[2/4 東京都] 30/120件 経過 1:00 残り 約3:15（概算）", "[2/4 東京都] 30/120件", "30/120件"};
  for (std::size_t i = 0; i + 1 < forms.size(); ++i) {
    const int width = DisplayWidth(forms[i]);
    EXPECT_EQ(FormatProgressLine(s, width + 1), forms[i]);
    EXPECT_EQ(FormatProgressLine(s, width), forms[i + 1]);
  }
}

// The reporter adds the businesses of the areas behind it: after 6 of 6 in
// the first area, 18 of 120 in the second is 24 of 126. An area that ended
// early (its listing cut short at 3 of 6) counts with its total all the same.
TEST(CliProgress, ReporterCountsTheBusinessesOfEarlierAreas) {
  struct Case {
    int firstDone;
    std::string firstLine;
  } cases[] = {
      {6, "[1/2 北海道] 6/6件 [####################] この地域 100% "},
      {3, "[1/2 北海道] 3/6件 [##########----------] この地域 50% "},
  };
  for (const Case& c : cases) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(out);
    ProgressReporter reporter(ProgressReporter::Mode::Terminal, out.get(), {"北海道", "東京都"});
    reporter.StepProgress();
    reporter.ShowStatus("北海道", c.firstDone, 6);
    const long firstAreaEnd = std::ftell(out.get());
    reporter.StepProgress();
    reporter.ShowStatus("東京都", 18, 120);
    reporter.Finish();
    std::string text(static_cast<std::size_t>(std::ftell(out.get())), '\0');
    std::rewind(out.get());
    text.resize(std::fread(text.data(), 1, text.size(), out.get()));
    EXPECT_NE(text.find(c.firstLine), std::string::npos) << text;
    EXPECT_NE(text.find("[2/2 東京都] 18/120件 [###-----------------] 19% ", static_cast<std::size_t>(firstAreaEnd)),
              std::string::npos)
        << text;
  }
}

// The live line drawn again in place: with escape sequences where the
// terminal takes them; else a carriage return, and blanks over the columns a
// longer line before left (an East Asian character is two).
TEST(CliProgress, TheLiveLineIsRedrawnWithEscapesOrACarriageReturn) {
  struct Case {
    std::string line;
    int shownWidth;
    bool escapes;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"[1/2 北海道] 3/6件", 40, true, "\r\x1b[K[1/2 北海道] 3/6件"},
      {"[1/2 北海道] 3/6件", 0, false, "\r[1/2 北海道] 3/6件"},
      {"[1/2 北海道] 3/6件", 18, false, "\r[1/2 北海道] 3/6件"},
      {"[1/2 北海道] 3/6件", 21, false, "\r[1/2 北海道] 3/6件   \r[1/2 北海道] 3/6件"},
      {"", 5, false, "\r     \r"},
      {"", 5, true, "\r\x1b[K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " after " + std::to_string(c.shownWidth) + (c.escapes ? " with escapes" : ""));
    EXPECT_EQ(LiveLine::Redraw(c.line, c.shownWidth, c.escapes), c.written);
  }
}

}  // namespace
}  // namespace pelun::cli
