#include "areas/city_refresh.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "web/fetch.h"
#include "web/site.h"
#include "web/text.h"

namespace pelun {
namespace {

const char kUnchanged[] = "市区町村の一覧は変更していません。";

std::string PrefectureLabel(int prefecture) {
  return std::string(kPrefectureNamesUtf8[static_cast<std::size_t>(prefecture - 1)]) + "（" + std::to_string(prefecture) + "）";
}

bool StopRequested(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

RefreshResult Stopped(int prefecture) {
  RefreshResult result;
  result.outcome = RefreshOutcome::Stopped;
  result.failedPrefecture = prefecture;
  result.message = "市区町村の取得を " + std::to_string(prefecture - 1) + "/47 で中断しました。" +
                   kUnchanged;
  return result;
}

}  // namespace

std::string PrefectureTopUrl(int prefecture) {
  return "http://" + std::string(kSiteHost) + "/" + PrefectureCode(prefecture) + "/index.php";
}

std::string MapServiceUrl(int prefecture) {
  return PrefectureTopUrl(prefecture) +
         "?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";
}

RefreshResult RefreshCities(AreaDb& db, const RefreshOptions& options) {
  // A missing or broken file ends the refresh before any request.
  db.Open();

  RefreshResult result;
  std::vector<CityRow> rows;
  for (int p = 1; p <= kPrefectureCount; ++p) {
    // The top page is never read (the next download replaces it); it is
    // requested as a visitor of the site would, before its map page.
    if (StopRequested(options.stop)) return Stopped(p);
    GetToFile(PrefectureTopUrl(p), options.tempFile, options.stop);
    PauseFor(options.pause, options.stop);

    if (StopRequested(options.stop)) return Stopped(p);
    const FetchResult fetched = GetToFile(MapServiceUrl(p), options.tempFile, options.stop);
    if (StopRequested(options.stop)) return Stopped(p);

    std::error_code ec;
    const bool http2xx = fetched.status >= 200 && fetched.status < 300;
    const bool saved = std::filesystem::is_regular_file(options.tempFile, ec);
    if (!fetched.responded || !http2xx || !saved || !fetched.complete) {
      result.outcome = RefreshOutcome::PageMissing;
      result.failedPrefecture = p;
      result.httpStatus = fetched.responded ? fetched.status : 0;
      std::string why;
      if (!fetched.responded) {
        why = "応答がありません";
      } else if (!http2xx) {
        why = "HTTP " + std::to_string(fetched.status);
      } else if (!saved) {
        const std::u8string path = options.tempFile.u8string();
        why = "一時ファイル " + std::string(path.begin(), path.end()) + " に保存できません";
      } else {
        why = "受信が途中で切れました";
      }
      result.message = PrefectureLabel(p) + " の市区町村ページを取得できませんでした（" + why +
                       "）。" + kUnchanged;
      return result;
    }
    PauseFor(options.pause, options.stop);

    auto cities = ParseCityPage(ReadPageLines(options.tempFile), p);
    if (cities.empty()) result.prefecturesWithoutList.push_back(p);
    rows.insert(rows.end(), std::make_move_iterator(cities.begin()),
                std::make_move_iterator(cities.end()));
    if (options.progress) options.progress(p);
  }

  if (rows.empty()) {
    result.outcome = RefreshOutcome::NoCities;
    result.message = std::string("どの都道府県のページにも市区町村が見つかりませんでした。") + kUnchanged;
    return result;
  }
  db.ReplaceCities(rows);
  result.cityCount = static_cast<int>(rows.size());
  result.message = "市区町村の一覧を更新しました（" + std::to_string(rows.size()) + "件）。";
  return result;
}

}  // namespace pelun
