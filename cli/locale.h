// Which language pelun-cli's help speaks.
#pragma once

namespace pelun::cli {

// True when the locale (LC_ALL, LC_MESSAGES, LANG) names a language other
// than Japanese; C, POSIX and an unset locale count as Japanese.
bool PreferEnglish();

}  // namespace pelun::cli
