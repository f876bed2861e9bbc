/*
 * On POSIX the console layer is thin: arguments are used as given, text goes out as raw bytes, and
 * the terminal checks rest on isatty and the TIOCGWINSZ window size.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace pelun::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

void Write(std::FILE* stream, std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stream); }

bool IsTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) != 0; }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

bool TakesEscapes(std::FILE* stream) { return IsTerminal(stream); }

int TerminalColumns(std::FILE* stream) {
  winsize ws{};
  // A zero width counts as unknown, the same as a failed ioctl.
  if (ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

}  // namespace pelun::cli
