// Every URL of the website the program asks for, built in one place.
#pragma once

#include <string>
#include <string_view>

namespace pelun {

// The public care-service information website.
inline constexpr std::string_view kSiteHost = "www.kaigokensaku.mhlw.go.jp";
// The map service whose links on a detail page carry the coordinates.
inline constexpr std::string_view kMapLinkMarker = "maps.google.co.jp";

// A prefecture's top page, "https://…/13/index.php"; the search form is
// posted to the same address.
std::string PrefectureTopUrl(std::string_view prefCode);

// The search result listing: `pageSize` rows from `offset` on, sorted by
// JigyosyoCd.
std::string ListingUrl(std::string_view prefCode, int pageSize, int offset);

// A prefecture's latest-updates list.
std::string LatestListUrl(std::string_view prefCode);

// The path of a business's (short) detail page; `sequence` is its 1-based
// place in the area's listing, written with at least three digits.
std::string DetailPath(std::string_view prefCode, int sequence, std::string_view businessCode,
                       std::string_view serviceCode);
// The same path with the page's number as the listing names it ("001").
std::string DetailPath(std::string_view prefCode, std::string_view number, std::string_view businessCode,
                       std::string_view serviceCode);

// The value of `name` in a URL's query ("" when it is not there).
std::string_view QueryValue(std::string_view url, std::string_view name);

// What a detail page's URL names: the prefecture (the two digits before
// "/index.php" in its path), the business number (JigyosyoCd) and the service
// code (ServiceCd) of its query; each "" where the URL has none.
struct DetailUrlParts {
  std::string_view prefecture;  // "13"
  std::string_view business;    // "1310100001-00"
  std::string_view service;     // "110"
};
DetailUrlParts ParseDetailUrl(std::string_view url);

// The URL of the full detail page for a listing's path: every "kani" in the
// path becomes "kihon", and "https://" + site host goes in front.
std::string DetailUrl(std::string_view path);

// The prefecture's top page and its map-service search page (which holds
// the city list), both over plain HTTP.
std::string PlainPrefectureTopUrl(std::string_view prefCode);
std::string MapServiceUrl(std::string_view prefCode);

}  // namespace pelun
