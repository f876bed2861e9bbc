// What the tests of the argument handling share: parsing a command line,
// catching a refusal, and an area database's cities stood in for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "base/text.h"

namespace pelun::cli::fakes {

inline Arguments Parse(std::vector<std::string> args) {
  std::vector<const char*> argv{"pelun-cli"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The message and status of a refusal; fails the test when none comes.
inline std::pair<std::string, int> Refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const CliError& e) {
    return {e.what(), e.exitCode()};
  }
  ADD_FAILURE() << "no refusal";
  return {"", -1};
}

// Cities as the area database would list them (Sort order).
inline std::vector<std::string> FakeCities(int pref) {
  if (pref != 13) return {};
  return {"千代田区", "中央区", "港区", "新宿区"};
}

inline std::string FakeCityCode(int pref, const std::string& name) {
  const auto cities = FakeCities(pref);
  const auto it = std::find(cities.begin(), cities.end(), name);
  return it == cities.end() ? std::string() : "131" + std::to_string(10 + (it - cities.begin()));
}

}  // namespace pelun::cli::fakes
