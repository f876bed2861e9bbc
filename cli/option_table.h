// pelun-cli's options, once: each option's names, the kind of value it takes
// and its help in Japanese and English. The command line parser, the "もしかして"
// suggestions for unknown options and both help texts read this table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelun::cli {

enum class OptionId {
  Output,
  Pref,
  City,
  Service,
  Keyword,
  And,
  Corp,
  UpdatedOnly,
  Quiet,
  Resume,
  Retries,
  Pause,
  Sync,
  RefetchStale,
  Diff,
  List,
  RefreshCities,
  Yes,
  CheckSite,
  Convert,
  Help,
  Version,
};

enum class OptionValue {
  None,      // a flag
  One,       // one value, the option given once
  Items,     // comma-separated values, the option repeatable
  Number,    // a whole number
  ListWhat,  // one or two values (--list cities PREF)
  TwoFiles,  // two file names (--convert IN OUT)
};

// The help's sections, in their order.
enum class OptionGroup { Conditions, LongRuns, Lists, Other };

struct OptionSpec {
  OptionId id;
  std::string_view names;  // as CLI11 takes them: "-o,--output"
  OptionValue value;
  OptionGroup group;
  std::string_view valueJa, valueEn;  // the value in the help: "ファイル", "FILE"
  std::string_view helpJa, helpEn;    // the help, '\n' between its lines
};

// Every option, in the help's order.
std::span<const OptionSpec> OptionTable();
const OptionSpec& Option(OptionId id);

// The names one by one ("-o", "--output").
std::vector<std::string> OptionNamesOf(const OptionSpec& option);
// The name the user is shown ("-o" for -o,--output): the first.
std::string ShownName(const OptionSpec& option);
// The name CLI11's messages give it: the first long name.
std::string Cli11Name(const OptionSpec& option);
// Every option's every name, in the table's order.
std::vector<std::string> AllOptionNames();

}  // namespace pelun::cli
