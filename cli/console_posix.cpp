#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace pelun::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

bool IsTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) != 0; }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

int TerminalColumns(std::FILE* stream) {
  winsize ws{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

}  // namespace pelun::cli
