/*
 * Builds the --list output: prefs, services and corps print each catalog entry as code, tab, name;
 * cities resolves its second value as a prefecture by number or name and prints the names the
 * given lister returns for it.
 */
#include "cli/list_lines.h"

#include "site/catalog.h"
#include "base/text.h"

namespace pelun::cli {

std::vector<std::string> ListLines(const Arguments& args, const CityLister& cities) {
  std::vector<std::string> lines;
  const std::string what = args.list.empty() ? std::string() : args.list[0];
  const bool hasPref = args.list.size() > 1;
  // Only cities takes a second value; any other list given one is refused.
  if (what != "cities" && hasPref)
    throw CliError("--list " + what + " には値を1つだけ指定してください。" + std::string(kSeeHelp));
  auto listAll = [&lines](const auto& catalog) {
    for (const CatalogEntry& e : catalog) lines.push_back(std::string(e.code) + "\t" + std::string(e.name));
  };
  if (what == "prefs") {
    listAll(kPrefectures);
  } else if (what == "services") {
    listAll(kServiceTypes);
  } else if (what == "corps") {
    listAll(kCorporationTypes);
  } else if (what == "cities") {
    if (!hasPref) throw CliError("--list cities には都道府県を指定してください（例: --list cities 東京都）。");
    const int pref = ResolvePrefecture(TrimSpaces(args.list[1]));
    for (const auto& name : cities(pref)) lines.push_back(name);
  } else {
    throw CliError("--list には prefs, services, corps, cities のどれかを指定してください。" + std::string(kSeeHelp));
  }
  return lines;
}

}  // namespace pelun::cli
