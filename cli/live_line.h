// One line on a terminal that is drawn again in place (the progress line).
// Where the terminal takes escape sequences the line is cleared with them;
// elsewhere (an older Windows console) a carriage return goes back and
// blanks cover what the longer line before left.
#pragma once

#include <cstdio>
#include <string>

namespace pelun::cli {

class LiveLine {
 public:
  // `escapes`: whether the terminal acts on escape sequences.
  LiveLine(std::FILE* out, bool escapes) : out_(out), escapes_(escapes) {}

  // Replaces the line shown by `utf8` (no line break), which fits the
  // terminal's width.
  void Show(const std::string& utf8);
  // Leaves an empty line, the cursor at its start.
  void Clear();
  // Ends the line shown with a line break, so that it stays.
  void Keep();
  bool Shown() const { return shown_; }

  // What Show writes (without flushing), for a line `shownWidth` columns wide
  // before.
  static std::string Redraw(const std::string& utf8, int shownWidth, bool escapes);

 private:
  std::FILE* out_;
  bool escapes_;
  bool shown_ = false;
  int shownWidth_ = 0;
};

}  // namespace pelun::cli
