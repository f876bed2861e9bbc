#include "run/site_check.h"

#include <algorithm>
#include <set>

#include "areas/city_page.h"
#include "engine/detail.h"
#include "engine/detail_read.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "engine/search_body.h"
#include "web/page.h"
#include "web/site_urls.h"
#include "web/text.h"

namespace pelun {
namespace {

// Why a page is not there to read, or "" when it arrived whole.
std::string Missing(const FetchResult& r) {
  if (!r.responded) return "応答がありません";
  if (!r.Success()) return "HTTP " + std::to_string(r.status);
  if (!r.complete) return "受信が途中で切れました";
  return {};
}

// The first bytes of a page as they can be shown on one line.
std::string Opening(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 60)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  // A cut through a multi-byte character is dropped.
  while (!out.empty() && !DecodeUtf8(out)) out.pop_back();
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Count(std::size_t n) { return std::to_string(n) + "件"; }

// A polite fetcher that makes no more than the check's requests.
class Budget {
 public:
  Budget(PoliteFetcher& fetcher, const std::atomic<bool>* stop) : fetcher_(fetcher), stop_(stop) {}
  bool Left() const {
    return fetcher_.RequestsMade() < kSiteCheckMaxRequests && !(stop_ != nullptr && stop_->load());
  }
  FetchResult Get(const std::string& url) { return Left() ? fetcher_.Get(url) : FetchResult{}; }
  FetchResult Post(const std::string& url, const std::string& body) {
    return Left() ? fetcher_.Post(url, body) : FetchResult{};
  }

 private:
  PoliteFetcher& fetcher_;
  const std::atomic<bool>* stop_;
};

}  // namespace

bool SiteCheckReport::AllHold() const {
  return !verdicts.empty() && std::all_of(verdicts.begin(), verdicts.end(), [](const SiteRuleVerdict& v) {
    return v.holds;
  });
}

SiteCheckReport CheckSite(std::string_view prefCode, const SiteCheckOptions& options) {
  HttpTransport http(options.stop);
  PoliteFetcher fetcher(options.transport ? *options.transport : http, options.politeness, options.stop);
  Budget site(fetcher, options.stop);
  SiteCheckReport report;
  report.prefCode = std::string(prefCode);
  const std::string service = options.serviceCode;
  auto verdict = [&](SiteRule rule, std::string name, bool holds, std::string seen) {
    report.verdicts.push_back({rule, holds, std::move(name), std::move(seen)});
  };

  // The search: top page, form, listing, as a job asks for them.
  JobRequest request;
  request.prefectures = {std::string(prefCode)};
  request.serviceCode = service;
  const std::string top = PrefectureTopUrl(prefCode);
  site.Get(top);
  const FetchResult form = site.Post(top, BuildSearchBody(request, prefCode, ""));
  const std::string listingUrl = ListingUrl(prefCode, 50, 0);
  FetchResult listing = form.Whole() ? site.Get(listingUrl) : FetchResult{};
  PageText page;
  ListingRead read;
  std::string listingSeen;
  if (!form.Whole()) {
    listingSeen = "検索フォームの送信に失敗しました（" + Missing(form) + "）";
  } else if (const std::string why = Missing(listing); !why.empty()) {
    listingSeen = "一覧を取得できませんでした（" + why + "）";
  } else {
    page.Assign(std::move(listing.body));
    std::string businessCode;
    read = ReadListing(page.lines(), businessCode);
    const std::string_view first = page.lines().empty() ? std::string_view() : page.lines().front();
    if (!read.json) {
      listingSeen = "JSON ではありません（先頭: " + Opening(first) + "）";
    } else {
      listingSeen = std::string(read.hasTotal ? "total " + std::to_string(read.total) : "total がありません") +
                    "、事業所 " + Count(read.businesses.size());
      if (!read.statusOk) listingSeen += "、status が success ではありません";
      if (!read.whole) listingSeen += "、入れ子が深すぎます";
    }
  }
  const auto& businesses = read.businesses;
  verdict(SiteRule::ListingIsJson, "一覧が JSON で、件数（total）と事業所がある",
          read.json && read.Understood(true) && read.total > 0 && !businesses.empty(), listingSeen);

  const std::string noRows = listingSeen.empty() ? "一覧に事業所がありません" : "一覧を読めません: " + listingSeen;
  {
    std::size_t withVersion = 0;
    std::string example;
    for (const ListingBusiness& b : businesses) {
      if (!AllDigits(b.versionCode)) continue;
      ++withVersion;
      if (example.empty()) example = "（例: ServiceCd " + b.serviceCode + " → VersionCd " + b.versionCode + "）";
    }
    verdict(SiteRule::RowsCarryVersion, "一覧の行に VersionCd（詳細ページの番号）がある",
            !businesses.empty() && withVersion == businesses.size(),
            businesses.empty() ? noRows : Count(businesses.size()) + "中 " + Count(withVersion) + example);
  }
  {
    std::size_t others = 0;
    std::set<std::string> otherCodes;
    for (const ListingBusiness& b : businesses) {
      if (TrimText(b.serviceCode) == service) continue;
      ++others;
      if (otherCodes.size() < 5) otherCodes.insert(b.serviceCode);
    }
    std::string seen;
    if (businesses.empty()) {
      seen = noRows;
    } else if (others == 0) {
      seen = Count(businesses.size()) + "すべて ServiceCd " + service;
    } else {
      std::string codes;
      for (const auto& c : otherCodes) codes += (codes.empty() ? "" : ", ") + c;
      seen = Count(businesses.size()) + "中 " + Count(others) + "が ServiceCd " + service + " 以外（" + codes +
             "）: サイトが検索条件を適用していません";
    }
    verdict(SiteRule::ServiceFilterHolds, "サービスの絞り込み（ServiceCd " + service + "）が効いている",
            !businesses.empty() && others == 0, seen);
  }

  // The first listed business of the service asked for (else the first one).
  {
    std::size_t pick = 0;
    for (std::size_t i = 0; i < businesses.size(); ++i) {
      if (TrimText(businesses[i].serviceCode) == service) {
        pick = i;
        break;
      }
    }
    bool holds = false;
    std::string seen;
    if (businesses.empty()) {
      seen = noRows;
    } else {
      const std::string url =
          DetailUrl(ListedDetailPath(prefCode, businesses[pick], static_cast<int>(pick) + 1));
      FetchResult detail = site.Get(url);
      seen = url + ": ";
      if (const std::string why = Missing(detail); !why.empty()) {
        seen += "取得できませんでした（" + why + "）";
      } else {
        page.Assign(std::move(detail.body));
        const DetailRead scan = ReadDetailPage(page.lines(), page.content(), url);
        const std::string asked = AskedBusinessNumber(url);
        const std::string shown = Cp932ToUtf8(TrimText(ToHalfWidth(scan.row[kColJigyosyoNo])));
        if (!scan.anyLabel) {
          seen += "知っている見出しがありません（エラーページか、ページの形式が変わりました）";
        } else if (shown.empty()) {
          seen += "介護保険事業所番号がありません（別の表示のページです）";
        } else if (!scan.understood || asked.empty()) {
          seen += "介護保険事業所番号 " + shown + " は求めた " + (asked.empty() ? "（なし）" : asked) + " と違います";
        } else {
          holds = true;
          seen += "介護保険事業所番号 " + shown + "、事業所名 " + Cp932ToUtf8(scan.row[kColName]);
        }
      }
    }
    verdict(SiteRule::DetailIsAsked, "最初の事業所の詳細ページを読み取れ、求めた事業所である", holds, seen);
  }

  {
    FetchResult latest = site.Get(LatestListUrl(prefCode));
    bool holds = false;
    std::string seen;
    if (const std::string why = Missing(latest); !why.empty()) {
      seen = "取得できませんでした（" + why + "）";
    } else {
      page.Assign(std::move(latest.body));
      const auto entries = CollectLatestEntries(page.lines());
      const auto withIcons = static_cast<std::size_t>(std::count_if(
          entries.begin(), entries.end(), [](const LatestEntry& e) { return !e.updateType.empty(); }));
      holds = !entries.empty() && withIcons > 0;
      seen = Count(entries.size()) + "、更新アイコンのある事業所 " + Count(withIcons);
    }
    verdict(SiteRule::LatestHasIcons, "最新の更新一覧に事業所と更新アイコンがある", holds, seen);
  }

  {
    const FetchResult map = site.Get(MapServiceUrl(prefCode));
    bool holds = false;
    std::string seen;
    if (const std::string why = Missing(map); !why.empty()) {
      seen = "取得できませんでした（" + why + "）";
    } else {
      const auto cities = ParseCityPage(SplitPageLines(map.body), 1);
      holds = !cities.empty();
      seen = Count(cities.size());
      if (holds) seen += "（" + cities.front().cityName + " ほか）";
    }
    verdict(SiteRule::MapHasCities, "地図のページに市区町村がある", holds, seen);
  }

  report.requests = fetcher.RequestsMade();
  return report;
}

}  // namespace pelun
