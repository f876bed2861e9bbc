// --refresh-cities: the city table rebuilt from the site.
#include <cstdio>

#include "areas/city_refresh.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/stop.h"
#include "web/catalog.h"

namespace pelun::cli {

// The city list refresh that the window keeps hidden: every prefecture's map
// page, "p/47 取得" as it goes; the table is replaced only when all arrived.
int RefreshCitiesCommand(const Arguments& args) {
  auto db = OpenAreaDb();
  if (!Dirs().databaseWritable)
    throw CliError("エリアデータベースに書き込めませんでした: " + db->File().string() +
                       " はインストールされた読み取り専用のファイルです。市区町村の一覧は変えていません。",
                   kExitOutputFile);
  const bool quiet = args.quiet;
  const bool terminal = !quiet && IsTerminal(stderr);
  RefreshOptions options;
  options.stop = &g_stopRequested;
  options.progress = [&](int p) {
    if (quiet) return;
    std::fprintf(stderr, terminal ? "\r\x1b[K%d/%d 取得" : "%d/%d 取得\n", p, kPrefectureCount);
    std::fflush(stderr);
  };
  StopSignals signals;
  RefreshResult result;
  try {
    result = RefreshCities(*db, options);
  } catch (const AreaDbError& e) {
    if (terminal) std::fputs("\n", stderr);
    throw CliError(std::string("エリアデータベースに書き込めませんでした: ") + e.what(), kExitOutputFile);
  }
  if (terminal) std::fputs("\n", stderr);
  if (result.outcome == RefreshOutcome::Replaced) {
    if (!quiet) {
      std::fprintf(stderr, "完了: %d件の市区町村を登録しました。\n", result.cityCount);
      if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
    }
    return 0;
  }
  if (result.outcome == RefreshOutcome::Stopped) {
    if (!quiet) std::fprintf(stderr, "中断しました。市区町村の一覧は変えていません。\n");
    return kExitInterrupted;
  }
  PrintError(result.message.empty() ? std::string("サイトへのアクセスができませんでした。市区町村の一覧は変えていません。")
                                    : result.message);
  return kExitSiteUnreachable;
}

}  // namespace pelun::cli
