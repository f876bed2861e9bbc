// Whether the website still is what the program reads: a few requests (at
// most kSiteCheckMaxRequests, through the polite fetcher), one verdict per
// rule with what was seen. For a user to run when a job finds nothing or
// odd rows, and to attach to a report.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "transport/polite_fetcher.h"

namespace pelun {

inline constexpr int kSiteCheckMaxRequests = 12;

enum class SiteRule {
  ListingIsJson,          // the listing is JSON with a total and businesses
  RowsCarryVersion,       // its rows carry a VersionCd of digits
  ServiceFilterHolds,     // it lists only the service the form asked for
  CorporationTypeHolds,   // its rows carry only the corporation types asked for
  KeywordNarrows,         // a keyword (OR) lists fewer businesses, and some
  KeywordAndNarrowsMore,  // the same words with AND list fewer still
  CityNarrows,            // a city lists fewer businesses
  DetailIsAsked,          // the first business's detail page is understood and is that business
  LatestHasIcons,         // the latest-updates list has entries and update icons
  MapHasCities,           // the map page lists cities
};

struct SiteRuleVerdict {
  SiteRule rule;
  bool holds = false;
  std::string name;  // the rule in a few words (UTF-8)
  std::string seen;  // what the site gave (UTF-8)
};

struct SiteCheckOptions {
  // A job's pause; a refusal (403, 429) is told at once as the page's
  // status rather than waited out for minutes as a run does.
  Politeness politeness = [] {
    Politeness p = Politeness::ForJob();
    p.refusalTries = 0;
    return p;
  }();
  // What answers the requests under the polite layer; null: the site.
  Fetcher* transport = nullptr;
  // When given and set, no further request is made; the rules not reached fail.
  const std::atomic<bool>* stop = nullptr;
  // The service the search form asks for: 訪問介護, listed in every prefecture.
  std::string serviceCode = "110";
  // The corporation types it asks for: every one but 営利法人, which most
  // businesses of the service are, so that the rows of a site that ignores
  // them show 営利法人 at once.
  std::vector<std::string> corporationTypes = DefaultCorporationTypes();
  static std::vector<std::string> DefaultCorporationTypes();
};

struct SiteCheckReport {
  std::string prefCode;
  std::vector<SiteRuleVerdict> verdicts;  // every rule, in SiteRule's order
  long requests = 0;                      // requests made
  bool AllHold() const;
};

// Checks the site with the prefecture `prefCode` ("13"): its top page; the
// search form with the service and corporation type conditions and its
// listing; the detail page of the first business a run would fetch, under
// the number a run would use; the latest-updates list; the map page; and
// three more searches, each adding one condition to the first: a keyword of
// two words from the first listing's names with OR, the same with AND, and
// the map page's first city. Each total is compared with the first search's.
SiteCheckReport CheckSite(std::string_view prefCode, const SiteCheckOptions& options = {});

}  // namespace pelun
