// UTF-16 <-> UTF-8, for the views: window toolkits hold text in UTF-16
// (QString, the Win32 "W" functions), the form in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pelun {

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// Text that is not well-formed UTF-8 gives U+FFFD in place of each bad byte.
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace pelun
