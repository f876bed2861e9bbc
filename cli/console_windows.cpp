#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>

#include "cli/console.h"
#include "base/utf16.h"

namespace pelun::cli {
namespace {

HANDLE HandleOf(std::FILE* stream) {
  const intptr_t h = _get_osfhandle(_fileno(stream));
  return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

// The console behind `stream`, or INVALID_HANDLE_VALUE when it goes to a
// file, a pipe or nowhere.
HANDLE ConsoleOf(std::FILE* stream, DWORD* mode = nullptr) {
  const HANDLE h = HandleOf(stream);
  DWORD m = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &m)) return INVALID_HANDLE_VALUE;
  if (mode != nullptr) *mode = m;
  return h;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

ConsoleSession::ConsoleSession() {
  const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    const HANDLE h = GetStdHandle(handles[i]);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) continue;
    oldModes_[i] = mode;
    // Older consoles refuse the flag: they get a carriage return instead.
    modeSet_[i] = SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
}

ConsoleSession::~ConsoleSession() {
  std::fflush(stdout);
  std::fflush(stderr);
  const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i)
    if (modeSet_[i]) SetConsoleMode(GetStdHandle(handles[i]), oldModes_[i]);
}

void Write(std::FILE* stream, std::string_view utf8) {
  const HANDLE console = ConsoleOf(stream);
  if (console == INVALID_HANDLE_VALUE) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    return;
  }
  // What the C library holds for the stream goes first.
  std::fflush(stream);
  const std::wstring wide = Utf8ToWide(utf8);  // a byte that is not UTF-8: U+FFFD
  // In pieces: old consoles refuse very long writes.
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t n = std::min(kPiece, wide.size() - at);
    // A surrogate pair stays whole.
    if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0) break;
    at += written;
  }
}

bool IsTerminal(std::FILE* stream) { return ConsoleOf(stream) != INVALID_HANDLE_VALUE; }

bool TakesEscapes(std::FILE* stream) {
  DWORD mode = 0;
  return ConsoleOf(stream, &mode) != INVALID_HANDLE_VALUE && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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
