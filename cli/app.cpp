/*
 * Parses the command line, runs the chosen command and returns its exit status. Refusals
 * (CliError), area-database errors and any other exception are all caught here and printed to
 * standard error with the program's prefix. Only the listing, sync and collecting commands call
 * Dirs() first, so they alone plan the application directories, prepare the database and print its
 * warnings.
 */
#include "cli/app.h"
#include "cli/console.h"

#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "cli/command_line.h"
#include "cli/help_text.h"
#include "cli/locale.h"

namespace pelun::cli {

// Flushed at once so the message appears before any later output, even when standard error is
// buffered.
void PrintError(const std::string& message) {
  Write(stderr, "pelun-cli: " + message + "\n");
  std::fflush(stderr);
}

int Main(int argc, const char* const argv[]) {
  try {
    const Arguments args = ParseCommandLine(argc, argv);
    switch (args.command) {
      case Command::Help:
        Write(stdout, HelpText(PreferEnglish()));
        return 0;
      case Command::Version:
        Write(stdout, VersionText());
        return 0;
      // Dirs() runs before the command, so the database is prepared and its warnings printed
      // first.
      case Command::List:
        Dirs();
        return ListCommand(args);
      case Command::RefreshCities:
        return RefreshCitiesCommand(args);
      case Command::CheckSite:
        return CheckSiteCommand(args);
      case Command::Sync:
        Dirs();
        return SyncCommand(args);
      case Command::Diff:
        return DiffCommand(args);
      case Command::Convert:
        return ConvertCommand(args);
      case Command::Run:
        Dirs();
        return CollectCommand(args);
    }
    // Reached only for a value outside the enumeration.
    return kExitUsage;
  } catch (const CliError& e) {
    PrintError(e.what());
    return e.exitCode();
  } catch (const AreaDbError& e) {
    PrintError(std::string("エリアデータベースのエラー: ") + e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    PrintError(std::string("予期しないエラー: ") + e.what());
    return kExitUsage;
  }
}

}  // namespace pelun::cli
