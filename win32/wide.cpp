/*
 * Reads a control's text as UTF-16, into a buffer sized from its reported length.
 */
#include "win32/wide.h"

namespace pelun::win32 {

std::wstring TextOf(HWND control) {
  const int n = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), n + 1);
  // Keeps only the characters actually copied, so a failed or empty read gives an empty string.
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace pelun::win32
