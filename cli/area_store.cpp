// The area database as the commands use it.
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "base/paths.h"
#include "base/utf8_path.h"

namespace pelun::cli {

// Planned only on the first call, from the executable's directory and the process environment;
// that call also prepares the database and prints the warnings once. Later calls return the same
// object.
const AppDirs& Dirs() {
  static const AppDirs dirs = [] {
    AppDirs d = PlanAppDirs(ExecutableDir(), UserEnvironment::FromProcess());
    PrepareDatabase(d);
    for (const std::string& warning : d.warnings) Write(stderr, "pelun-cli: " + warning + "\n");
    std::fflush(stderr);
    return d;
  }();
  return dirs;
}

// A missing database file is refused with the usage status, and the message names the file's path.
std::unique_ptr<AreaDb> OpenAreaDb() {
  auto db = std::make_unique<AreaDb>(Dirs().databaseFile);
  if (!db->FileExists())
    throw CliError("DBファイルの設定が正しくありません。\n管理者に確認してください。\n（" + PathUtf8(db->File()) +
                   " がありません）");
  return db;
}

// The lister captures the caller's pointer by reference and opens the database on its first use
// only, so that pointer must outlive the lister. A read failure becomes a CliError.
CityLister ListerOver(std::unique_ptr<AreaDb>& db) {
  return [&db](int pref) {
    if (!db) db = OpenAreaDb();
    try {
      return db->CityList(pref);
    } catch (const AreaDbError& e) {
      throw CliError(std::string("市区町村の一覧を読めませんでした: ") + e.what());
    }
  };
}

// Unlike the lister, a failed lookup is not fatal: it prints the error and returns an empty code.
CityCodeLookup CityCodesOver(std::unique_ptr<AreaDb>& db) {
  return [&db](int pref, const std::string& cityName) -> std::string {
    if (!db) db = OpenAreaDb();
    try {
      return db->LookupCityID(pref, cityName);
    } catch (const AreaDbError& e) {
      // The search goes ahead without the city's code.
      Write(stderr, std::string("市区町村コードを調べられませんでした: ") + e.what() + "\n");
      return {};
    }
  };
}
}  // namespace pelun::cli
