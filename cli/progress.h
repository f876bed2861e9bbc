// What pelun-cli shows on stderr while a job runs: one progress line that is
// redrawn in place on a terminal, plain line-per-area messages otherwise, and
// nothing when quiet.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/display_width.h"
#include "cli/live_line.h"

namespace pelun::cli {

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(std::chrono::seconds s);

// Where the job stands, for the progress line.
struct ProgressState {
  int area = 0;           // 1-based number of the area being processed, 0 before the first
  int areaCount = 0;
  std::string areaName;   // UTF-8
  int done = 0;           // businesses handled in this area
  int total = 0;          // businesses listed in this area; 0 while its listing is not read
  std::chrono::seconds elapsed{0};
  long doneBefore = 0;    // businesses of the areas before this one

  // Whether every area's number of businesses is known: this is the last
  // area and its listing has been read. Until then the job's size is not.
  bool SizeKnown() const { return area > 0 && area >= areaCount && total > 0; }
};

// The share of the job's businesses handled (0..1); nothing while the job's
// size is not known.
std::optional<double> JobShare(const ProgressState& s);
// The share of this area's businesses handled (0..1).
double AreaShare(const ProgressState& s);

// The time left, from the businesses handled so far and those still to come;
// nothing while the job's size is not known or too little has been done.
std::optional<std::chrono::seconds> EstimateRemaining(const ProgressState& s);

// The terminal line (no line break): area, n/N, a bar, elapsed and left.
// While later areas' sizes are not known the bar and its percentage are
// this area's ("この地域 25%") and the time left is "不明". Pieces are left
// out when the line would not fit `width` columns.
std::string FormatProgressLine(const ProgressState& s, int width);

class ProgressReporter {
 public:
  enum class Mode { Terminal, Plain, Quiet };
  // `areaNames`: the display names (UTF-8) of the job's areas, in order.
  ProgressReporter(Mode mode, std::FILE* out, std::vector<std::string> areaNames);

  Mode mode() const { return mode_; }
  // Host calls (job's thread).
  void StepProgress();
  void ShowStatus(const std::string& areaNameUtf8, int done, int total);
  // Redraws the terminal line (elapsed time moves on); main thread.
  void Tick();
  // A message between progress lines (the terminal line is cleared first and
  // drawn again afterwards). Shown in every mode but Quiet.
  void Note(const std::string& utf8Line);
  // The job has ended: the last area's line, then the terminal line is left.
  void Finish();
  std::chrono::seconds Elapsed() const;

 private:
  void DrawLocked();
  void ClearLocked();
  void EndAreaLocked();
  int TerminalWidth() const;

  Mode mode_;
  std::FILE* out_;
  LiveLine line_;
  std::vector<std::string> areaNames_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  ProgressState state_;
  bool finished_ = false;
};

}  // namespace pelun::cli
