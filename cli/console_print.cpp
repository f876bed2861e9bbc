/*
 * Platform-independent console helpers: a yes/no answer read from standard input, and printf
 * formatting handed to Write.
 */
#include <cctype>
#include <cstdarg>

#include "cli/arguments.h"
#include "cli/console.h"

namespace pelun::cli {

bool AnsweredYes() {
  char line[256];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  // At most 255 bytes of the line are read, and the line end is cut between two trims. tolower
  // changes ASCII only, so はい stays as typed.
  std::string answer = TrimSpaces(line);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  answer = TrimSpaces(answer);
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes" || answer == "はい";
}

void Print(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  // A null first call measures the text, and the copied list serves the second call; n <= 0 prints
  // nothing.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
    Write(stream, text);
  }
  va_end(again);
}

}  // namespace pelun::cli
