// How far a run has come and how long it may take still, counted in
// businesses: the same estimate for every front end.
//
// The job tells its front end when an area begins and, per business, `done`
// of `total` in that area (JobHost). ProgressTracker adds these up; the
// functions below turn the state into shares and a time left.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pelun {

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(std::chrono::seconds s);

// Where the job stands.
struct ProgressState {
  int area = 0;  // 1-based number of the area being processed, 0 before the first
  int areaCount = 0;
  std::string areaName;  // UTF-8 (for the front end's line; the estimate does not use it)
  int done = 0;          // businesses handled in this area
  int total = 0;         // businesses listed in this area; 0 while its listing is not read
  std::chrono::seconds elapsed{0};
  long doneBefore = 0;  // businesses of the areas before this one

  // Whether every area's number of businesses is known: this is the last
  // area and its listing has been read. Until then the job's size is not.
  bool SizeKnown() const { return area > 0 && area >= areaCount && total > 0; }
};

// The share of this area's businesses handled (0..1).
double AreaShare(const ProgressState& s);
// The share of the job's businesses handled (0..1); nothing while the job's
// size is not known.
std::optional<double> JobShare(const ProgressState& s);
// The share of the work done (0..1): the finished areas, plus this area's
// done/total, over the number of areas. Known from the first area on.
double WorkShare(const ProgressState& s);

struct TimeLeft {
  std::chrono::seconds time{0};
  // Later areas' sizes are guessed from the businesses per area seen so far.
  bool rough = false;
  bool operator==(const TimeLeft&) const = default;
};

// The time left, from the businesses handled so far and those still to come
// (rough while later areas' sizes are guessed); nothing while no area's size
// is known or too little has been done.
std::optional<TimeLeft> EstimateRemaining(const ProgressState& s);

// Adds up what the job tells: the areas begun and the businesses of the
// areas behind. Not thread-safe: one thread at a time.
class ProgressTracker {
 public:
  void SetAreaCount(int areaCount);
  // One area begins: the area behind counts with all its businesses.
  void AreaStarted();
  void BusinessReached(int done, int total);
  ProgressState& State() { return state_; }
  const ProgressState& State() const { return state_; }

 private:
  ProgressState state_;
};

}  // namespace pelun
