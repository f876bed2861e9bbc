// How wide text stands on a terminal, for the progress line and the help's
// columns.
#pragma once

#include <string>

namespace pelun::cli {

// Display width of UTF-8 text on a terminal (East Asian characters count 2).
int DisplayWidth(const std::string& utf8);

}  // namespace pelun::cli
