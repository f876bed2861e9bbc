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
#include "run/progress_estimate.h"

namespace pelun::cli {

// The terminal line (no line break): area, n/N, a bar, elapsed and left.
// While later areas' sizes are not known the bar and its percentage are
// this area's ("この地域 25%") and the time left is a rough estimate from
// the businesses per area seen so far ("約3:15（概算）"), "不明" before any.
// Pieces are left out when the line would not fit `width` columns.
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
  ProgressTracker tracker_;
  ProgressState& state_ = tracker_.State();
  bool finished_ = false;
};

}  // namespace pelun::cli
