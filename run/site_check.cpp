/*
 * Checks, for one prefecture, whether the site still behaves as the job expects, by making a fixed
 * series of requests and recording one verdict per rule: whether it holds and what was seen.
 * SiteCheck runs the steps in order on one shared fetch chain and one page buffer. The first
 * search's listing is the base that later steps read or compare their totals against, and the map
 * page's cities feed the city search. CorporationTypeTally collects rows from every search and is
 * judged last; the verdicts are then sorted by rule and the request count is added.
 */
#include "run/site_check.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "areas/city_page.h"
#include "engine/detail.h"
#include "engine/detail_read.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "run/site_search.h"
#include "transport/page.h"
#include "site/catalog.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

using namespace site_check;

// An empty string is not all digits, so a row with no VersionCd fails.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// An empty report does not hold: at least one verdict is needed.
bool SiteCheckReport::AllHold() const {
  return !verdicts.empty() &&
         std::all_of(verdicts.begin(), verdicts.end(), [](const SiteRuleVerdict& v) { return v.holds; });
}

// Every catalog corporation type except the one with code "05", in catalog order.
std::vector<std::string> SiteCheckOptions::DefaultCorporationTypes() {
  std::vector<std::string> codes;
  for (const CatalogEntry& type : kCorporationTypes)
    if (type.code != "05") codes.emplace_back(type.code);
  return codes;
}

namespace {

// The corporation types of every search made (each asks for them): by the
// rows that carry one, each business once; judged once all are in.
class CorporationTypeTally {
 public:
  // Keeps a reference to `asked`, so that vector must outlive the tally; in SiteCheck it is the
  // options' own list.
  explicit CorporationTypeTally(const std::vector<std::string>& asked) : asked_(asked) {}

  void Add(const std::vector<ListingBusiness>& rows) {
    for (const ListingBusiness& b : rows) {
      // Rows with a blank type tell nothing and are skipped. A business and service pair already
      // counted is skipped too, because further searches can list the same businesses again.
      if (TrimText(b.houjinType).empty() || !seen_.insert({b.businessCode, b.serviceCode}).second) continue;
      ++typedRows_;
      if (!OfOtherCorporationType(b, asked_)) continue;
      ++otherTypeRows_;
      // At most five distinct types are kept as examples for the report; the counts go on past
      // that.
      if (otherTypes_.size() < 5) otherTypes_.insert(TrimText(b.houjinType));
    }
  }

  // At least one typed row is needed: with none the rule cannot be judged and does not hold.
  bool Holds() const { return typedRows_ > 0 && otherTypeRows_ == 0; }

  // `noBusinesses` wins over the counts, so an empty first listing reports `noRows` even when
  // further searches found typed rows.
  std::string Seen(bool noBusinesses, const std::string& noRows) const {
    const std::string asked = "HoujinType " + Joined(asked_) + " を指定: ";
    if (noBusinesses) return noRows;
    if (typedRows_ == 0) return asked + "一覧の行に HoujinType がなく、確かめられません";
    if (otherTypeRows_ == 0) return asked + "HoujinType のある " + Count(typedRows_) + "すべてが指定の種類";
    return asked + "HoujinType のある " + Count(typedRows_) + "中 " + Count(otherTypeRows_) + "が指定外（" +
           Joined(otherTypes_) + "）: サイトがこの条件を適用していません";
  }

 private:
  const std::vector<std::string>& asked_;
  std::size_t typedRows_ = 0;
  std::size_t otherTypeRows_ = 0;
  std::set<std::string> otherTypes_;
  std::set<std::pair<std::string, std::string>> seen_;
};

// One check of the site: each step asks its pages and adds its verdicts, in
// the order the requests are made.
class SiteCheck {
 public:
  // Members are built in declaration order, so http_ exists before fetcher_ uses it and fetcher_
  // exists before site_. options.transport, when given, replaces the HTTP transport.
  SiteCheck(std::string_view prefCode, const SiteCheckOptions& options)
      : options_(options),
        prefCode_(prefCode),
        service_(options.serviceCode),
        http_(options.stop),
        fetcher_(options.transport ? *options.transport : http_, options.politeness, options.stop),
        site_(fetcher_, options.stop),
        types_(options.corporationTypes) {
    // The base request covers the whole prefecture with the chosen service and corporation types
    // and no keyword; each further search copies it and changes one condition.
    report_.prefCode = prefCode_;
    request_.prefectures = {prefCode_};
    request_.serviceCode = service_;
    request_.corporationTypes = options.corporationTypes;
  }

  // The order is required. The first search must come before every step that reads its rows or
  // total, and ReadCities before CheckCity. CheckCorporationTypes comes last so the tally includes
  // the keyword and city searches' rows. report_ is moved out, so Run is for a single call.
  SiteCheckReport Run() {
    SearchFirst();
    CheckVersions();
    CheckServiceFilter();
    types_.Add(Businesses());
    CheckDetail();
    CheckLatest();
    ReadCities();
    CheckKeyword();
    CheckCity();
    CheckCorporationTypes();
    // The sort is stable, so verdicts of the same rule keep the order their requests were made in.
    std::stable_sort(report_.verdicts.begin(), report_.verdicts.end(),
                     [](const SiteRuleVerdict& a, const SiteRuleVerdict& b) { return a.rule < b.rule; });
    report_.requests = fetcher_.RequestsMade();
    return std::move(report_);
  }

 private:
  void Verdict(SiteRule rule, std::string name, bool holds, std::string seen) {
    report_.verdicts.push_back({rule, holds, std::move(name), std::move(seen)});
  }

  const std::vector<ListingBusiness>& Businesses() const { return first_.read.businesses; }

  // The search: top page, form, listing, as a job asks for them.
  void SearchFirst() {
    // The top page is fetched first, as a job would, before the search form and listing.
    site_.Get(PrefectureTopUrl(prefCode_));
    first_ = RunSearch(site_, page_, request_, prefCode_, "", 50);
    const std::string& problem = first_.problem;
    shownListing_ = problem.empty() ? ListingSummary(first_.read) : problem;
    // These texts are kept so later steps can give the same explanation when there is nothing to
    // judge or compare.
    noRows_ = problem.empty() ? "一覧に事業所がありません" : "一覧を読めません: " + problem;
    Verdict(SiteRule::ListingIsJson, "一覧が JSON で、件数（total）と事業所がある",
            first_.Usable() && !Businesses().empty(), shownListing_);
  }

  void CheckVersions() {
    const auto& businesses = Businesses();
    std::size_t withVersion = 0;
    std::string example;
    for (const ListingBusiness& b : businesses) {
      // A VersionCd that is empty or not all digits counts as missing. The rule holds only when
      // every row has one, and the first good row gives the example.
      if (!AllDigits(b.versionCode)) continue;
      ++withVersion;
      if (example.empty()) example = "（例: ServiceCd " + b.serviceCode + " → VersionCd " + b.versionCode + "）";
    }
    Verdict(SiteRule::RowsCarryVersion, "一覧の行に VersionCd（詳細ページの番号）がある",
            !businesses.empty() && withVersion == businesses.size(),
            businesses.empty() ? noRows_ : Count(businesses.size()) + "中 " + Count(withVersion) + example);
  }

  void CheckServiceFilter() {
    const auto& businesses = Businesses();
    std::size_t others = 0;
    std::set<std::string> otherCodes;
    for (const ListingBusiness& b : businesses) {
      // The row's code is trimmed before comparing; the example codes keep their untrimmed form,
      // at most five distinct.
      if (TrimText(b.serviceCode) == service_) continue;
      ++others;
      if (otherCodes.size() < 5) otherCodes.insert(b.serviceCode);
    }
    std::string seen;
    if (businesses.empty()) {
      seen = noRows_;
    } else if (others == 0) {
      seen = Count(businesses.size()) + "すべて ServiceCd " + service_;
    } else {
      seen = Count(businesses.size()) + "中 " + Count(others) + "が ServiceCd " + service_ + " 以外（" +
             Joined(otherCodes) + "）: サイトが検索条件を適用していません";
    }
    Verdict(SiteRule::ServiceFilterHolds, "サービスの絞り込み（ServiceCd " + service_ + "）が効いている",
            !businesses.empty() && others == 0, seen);
  }

  // The first business a run would fetch, under the number a run would
  // name its page by (its place among the businesses fetched).
  void CheckDetail() {
    const auto& businesses = Businesses();
    std::size_t pick = 0;
    int position = 1;
    // Rows of another service or corporation type are ones a run would skip. The loop stops at the
    // first row kept, so position comes out as 1; when no row is kept, the first row is used with
    // position 1.
    for (std::size_t i = 0, fetched = 0; i < businesses.size(); ++i) {
      if (OfOtherService(businesses[i], service_) || OfOtherCorporationType(businesses[i], options_.corporationTypes))
        continue;
      pick = i;
      position = static_cast<int>(++fetched);
      break;
    }
    bool holds = false;
    std::string seen;
    if (businesses.empty()) {
      seen = noRows_;
    } else {
      const std::string url = DetailUrl(FetchedDetailPath(prefCode_, businesses[pick], service_, position));
      seen = url + ": ";
      // ReadAskedDetail appends to `seen` after the URL, so the verdict shows both.
      holds = ReadAskedDetail(url, seen);
    }
    Verdict(SiteRule::DetailIsAsked, "最初の事業所の詳細ページを読み取れ、求めた事業所である", holds, seen);
  }

  // Fetches the detail page `url` and adds to `seen` what it shows; whether
  // it is the business asked for.
  bool ReadAskedDetail(const std::string& url, std::string& seen) {
    FetchResult detail = site_.Get(url);
    // Missing gives a non-empty reason when the fetch did not yield a page to read.
    if (const std::string why = Missing(detail); !why.empty()) {
      seen += "取得できませんでした（" + why + "）";
      return false;
    }
    // page_ is shared with the other steps and overwritten here; the scan reads it before any
    // further fetch.
    page_.Assign(std::move(detail.body));
    const DetailRead scan = ReadDetailPage(page_.lines(), page_.content(), url);
    const std::string asked = AskedBusinessNumber(url);
    // The number on the page is made half-width and trimmed, then shown in UTF-8.
    const std::string shown = Cp932ToUtf8(TrimText(ToHalfWidth(scan.row[kColJigyosyoNo])));
    // Cases run from worst to best: no known label at all, a page without the number, a number not
    // confirmed as the one asked (or no number in the URL), then success with the number and name.
    if (!scan.anyLabel) {
      seen += "知っている見出しがありません（エラーページか、ページの形式が変わりました）";
    } else if (shown.empty()) {
      seen += "介護保険事業所番号がありません（別の表示のページです）";
    } else if (!scan.understood || asked.empty()) {
      seen += "介護保険事業所番号 " + shown + " は求めた " + (asked.empty() ? "（なし）" : asked) + " と違います";
    } else {
      seen += "介護保険事業所番号 " + shown + "、事業所名 " + Cp932ToUtf8(scan.row[kColName]);
      return true;
    }
    return false;
  }

  void CheckLatest() {
    FetchResult latest = site_.Get(LatestListUrl(prefCode_));
    bool holds = false;
    std::string seen;
    if (const std::string why = Missing(latest); !why.empty()) {
      seen = "取得できませんでした（" + why + "）";
    } else {
      page_.Assign(std::move(latest.body));
      const auto entries = CollectLatestEntries(page_.lines());
      const auto withIcons = static_cast<std::size_t>(
          std::count_if(entries.begin(), entries.end(), [](const LatestEntry& e) { return !e.updateType.empty(); }));
      // Holds only when at least one entry carries an update icon; entries without icons are not
      // enough.
      holds = !entries.empty() && withIcons > 0;
      seen = Count(entries.size()) + "、更新アイコンのある事業所 " + Count(withIcons);
    }
    Verdict(SiteRule::LatestHasIcons, "最新の更新一覧に事業所と更新アイコンがある", holds, seen);
  }

  void ReadCities() {
    const FetchResult map = site_.Get(MapServiceUrl(prefCode_));
    std::string seen;
    if (const std::string why = Missing(map); !why.empty()) {
      seen = "取得できませんでした（" + why + "）";
    } else {
      // On a failed fetch cities_ stays empty, and CheckCity then reports that instead of
      // searching.
      cities_ = ParseCityPage(SplitPageLines(map.body), 1);
      seen = Count(cities_.size());
      if (!cities_.empty()) seen += "（" + cities_.front().cityName + " ほか）";
    }
    Verdict(SiteRule::MapHasCities, "地図のページに市区町村がある", !cities_.empty(), seen);
  }

  // Each further search adds one condition to the first and asks for a few
  // rows only: its total is what counts. A total of the first search is
  // needed to compare with.
  bool Comparable() const { return first_.Usable() && first_.read.total > 0; }

  // Empty when a base exists, else the reason there is none, citing the first listing.
  std::string NoBase() const { return Comparable() ? "" : "比べる一覧がありません（" + shownListing_ + "）"; }

  // A further search made and its rows' corporation types counted.
  Search SearchFurther(const JobRequest& request, std::string_view cityCode) {
    // Passes 10 where the first search passes 50, since only the total is compared; the rows still
    // go to the corporation type tally.
    Search s = RunSearch(site_, page_, request, prefCode_, cityCode, 10);
    types_.Add(s.read.businesses);
    return s;
  }

  // Why a further search's listing cannot be compared, or "".
  static std::string Unusable(const Search& s) {
    // A search problem is reported as it stands; an unusable listing is reported with its summary.
    if (!s.problem.empty()) return s.problem;
    return s.Usable() ? std::string() : "一覧を読めません（" + ListingSummary(s.read) + "）";
  }

  // Whether `s` lists fewer businesses than the first search, and what was
  // seen, headed by `what`.
  std::pair<bool, std::string> Narrowed(const Search& s, std::string_view what) const {
    // The total must be strictly fewer: with a first total of 120, a city total of 30 holds, while
    // 120 fails and gets the note that the site ignored the condition.
    if (const std::string why = Unusable(s); !why.empty()) return {false, std::string(what) + ": " + why};
    const bool fewer = s.read.total < first_.read.total;
    // When the first search has no usable total, 0 is shown as the base.
    const std::string base = "絞り込む前 " + Count(Comparable() ? static_cast<std::size_t>(first_.read.total) : 0);
    std::string seen = std::string(what) + ": " + Count(static_cast<std::size_t>(s.read.total)) + "、" + base;
    if (!fewer) seen += ": サイトがこの条件を適用していません";
    return {fewer, seen};
  }

  void CheckKeyword() {
    const auto words = KeywordWords(Businesses());
    bool orHolds = false, andHolds = false;
    std::string orSeen, andSeen;
    if (!Comparable()) {
      orSeen = andSeen = NoBase();
    } else if (words.empty()) {
      orSeen = andSeen = "一覧に事業所名（JigyosyoName）が2つ以上ありません";
    } else {
      // The OR search runs before the AND one, both from the base request with the same words.
      JobRequest keyword = request_;
      keyword.keyword = words;
      keyword.keywordAnd = false;
      const Search anyWord = SearchFurther(keyword, "");
      keyword.keywordAnd = true;
      const Search allWords = SearchFurther(keyword, "");
      const std::string shown = "「" + words + "」";
      std::tie(orHolds, orSeen) = Narrowed(anyWord, "キーワード" + shown + "（OR）");
      // The words come from names in the listing, so an OR total of 0 fails the rule even though 0
      // is fewer.
      if (orHolds && anyWord.read.total == 0) {
        orHolds = false;
        orSeen += ": 一覧にある事業所の名前で 0件です";
      }
      // AND is judged against OR, not against the first search: 8 with AND and 20 with OR holds,
      // while 20 and 20 does not. An unusable AND search is reported before an unusable OR one.
      if (const std::string why = Unusable(allWords); !why.empty()) {
        andSeen = "キーワード" + shown + "（AND）: " + why;
      } else if (const std::string whyOr = Unusable(anyWord); !whyOr.empty()) {
        andSeen = "キーワード" + shown + "（OR）: " + whyOr;
      } else {
        andHolds = allWords.read.total < anyWord.read.total;
        andSeen = "キーワード" + shown + " AND " + Count(static_cast<std::size_t>(allWords.read.total)) + "、OR " +
                  Count(static_cast<std::size_t>(anyWord.read.total));
        if (!andHolds) andSeen += ": サイトが AND/OR の指定を適用していません";
      }
    }
    Verdict(SiteRule::KeywordNarrows, "キーワードの絞り込みが効いている", orHolds, orSeen);
    Verdict(SiteRule::KeywordAndNarrowsMore, "キーワードの AND が OR より絞り込む", andHolds, andSeen);
  }

  void CheckCity() {
    bool holds = false;
    std::string seen;
    if (!Comparable()) {
      seen = NoBase();
    } else if (cities_.empty()) {
      seen = "地図のページから市区町村がわかりません";
    } else {
      // Only the map page's first city is tried. The request switches to city mode by clearing the
      // prefecture list and naming the prefecture as the cities' own.
      const CityRow& city = cities_.front();
      JobRequest inCity = request_;
      inCity.prefectures.clear();
      inCity.cityPrefecture = prefCode_;
      inCity.cities = {{city.cityId, city.cityName}};
      const Search s = SearchFurther(inCity, city.cityId);
      std::tie(holds, seen) = Narrowed(s, "市区町村 " + city.cityName + "（" + city.cityId + "）");
    }
    Verdict(SiteRule::CityNarrows, "市区町村の絞り込みが効いている", holds, seen);
  }

  void CheckCorporationTypes() {
    // Judged from the tally of the first search and every further search.
    Verdict(SiteRule::CorporationTypeHolds, "法人の種類の絞り込みが効いている", types_.Holds(),
            types_.Seen(Businesses().empty(), noRows_));
  }

  // A reference to the caller's options, which must outlive this object; types_ also refers into
  // them.
  const SiteCheckOptions& options_;
  const std::string prefCode_;
  const std::string service_;
  HttpTransport http_;
  PoliteFetcher fetcher_;
  Budget site_;
  CorporationTypeTally types_;
  JobRequest request_;
  // One page buffer, reused by each fetch whose page is read line by line.
  PageText page_;
  SiteCheckReport report_;
  // Set by SearchFirst; the base for most later steps.
  Search first_;
  std::string shownListing_;  // what the first listing held, or why there is none
  std::string noRows_;        // why the first listing has no rows to judge
  std::vector<CityRow> cities_;
};

}  // namespace

// Each call builds a fresh check with its own fetch chain, so every call makes its own requests.
SiteCheckReport CheckSite(std::string_view prefCode, const SiteCheckOptions& options) {
  return SiteCheck(prefCode, options).Run();
}

}  // namespace pelun
