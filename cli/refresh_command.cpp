// --refresh-cities: the city table rebuilt from the site.
#include <cstdio>
#include <string>

#include "areas/city_refresh.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/live_line.h"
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
  LiveLine line(stderr, TakesEscapes(stderr));
  RefreshOptions options;
  options.stop = &g_stopRequested;
  options.progress = [&](int p) {
    if (quiet) return;
    const std::string text = std::to_string(p) + "/" + std::to_string(kPrefectureCount) + " 取得";
    if (terminal) {
      line.Show(text);
    } else {
      Write(stderr, text + "\n");
      std::fflush(stderr);
    }
  };
  StopSignals signals;
  RefreshResult result;
  try {
    result = RefreshCities(*db, options);
  } catch (const AreaDbError& e) {
    line.Keep();
    throw CliError(std::string("エリアデータベースに書き込めませんでした: ") + e.what(), kExitOutputFile);
  }
  line.Keep();
  if (result.outcome == RefreshOutcome::Replaced) {
    if (!quiet) {
      Print(stderr, "完了: %d件の市区町村を登録しました。\n", result.cityCount);
      if (!result.message.empty()) Write(stderr, result.message + "\n");
    }
    return 0;
  }
  if (result.outcome == RefreshOutcome::Stopped) {
    if (!quiet) Write(stderr, "中断しました。市区町村の一覧は変えていません。\n");
    return kExitInterrupted;
  }
  PrintError(result.message.empty() ? std::string("サイトへのアクセスができませんでした。市区町村の一覧は変えていません。")
                                    : result.message);
  return kExitSiteUnreachable;
}

}  // namespace pelun::cli
