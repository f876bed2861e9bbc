// UTF-8 (the form's texts) to and from UTF-16 (the W functions).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace pelun::win32 {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view wide);

// A control's text.
std::wstring TextOf(HWND control);

}  // namespace pelun::win32
