// pelun-cli --help and --version. The option lines come from the option
// table (cli/option_table.h); the manual page pelun-cli(1) is made from this
// text by help2man.
#pragma once

#include <string>

namespace pelun::cli {

// The help text: Japanese, or English when `english`.
std::string HelpText(bool english);
std::string VersionText();

}  // namespace pelun::cli
