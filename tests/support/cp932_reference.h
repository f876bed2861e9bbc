// The C library's CP932 converter (glibc iconv), as the reference that the
// program's own code page 932 table is checked against.
#pragma once

#include <string>
#include <string_view>

namespace pelun::test {

// UTF-8 -> code page 932 through iconv: a character it cannot convert becomes
// "?"; text that is not well-formed UTF-8 gives the empty text.
std::string IconvUtf8ToCp932(std::string_view utf8);

// Code page 932 -> UTF-8 through iconv: a byte that starts no character
// becomes U+FFFD, taking its trail byte with it when it is a lead byte.
std::string IconvCp932ToUtf8(std::string_view cp932);

}  // namespace pelun::test
