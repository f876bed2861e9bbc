// --list: the names and codes the conditions take.
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/list_lines.h"

namespace pelun::cli {

int ListCommand(const Arguments& args) {
  std::unique_ptr<AreaDb> db;
  for (const auto& line : ListLines(args, ListerOver(db))) Write(stdout, line + "\n");
  return 0;
}
}  // namespace pelun::cli
