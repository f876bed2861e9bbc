// A control's text, as the W functions give it. UTF-8 <-> UTF-16 is
// base/utf16.h's (Utf8ToWide, WideToUtf8), included here for every view file.
#pragma once

#include <windows.h>

#include <string>

#include "base/utf16.h"

namespace pelun::win32 {

std::wstring TextOf(HWND control);

}  // namespace pelun::win32
