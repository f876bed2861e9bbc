// --refresh-cities: the city table rebuilt from the site.
#include <cstdio>
#include <string>

#include "areas/city_refresh.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/live_line.h"
#include "cli/stop.h"
#include "site/catalog.h"

namespace pelun::cli {
namespace {

const char kUnchanged[] = "市区町村の一覧は変えていません。";

// Before the table is replaced: the change, and for a refresh that would
// lose more than a tenth of the cities, a question (or, without a terminal
// and without --yes, a refusal).
bool ConfirmChange(const CityChange& change, const Arguments& args, bool& refusedWithoutTerminal) {
  const bool ask = change.LosesMany() && !args.yes;
  if (!args.quiet || ask) {
    for (const std::string& line : DescribeCityChange(change)) Write(stderr, line + "\n");
  }
  if (!ask) return true;
  if (!InputIsTerminal()) {
    refusedWithoutTerminal = true;
    return false;
  }
  Write(stderr, "市区町村が1割より多く減ります。市区町村の一覧を置き換えますか？ [y/N]: ");
  std::fflush(stderr);
  return AnsweredYes();
}

}  // namespace

// The city list refresh that the window keeps hidden: every prefecture's map
// page, "p/47 取得" as it goes; the table is replaced only when all arrived
// and the change is confirmed.
int RefreshCitiesCommand(const Arguments& args) {
  auto db = OpenAreaDb();
  if (!Dirs().databaseWritable)
    throw CliError("エリアデータベースに書き込めませんでした: " + db->File().string() +
                       " はインストールされた読み取り専用のファイルです。市区町村の一覧は変えていません。",
                   kExitOutputFile);
  const bool quiet = args.quiet;
  const bool terminal = !quiet && IsTerminal(stderr);
  bool refusedWithoutTerminal = false;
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
  options.confirm = [&](const CityChange& change) {
    line.Keep();
    return ConfirmChange(change, args, refusedWithoutTerminal);
  };
  StopSignals signals;
  RefreshResult result;
  try {
    result = RefreshCities(*db, options);
  } catch (const AreaDbError& e) {
    line.Keep();
    throw CliError(std::string("エリアデータベースに書き込めませんでした: ") + e.what(), kExitOutputFile);
  }
  // A progress line cut short by a failure or a stop ends here.
  line.Keep();
  switch (result.outcome) {
    case RefreshOutcome::Replaced:
      if (!quiet) Print(stderr, "完了: %d件の市区町村を登録しました。\n", result.cityCount);
      return 0;
    case RefreshOutcome::Declined:
      if (refusedWithoutTerminal) {
        throw CliError(std::string("市区町村が1割より多く減るため、確かめずには置き換えません。") + kUnchanged +
                           "\n置き換えるときは --yes を付けて実行してください。",
                       kExitUsage);
      }
      Write(stderr, std::string(kUnchanged) + "\n");
      return kExitNothingFound;
    case RefreshOutcome::Stopped:
      if (!quiet) Write(stderr, std::string("中断しました。") + kUnchanged + "\n");
      return kExitInterrupted;
    case RefreshOutcome::PageMissing:
    case RefreshOutcome::NoCities:
      break;
  }
  PrintError(result.message.empty() ? std::string("サイトへのアクセスができませんでした。") + kUnchanged
                                    : result.message);
  return kExitSiteUnreachable;
}

}  // namespace pelun::cli
