#include "areas/city_refresh.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "web/fetch.h"
#include "web/text.h"

namespace pelun {
namespace {

// For messages only (UTF-8); the area list itself comes from T00_AREA.
const char* const kPrefectureNames[kPrefectureCount] = {
    "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県",
    "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県", "石川県", "福井県",
    "山梨県", "長野県", "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県", "京都府", "大阪府",
    "兵庫県", "奈良県", "和歌山県", "鳥取県", "島根県", "岡山県", "広島県", "山口県", "徳島県",
    "香川県", "愛媛県", "高知県", "福岡県", "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県",
    "鹿児島県", "沖縄県"};

const char kUnchanged[] = "市区町村の一覧は変更していません。";

std::string PrefectureCode(int prefecture) {
  char code[16];
  std::snprintf(code, sizeof code, "%2.2d", prefecture);
  return code;
}

std::string PrefectureLabel(int prefecture) {
  return std::string(kPrefectureNames[prefecture - 1]) + "（" + std::to_string(prefecture) + "）";
}

bool StopRequested(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Sleeps `pause`, waking early when the stop flag is set.
void Pause(std::chrono::milliseconds pause, const std::atomic<bool>* stop) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    if (StopRequested(stop)) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(50)));
  }
}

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
    Pause(options.pause, options.stop);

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
    Pause(options.pause, options.stop);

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
