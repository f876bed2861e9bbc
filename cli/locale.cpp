/*
 * Picks the help's language from the first set, non-empty variable of LC_ALL, LC_MESSAGES and
 * LANG; the later ones are not read.
 */
#include "cli/locale.h"

#include <cstdlib>
#include <string>

namespace pelun::cli {

bool PreferEnglish() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    const std::string value = v;
    if (value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0) return false;
    return value.rfind("ja", 0) != 0;
  }
  return false;
}

}  // namespace pelun::cli
