// pelun-cli's console: the arguments as UTF-8 and output a terminal shows
// rightly. Everything the program prints is UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pelun::cli {

// The command line as UTF-8, the program's name first. On Windows read from
// the wide command line, so that "--pref 東京都" arrives whatever code page
// cmd.exe or PowerShell uses; elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// While it lives, a console shows the program's UTF-8 output and the live
// progress line (on Windows: output code page 65001 and escape sequences,
// both given back at the end). Nothing to do elsewhere.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  unsigned oldOutputCodePage_ = 0;
  unsigned long oldModes_[2] = {0, 0};
  bool modeSet_[2] = {false, false};
};

// Whether `stream` is a terminal that takes the live progress line.
bool IsTerminal(std::FILE* stream);

// Whether the standard input is a terminal someone can answer a question at.
bool InputIsTerminal();

// The width of the terminal behind `stream` in columns, or 0 when unknown.
int TerminalColumns(std::FILE* stream);

}  // namespace pelun::cli
