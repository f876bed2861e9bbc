// pelun-cli --help and --version. The option lines come from the option
// table (cli/option_table.h); the manual page test checks that pelun-cli(1)
// names every option this text lists.
#pragma once

#include <string>

namespace pelun::cli {

// The help text: Japanese, or English when `english`.
std::string HelpText(bool english);
std::string VersionText();

}  // namespace pelun::cli
