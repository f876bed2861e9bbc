/*
 * Draws the progress line in place. Show, Clear and Keep record whether a line is up and its
 * display width, which Redraw needs on terminals without escapes: a 10-column line replaced by a
 * 6-column one gets 4 blanks, then a carriage return and the text again.
 */
#include "cli/live_line.h"

#include "cli/console.h"
#include "cli/display_width.h"

namespace pelun::cli {

std::string LiveLine::Redraw(const std::string& utf8, int shownWidth, bool escapes) {
  if (escapes) return "\r\x1b[K" + utf8;
  const int width = DisplayWidth(utf8);
  std::string text = "\r" + utf8;
  if (shownWidth > width) {
    // Blanks over the rest of the longer line, then back to the line's end.
    const int rest = shownWidth - width;
    text.append(static_cast<std::size_t>(rest), ' ');
    text += "\r" + utf8;
  }
  return text;
}

void LiveLine::Show(const std::string& utf8) {
  Write(out_, Redraw(utf8, shown_ ? shownWidth_ : 0, escapes_));
  std::fflush(out_);
  shown_ = true;
  shownWidth_ = DisplayWidth(utf8);
}

void LiveLine::Clear() {
  if (!shown_) return;
  Write(out_, Redraw(std::string(), shownWidth_, escapes_));
  shown_ = false;
  shownWidth_ = 0;
}

void LiveLine::Keep() {
  if (!shown_) return;
  Write(out_, "\n");
  shown_ = false;
  shownWidth_ = 0;
}

}  // namespace pelun::cli
