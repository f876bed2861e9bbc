/*
 * Each call of this command throws CliError; nothing is refreshed.
 */
#include "cli/options.h"

namespace pelun::cli {

int RefreshCommand(const Arguments&) {
  throw CliError("--refresh-cities はまだ使えません。");
}

}  // namespace pelun::cli
