/*
 * Turns a ProgressState into shares of the work and a time left; ProgressTracker builds that state
 * from the job's area starts and per-business counts. EstimateRemaining uses the exact job share
 * once every area's size is known, else a rough share that sizes later areas by the businesses per
 * area seen so far.
 */
#include "run/progress_estimate.h"

#include <algorithm>
#include <cstdio>

namespace pelun {

std::string FormatDuration(std::chrono::seconds s) {
  // A negative duration prints as 0:00; 3723 seconds gives "1:02:03".
  long total = std::max<long>(0, static_cast<long>(s.count()));
  const long h = total / 3600, m = (total / 60) % 60, sec = total % 60;
  char buf[32];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", h, m, sec);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", m, sec);
  return buf;
}

double AreaShare(const ProgressState& s) {
  if (s.area <= 0 || s.total <= 0) return 0.0;
  return std::clamp(static_cast<double>(s.done) / s.total, 0.0, 1.0);
}

std::optional<double> JobShare(const ProgressState& s) {
  if (!s.SizeKnown()) return std::nullopt;
  const double all = static_cast<double>(s.doneBefore) + s.total;
  return std::clamp((static_cast<double>(s.doneBefore) + s.done) / all, 0.0, 1.0);
}

double WorkShare(const ProgressState& s) {
  if (s.area <= 0 || s.areaCount <= 0) return 0.0;
  // Area 3 of 4, half done: (2 + 0.5) / 4 = 0.625.
  return std::clamp((s.area - 1 + AreaShare(s)) / s.areaCount, 0.0, 1.0);
}

namespace {

// The share of the job's businesses handled, the areas still to come taken
// at the businesses per area seen so far; nothing before any were seen.
std::optional<double> RoughJobShare(const ProgressState& s) {
  if (s.area <= 0) return std::nullopt;
  // With area 3 of 5, doneBefore 200 and the listing unread (total 0): 2 areas seen, 100 per area,
  // all = 200 + 100 + 100 × 2 = 500.
  const int seenAreas = s.area - 1 + (s.total > 0 ? 1 : 0);
  const double seenBusinesses = static_cast<double>(s.doneBefore) + std::max(s.total, 0);
  if (seenAreas <= 0 || seenBusinesses <= 0) return std::nullopt;
  const double perArea = seenBusinesses / seenAreas;
  const double all = static_cast<double>(s.doneBefore) + (s.total > 0 ? s.total : perArea) +
                     perArea * std::max(s.areaCount - s.area, 0);
  return std::clamp((static_cast<double>(s.doneBefore) + s.done) / all, 0.0, 1.0);
}

}  // namespace

std::optional<TimeLeft> EstimateRemaining(const ProgressState& s) {
  const auto known = JobShare(s);
  const auto share = known ? known : RoughJobShare(s);
  if (!share) return std::nullopt;
  const bool rough = !known;
  if (*share >= 1.0) return TimeLeft{std::chrono::seconds(0), rough};
  // Below half a percent or two seconds the ratio is too noisy to extrapolate.
  if (*share < 0.005 || s.elapsed.count() < 2) return std::nullopt;
  // 60 seconds elapsed at a share of 0.25 leaves 60 × 0.75 / 0.25 = 180 seconds, rounded to the
  // nearest second.
  const double left = static_cast<double>(s.elapsed.count()) * (1.0 - *share) / *share;
  return TimeLeft{std::chrono::seconds(static_cast<long>(left + 0.5)), rough};
}

void ProgressTracker::SetAreaCount(int areaCount) {
  state_ = ProgressState();
  state_.areaCount = areaCount;
}

void ProgressTracker::AreaStarted() {
  // The area behind counts with at least its listed total even if `done` lagged; before the first
  // area there is none to add.
  if (state_.area > 0) state_.doneBefore += std::max(state_.done, state_.total);
  ++state_.area;
  state_.done = 0;
  state_.total = 0;
}

void ProgressTracker::BusinessReached(int done, int total) {
  state_.done = done;
  state_.total = total;
}

}  // namespace pelun
