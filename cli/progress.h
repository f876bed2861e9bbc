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

namespace pelun::cli {

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(std::chrono::seconds s);

// Where the job stands, for the progress line.
struct ProgressState {
  int area = 0;           // 1-based number of the area being processed, 0 before the first
  int areaCount = 0;
  std::string areaName;   // UTF-8
  int done = 0;           // businesses handled in this area
  int total = 0;          // businesses listed in this area
  std::chrono::seconds elapsed{0};
};

// The time left, from the share of the work done so far (areas done, plus the
// part of the current area); nothing while too little is known.
std::optional<std::chrono::seconds> EstimateRemaining(const ProgressState& s);

// The terminal line (no line break): area, n/N, a bar, elapsed and left.
// Pieces are left out when the line would not fit `width` columns.
std::string FormatProgressLine(const ProgressState& s, int width);

// Display width of UTF-8 text on a terminal (East Asian characters count 2).
int DisplayWidth(const std::string& utf8);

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
  std::vector<std::string> areaNames_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  ProgressState state_;
  bool lineShown_ = false;
  bool finished_ = false;
};

}  // namespace pelun::cli
