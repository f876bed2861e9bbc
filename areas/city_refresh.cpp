/*
 * Fetches both pages of each prefecture in turn through one PoliteFetcher, parses the map-service
 * page, and gathers every prefecture's rows before anything is written. The only write is
 * ReplaceCities at the very end, after the confirm callback, so each early return (stop, missing
 * page, no cities, declined) leaves T01_CITY as it was. The stop flag is shared by the transport,
 * the fetcher and the checks between requests.
 */
#include "areas/city_refresh.h"

#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

const char kUnchanged[] = "市区町村の一覧は変更していません。";

std::string PrefectureLabel(int prefecture) {
  return std::string(kPrefectures[static_cast<std::size_t>(prefecture - 1)].name) + "（" + std::to_string(prefecture) +
         "）";
}

bool StopRequested(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

RefreshResult Stopped(int prefecture) {
  RefreshResult result;
  result.outcome = RefreshOutcome::Stopped;
  result.failedPrefecture = prefecture;
  // prefecture - 1 prefectures were read completely: a stop before prefecture 5 reports "4/47".
  result.message = "市区町村の取得を " + std::to_string(prefecture - 1) + "/47 で中断しました。" + kUnchanged;
  return result;
}

}  // namespace

std::vector<std::string> DescribeCityChange(const CityChange& change) {
  std::vector<std::string> lines;
  lines.push_back("市区町村の数: " + std::to_string(change.oldCount) + " → " + std::to_string(change.newCount));
  if (!change.prefecturesWithoutCity.empty()) {
    std::string names;
    for (int p : change.prefecturesWithoutCity) {
      if (!names.empty()) names += "、";
      names += kPrefectures[static_cast<std::size_t>(p - 1)].name;
    }
    lines.push_back("市区町村のない都道府県（" + std::to_string(change.prefecturesWithoutCity.size()) + "）: " + names);
  }
  return lines;
}

RefreshResult RefreshCities(AreaDb& db, const RefreshOptions& options) {
  // A missing or broken file ends the refresh before any request.
  db.Open();

  // The HttpTransport is built either way; the fetcher uses it only when options.transport is
  // null.
  HttpTransport http(options.stop);
  PoliteFetcher fetcher(options.transport ? *options.transport : http, options.politeness, options.stop);
  RefreshResult result;
  std::vector<CityRow> rows;
  for (int p = 1; p <= kPrefectureCount; ++p) {
    const std::string code = PrefectureCode(p);
    // The top page is never read; it is requested as a visitor of the site
    // would, before its map page.
    if (StopRequested(options.stop)) return Stopped(p);
    fetcher.Get(PlainPrefectureTopUrl(code));

    if (StopRequested(options.stop)) return Stopped(p);
    const FetchResult fetched = fetcher.Get(MapServiceUrl(code));
    // Checked after the map page too, so a page cut short by the stop is reported as Stopped, not
    // PageMissing.
    if (StopRequested(options.stop)) return Stopped(p);

    if (!fetched.Whole()) {
      result.outcome = RefreshOutcome::PageMissing;
      result.failedPrefecture = p;
      result.httpStatus = fetched.responded ? fetched.status : 0;
      std::string why;
      if (!fetched.responded) {
        why = "応答がありません";
        if (!fetched.failureText.empty()) why += ": " + fetched.failureText;
      } else if (!fetched.Success()) {
        why = "HTTP " + std::to_string(fetched.status);
      } else {
        why = "受信が途中で切れました";
      }
      result.message = PrefectureLabel(p) + " の市区町村ページを取得できませんでした（" + why + "）。" + kUnchanged;
      return result;
    }

    auto cities = ParseCityPage(SplitPageLines(fetched.body), p);
    // An empty list is no failure: the prefecture is noted and contributes no rows.
    if (cities.empty()) result.prefecturesWithoutList.push_back(p);
    rows.insert(rows.end(), std::make_move_iterator(cities.begin()), std::make_move_iterator(cities.end()));
    if (options.progress) options.progress(p);
  }

  if (rows.empty()) {
    result.outcome = RefreshOutcome::NoCities;
    result.message = std::string("どの都道府県のページにも市区町村が見つかりませんでした。") + kUnchanged;
    return result;
  }
  // Read only to count the current rows for the confirm question; like the store below, it may
  // throw AreaDbError.
  result.change.oldCount = static_cast<int>(db.AllCities().size());
  result.change.newCount = static_cast<int>(rows.size());
  result.change.prefecturesWithoutCity = result.prefecturesWithoutList;
  if (options.confirm && !options.confirm(result.change)) {
    result.outcome = RefreshOutcome::Declined;
    result.message = kUnchanged;
    return result;
  }
  // Reached only with at least one row and with consent; outcome keeps its Replaced default and
  // message stays empty.
  db.ReplaceCities(rows);
  result.cityCount = static_cast<int>(rows.size());
  return result;
}

}  // namespace pelun
