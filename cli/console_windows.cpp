#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include "cli/console.h"

namespace pelun::cli {
namespace {

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  return out;
}

HANDLE ConsoleOf(std::FILE* stream) {
  const intptr_t h = _get_osfhandle(_fileno(stream));
  return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

ConsoleSession::ConsoleSession() {
  oldOutputCodePage_ = GetConsoleOutputCP();  // 0 without a console
  if (oldOutputCodePage_ != 0 && oldOutputCodePage_ != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
  const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    const HANDLE h = GetStdHandle(handles[i]);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) continue;
    oldModes_[i] = mode;
    modeSet_[i] = SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
}

ConsoleSession::~ConsoleSession() {
  std::fflush(stdout);
  std::fflush(stderr);
  const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i)
    if (modeSet_[i]) SetConsoleMode(GetStdHandle(handles[i]), oldModes_[i]);
  if (oldOutputCodePage_ != 0 && oldOutputCodePage_ != CP_UTF8) SetConsoleOutputCP(oldOutputCodePage_);
}

// A console that takes escape sequences (older consoles show them as text:
// they get the plain progress lines).
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const HANDLE h = ConsoleOf(stream);
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool InputIsTerminal() {
  DWORD mode = 0;
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE h = ConsoleOf(stream);
  if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace pelun::cli
