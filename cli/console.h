// pelun-cli's console: the arguments as UTF-8 and output a terminal shows
// rightly. Everything the program prints is UTF-8, and goes out through
// Write or Print.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pelun::cli {

// The command line as UTF-8, the program's name first. On Windows read from
// the wide command line, so that "--pref 東京都" arrives whatever code page
// cmd.exe or PowerShell uses; elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// While it lives, a Windows console takes escape sequences where it can
// (virtual-terminal processing, given back at the end). Nothing to do
// elsewhere.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  unsigned long oldModes_[2] = {0, 0};
  bool modeSet_[2] = {false, false};
};

// Writes UTF-8 text to `stream` (stdout or stderr). A Windows console gets
// it as UTF-16 through WriteConsoleW, whatever its code page; everything else
// (a POSIX terminal, a file, a pipe) gets the UTF-8 bytes.
void Write(std::FILE* stream, std::string_view utf8);
// printf into Write.
#if defined(__GNUC__)
__attribute__((format(gnu_printf, 2, 3)))
#endif
void Print(std::FILE* stream, const char* format, ...);

// Whether `stream` is a terminal (a Windows console) that takes the live
// progress line.
bool IsTerminal(std::FILE* stream);

// Whether the standard input is a terminal someone can answer a question at.
bool InputIsTerminal();

// Reads one answer from the standard input: "y" or "yes" (any case, spaces
// around), or "はい", is yes. Anything else, and the end of the input, is no.
bool AnsweredYes();

// Whether the terminal behind `stream` acts on escape sequences: always on a
// POSIX terminal; on a Windows console only with virtual-terminal processing
// on.
bool TakesEscapes(std::FILE* stream);

// The width of the terminal behind `stream` in columns, or 0 when unknown.
int TerminalColumns(std::FILE* stream);

}  // namespace pelun::cli
