/*
 * Builds and prints the progress of a run over several areas, in one of three modes. Terminal
 * keeps a single line on screen through line_ and redraws it on each step, status and tick; Plain
 * prints a line when an area starts and another when it ends; Quiet prints nothing. Every public
 * method takes mutex_, and the helpers named Locked assume it is held. Finish is meant to come
 * last: it sets finished_, after which nothing more is drawn.
 */
#include "cli/progress.h"

#include <algorithm>

#include "cli/console.h"

namespace pelun::cli {

std::string FormatProgressLine(const ProgressState& s, int width) {
  std::string area = "[";
  area.append(std::to_string(s.area)).append("/").append(std::to_string(s.areaCount));
  area.append(" ").append(s.areaName).append("]");
  std::string count = std::to_string(s.done);
  count.append("/").append(std::to_string(s.total)).append("件");
  const auto jobShare = JobShare(s);
  // Uses the share of the whole job when JobShare has one, otherwise the share of the current
  // area; for example, 0.5 fills 10 of the 20 cells.
  const double share = jobShare.value_or(AreaShare(s));
  constexpr int kBar = 20;
  const int filled = static_cast<int>(share * kBar + 1e-9);
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#').append(static_cast<std::size_t>(kBar - filled), '-');
  // The label marks a bar that measures only this area, not the whole job.
  bar.append(jobShare ? "] " : "] この地域 ");
  bar.append(std::to_string(static_cast<int>(share * 100 + 1e-9))).append("%");
  std::string left = jobShare ? "--:--" : "不明";
  if (const auto estimate = EstimateRemaining(s))
    left = "約" + FormatDuration(estimate->time) + (estimate->rough ? "（概算）" : "");
  const std::string times = "経過 " + FormatDuration(s.elapsed) + " 残り " + left;

  // Drop the least useful pieces first when the terminal is narrow.
  std::vector<std::vector<std::string>> choices = {
      {area, count, bar, times}, {area, count, times}, {area, count}, {count}};
  for (const auto& pieces : choices) {
    std::string line;
    for (const auto& p : pieces) line += (line.empty() ? "" : " ") + p;
    // The comparison is strict, so a line never fills the last column; the last choice, the count
    // alone, is returned even when it is too wide.
    if (DisplayWidth(line) < width || &pieces == &choices.back()) return line;
  }
  return count;
}

ProgressReporter::ProgressReporter(Mode mode, std::FILE* out, std::vector<std::string> areaNames)
    : mode_(mode),
      out_(out),
      line_(out, TakesEscapes(out)),
      areaNames_(std::move(areaNames)),
      start_(std::chrono::steady_clock::now()) {
  tracker_.SetAreaCount(static_cast<int>(areaNames_.size()));
}

std::chrono::seconds ProgressReporter::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
}

int ProgressReporter::TerminalWidth() const {
  const int columns = TerminalColumns(out_);
  // Falls back to 80 columns when the width is unknown.
  return columns > 0 ? columns : 80;
}

void ProgressReporter::ClearLocked() {
  if (mode_ == Mode::Terminal) line_.Clear();
}

void ProgressReporter::DrawLocked() {
  // Nothing is drawn before the first area starts or once Finish has run.
  if (mode_ != Mode::Terminal || state_.area == 0 || finished_) return;
  state_.elapsed = Elapsed();
  line_.Show(FormatProgressLine(state_, TerminalWidth()));
}

void ProgressReporter::EndAreaLocked() {
  if (mode_ != Mode::Plain || state_.area == 0) return;
  Print(out_, "[%d/%d] %s %d件 (経過 %s)\n", state_.area, state_.areaCount, state_.areaName.c_str(), state_.done,
        FormatDuration(Elapsed()).c_str());
  std::fflush(out_);
}

void ProgressReporter::StepProgress() {
  std::lock_guard lock(mutex_);
  // Closes the previous area first, so its Plain summary prints before the new area's start line.
  EndAreaLocked();
  tracker_.AreaStarted();
  // Areas count from 1, so area n takes areaNames_[n-1]; an area past the list keeps the name it
  // had.
  if (state_.area - 1 < static_cast<int>(areaNames_.size()))
    state_.areaName = areaNames_[static_cast<std::size_t>(state_.area - 1)];
  if (mode_ == Mode::Plain) {
    Print(out_, "[%d/%d] %s 取得開始\n", state_.area, state_.areaCount, state_.areaName.c_str());
    std::fflush(out_);
  }
  DrawLocked();
}

void ProgressReporter::ShowStatus(const std::string& areaNameUtf8, int done, int total) {
  std::lock_guard lock(mutex_);
  // An empty name keeps the current one.
  if (!areaNameUtf8.empty()) state_.areaName = areaNameUtf8;
  tracker_.BusinessReached(done, total);
  DrawLocked();
}

void ProgressReporter::Tick() {
  std::lock_guard lock(mutex_);
  DrawLocked();
}

void ProgressReporter::Note(const std::string& utf8Line) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::Quiet) return;
  ClearLocked();
  Write(out_, utf8Line + "\n");
  std::fflush(out_);
  DrawLocked();
}

void ProgressReporter::Finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  if (mode_ == Mode::Terminal && line_.Shown()) {
    // This redraw must come before finished_ is set, which would otherwise block it; the final
    // line is then kept rather than cleared.
    DrawLocked();
    line_.Keep();
  }
  EndAreaLocked();
  finished_ = true;
  std::fflush(out_);
}

}  // namespace pelun::cli
