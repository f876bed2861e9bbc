// UTF-16 <-> UTF-8, written once for every front end: window toolkits hold
// text in UTF-16 (QString, the Win32 "W" functions), pelun-cli's Windows
// console and command line too; the program holds UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pelun {

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// Text that is not well-formed UTF-8 gives U+FFFD in place of each bad byte.
std::u16string Utf8ToUtf16(std::string_view utf8);

#ifdef _WIN32
// The same for the Windows API's wide strings (wchar_t is UTF-16 there).
inline std::wstring Utf8ToWide(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}
inline std::string WideToUtf8(std::wstring_view wide) { return Utf16ToUtf8(std::u16string(wide.begin(), wide.end())); }
#endif

}  // namespace pelun
