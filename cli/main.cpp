/*
 * Runs pelun-cli: keeps a console session open for the run and hands the arguments, as UTF-8
 * strings, to Main.
 */
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/console.h"

int main(int argc, char** argv) {
  pelun::cli::ConsoleSession console;
  const std::vector<std::string> args = pelun::cli::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const auto& a : args) pointers.push_back(a.c_str());
  return pelun::cli::Main(static_cast<int>(pointers.size()), pointers.data());
}
