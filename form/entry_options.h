// What the program's command line asks for before any window exists: the
// usage or the version, printed to stdout, or the window. Plain C++, so
// that nothing of the toolkit starts for --help or --version.
#pragma once

#include <string>

namespace pelun {

enum class EntryAction { OpenWindow, PrintHelp, PrintVersion };

// --help (or -h) wins over --version; every other argument is left to the
// toolkit (-platform, -style ...).
EntryAction ReadEntryOptions(int argc, const char* const argv[]);

// The short usage, in Japanese and English, and "pelun VERSION".
std::string EntryHelpText();
std::string EntryVersionText();

// Said on stderr by a second copy, which ends with status 1.
inline constexpr char kAlreadyRunningMessage[] =
    "pelun: Pelun はすでに起動しています。同時に動かせるのは 1 つだけです。\n"
    "pelun: Pelun is already running; only one copy runs at a time.\n";

}  // namespace pelun
