/*
 * Reads the command line before any window exists and supplies the texts the caller prints.
 * ReadEntryOptions picks one action, and EntryHelpText or EntryVersionText give the words for it.
 */
#include "form/entry_options.h"

#include <string_view>

namespace pelun {

EntryAction ReadEntryOptions(int argc, const char* const argv[]) {
  EntryAction action = EntryAction::OpenWindow;
  // Starts at 1 to skip the program's own name. A help flag returns at once, but --version only
  // sets the action, so "--version -h" still gives the help. A null argv entry counts as empty.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--help" || arg == "-h") return EntryAction::PrintHelp;
    if (arg == "--version") action = EntryAction::PrintVersion;
  }
  return action;
}

std::string EntryHelpText() {
  return "使い方: pelun [--help | --version]\n"
         "介護事業所の一覧を CSV ファイルに取得する画面を開きます。\n"
         "同時に動かせるのは 1 つだけです。画面なしの取得は pelun-cli --help を見てください。\n"
         "\n"
         "Usage: pelun [--help | --version]\n"
         "Opens the window that collects Japan's long-term-care businesses into a CSV file.\n"
         "Only one copy runs at a time. For collecting without a window see pelun-cli --help.\n"
         "\n"
         "  -h, --help    this help\n"
         "  --version     the version\n"
         "\n"
         "終了コード / exit status:\n"
         "  0  画面を閉じた / the window was closed\n"
         "  1  すでに起動している / another copy is running\n";
}

// Without PELUN_VERSION defined at build time, only the name is printed.
std::string EntryVersionText() {
#ifdef PELUN_VERSION
  return std::string("pelun ") + PELUN_VERSION + "\n";
#else
  return "pelun\n";
#endif
}

}  // namespace pelun
