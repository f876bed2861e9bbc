// Parsing pelun-cli's command line (CLI11, set up from the option table).
#pragma once

#include "cli/arguments.h"

namespace pelun::cli {

// Parses argv (UTF-8). Throws CliError (status 2) with a Japanese message on
// an unknown option (with the closest option's name), a missing value, a
// value that is not UTF-8, or options that do not go together.
Arguments ParseCommandLine(int argc, const char* const argv[]);

// "a,b、c" -> {"a", "b", "c"}: commas (ASCII, full-width or the ideographic
// comma) separate items; spaces around an item and empty items go.
std::vector<std::string> SplitList(const std::vector<std::string>& values);

}  // namespace pelun::cli
