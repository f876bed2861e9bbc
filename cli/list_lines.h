// What --list prints: the names to use on the command line.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/resolve.h"

namespace pelun::cli {

// The lines printed by --list (UTF-8, one entry a line, with a tab between
// code and name; a prefecture's cities by name only). Throws CliError on an
// unknown list or a missing or extra value.
std::vector<std::string> ListLines(const Arguments& args, const CityLister& cities);

}  // namespace pelun::cli
