// Rebuilds the city table T01_CITY from the website: for each of the 47
// prefectures, the prefecture's top page and then its map-service search page
// (plain HTTP), whose city list gives one row per city.
//
// The table is replaced in one transaction, and only when every prefecture's
// page arrived: a refresh that fails or is stopped leaves the old table as it
// was and says which prefecture it did not get. A page without a city list
// is no failure (that prefecture gets no rows), but a refresh that found no
// city at all keeps the old table too.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "areas/area_db.h"
#include "areas/city_page.h"
#include "site/catalog.h"
#include "transport/polite_fetcher.h"

namespace pelun {

// What a refresh would do to the city table, told before it is done.
struct CityChange {
  int oldCount = 0;  // cities in the table now
  int newCount = 0;  // cities the site's pages gave
  // Prefectures (1..47) that would have no city: their page arrived but
  // held no city list, or an empty one.
  std::vector<int> prefecturesWithoutCity;

  // More than a tenth of the cities would go: worth a question first.
  bool LosesMany() const { return 10LL * newCount < 9LL * oldCount; }
};

// The change for the user, UTF-8, one line each: "市区町村の数: 1896 → 50"
// and, when there are any, the prefectures that would have no city.
std::vector<std::string> DescribeCityChange(const CityChange& change);

struct RefreshOptions {
  // The pause after every request (500 ms); no request is tried again.
  Politeness politeness = Politeness::ForCityRefresh();
  // What answers the requests under the polite layer; null: the site.
  Fetcher* transport = nullptr;
  // Called with p (1..47) after prefecture p was read; the window shows
  // p + "/47 取得". May be empty.
  std::function<void(int prefecture)> progress;
  // When given and set, the refresh ends before the next request or within
  // a running one, leaving the table unchanged.
  const std::atomic<bool>* stop = nullptr;
  // Asked once every page has arrived, before the table is replaced; false
  // keeps the table as it was (RefreshOutcome::Declined). Empty: replace.
  std::function<bool(const CityChange& change)> confirm;
};

enum class RefreshOutcome {
  Replaced,     // every page read; T01_CITY now holds their cities
  PageMissing,  // a map-service page did not arrive; T01_CITY unchanged
  Stopped,      // the stop flag ended it; T01_CITY unchanged
  NoCities,     // every page arrived, but none held a city (the site's pages
                // have changed?); T01_CITY unchanged rather than emptied
  Declined,     // the change was not confirmed; T01_CITY unchanged
};

struct RefreshResult {
  RefreshOutcome outcome = RefreshOutcome::Replaced;
  int failedPrefecture = 0;  // 1..47: the prefecture not read (not Replaced)
  long httpStatus = 0;       // PageMissing: the status that came, 0 for none
  int cityCount = 0;         // Replaced: rows stored
  // Prefectures whose page arrived but gave no city (no list, or an empty
  // one): they get no rows. Worth a look when it is many.
  std::vector<int> prefecturesWithoutList;
  CityChange change;    // Replaced, Declined: what was (or would have been) done
  std::string message;  // a sentence for the user, UTF-8; empty when Replaced

  bool Replaced() const { return outcome == RefreshOutcome::Replaced; }
};

// Runs the refresh on the calling thread. The database is opened and checked
// before the first request. Throws AreaDbError when the store fails (the
// table then stays as it was).
RefreshResult RefreshCities(AreaDb& db, const RefreshOptions& options = {});

}  // namespace pelun
