// The share of the work done, as the window's bar and the taskbar show it:
// the finished areas plus this area's done/total, from the job's calls.
#include "run/progress_estimate.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelun {
namespace {

TEST(ProgressEstimate, WorkDoneCountsFinishedAreasAndThisAreasShare) {
  struct Step {
    enum { Area, Business } call;
    int done = 0, total = 0;
    double share;
  };
  // One prefecture of 40 businesses: the bar moves with its businesses
  // (stepping by areas, it was full from the first).
  ProgressTracker one;
  one.SetAreaCount(1);
  EXPECT_EQ(WorkShare(one.State()), 0.0);
  for (const Step& s : std::vector<Step>{{Step::Area, 0, 0, 0.0},
                                         {Step::Business, 1, 40, 0.025},
                                         {Step::Business, 10, 40, 0.25},
                                         {Step::Business, 40, 40, 1.0}}) {
    if (s.call == Step::Area)
      one.AreaStarted();
    else
      one.BusinessReached(s.done, s.total);
    EXPECT_DOUBLE_EQ(WorkShare(one.State()), s.share) << s.done;
  }

  // Four areas: an empty latest-updates list (0 of 0) counts as done once
  // the next area begins; areas weigh the same whatever their size.
  ProgressTracker four;
  four.SetAreaCount(4);
  for (const Step& s : std::vector<Step>{{Step::Area, 0, 0, 0.0},
                                         {Step::Business, 0, 0, 0.0},
                                         {Step::Area, 0, 0, 0.25},
                                         {Step::Business, 3, 6, 0.375},
                                         {Step::Area, 0, 0, 0.5},
                                         {Step::Business, 100, 100, 0.75},
                                         {Step::Area, 0, 0, 0.75},
                                         {Step::Business, 1, 2, 0.875}}) {
    if (s.call == Step::Area)
      four.AreaStarted();
    else
      four.BusinessReached(s.done, s.total);
    EXPECT_DOUBLE_EQ(WorkShare(four.State()), s.share) << four.State().area << " " << s.done;
  }
  // The businesses of the areas behind, for the estimate of the time left.
  EXPECT_EQ(four.State().doneBefore, 0 + 6 + 100);
}

}  // namespace
}  // namespace pelun
