// The search result listing. Its first line is read as JSON, by key; a line
// that is not JSON is read the older way, as comma-separated items.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// One business of a listing page.
struct ListingBusiness {
  std::string businessCode;  // JigyosyoCd "-" JigyosyoSubCd: "1310100001-00"
  std::string serviceCode;   // ServiceCd: "110"
  std::string versionCode;   // VersionCd, the number its detail page is named by ("001"); "" when not given
  std::string houjinType{};  // HoujinType, its corporation's type ("01", "99"); "" when not given
  std::string name{};        // JigyosyoName (UTF-8); "" when not given
  bool operator==(const ListingBusiness&) const = default;
};

// Whether a listed business is shown by its row to be of another service
// than `chosenService` ("" chooses none): a row without a ServiceCd is not.
bool OfOtherService(const ListingBusiness& business, std::string_view chosenService);
// Whether a listed business is shown by its row to be of a corporation type
// not among `chosenTypes` (none chosen: all are): a row without a HoujinType
// is not.
bool OfOtherCorporationType(const ListingBusiness& business, const std::vector<std::string>& chosenTypes);

// A listing page as read.
struct ListingRead {
  bool json = false;      // the line is JSON (else it was read as comma-separated items)
  bool whole = true;      // JSON: read to its end (false: nested too deeply to be a listing)
  bool statusOk = true;   // JSON: no "status", or "success"
  bool hasTotal = false;  // a total was found, usable or not
  int total = 0;          // its value; -1 when it is not an integer; 0 when there is none
  std::vector<ListingBusiness> businesses;

  // Whether the page is a listing as the program knows it. The first page
  // decides the total. Read as items: a "total" item or a business. Read as
  // JSON: a status of "success" (or none) and a total that is not negative;
  // on the first page the total is there, and businesses are listed exactly
  // when it is above 0; a later page may leave the total out.
  bool Understood(bool firstPage) const;
};

// Reads a listing page (its lines, as the site sent them). JSON: the total
// is the "total" member of "pager", else the last "total" member anywhere (a
// number, or a string of digits that may hold commas); the businesses are
// the objects of "data" that hold "JigyosyoCd" (else every object that holds
// it, in document order), each read by key. A UTF-8 BOM is skipped. A first
// line that is not JSON is read as SplitListingLine, FindListingTotal and
// ListingPairs do, `businessCode` carrying the code from page to page there.
ListingRead ReadListing(std::span<const std::string_view> lines, std::string& businessCode);
// The path of a listed business's detail page: named by its VersionCd when
// the listing gives one of digits only, else by its 1-based `position` in
// the area's listing.
std::string ListedDetailPath(std::string_view prefCode, const ListingBusiness& business, int position);

// The path a run fetches a listed business's page by, as ListedDetailPath
// gives it; a row that names no service, with `chosenService` chosen, is one
// of the chosen service, and its page is named by that service.
std::string FetchedDetailPath(std::string_view prefCode, const ListingBusiness& business,
                              std::string_view chosenService, int position);

// The JSON reading alone; nullopt when `line` is not JSON.
std::optional<ListingRead> ReadJsonListing(std::string_view line);

// Splits the listing's first line into items. Items are separated by commas
// and nothing is trimmed; a comma as the very last byte adds one empty item;
// an item that begins with a double quote runs to its closing quote (commas
// inside do not separate, "" stands for one quote, the enclosing quotes are
// dropped; without a closing quote it takes the rest of the line); text after
// a closing quote up to the next comma is an item of its own. An empty line
// has no items.
std::vector<std::string> SplitListingLine(std::string_view line);

// The value of the last "total" item: the next item with every colon, double
// quote and comma removed, read as a decimal integer (-1 when it is not one).
// 0 when there is no "total" item or when it is the last item.
int FindListingTotal(const std::vector<std::string>& items);
// A total's text as the listing writes it: every colon, double quote and
// comma removed, blanks trimmed, read as a decimal integer; -1 when it is
// not one.
int ListingTotalValue(std::string_view text);
// Whether the items hold a "total" item at all.
bool HasListingTotal(const std::vector<std::string>& items);

// An item with its blanks trimmed and every colon and double quote removed.
std::string CleanListingValue(std::string_view item);

// One business of the listing: the code of the nearest "JigyosyoCd" pair
// before its "ServiceCd" pair (ten digits, "-", the value that follows), and
// its service code.
struct ListingPair {
  std::string businessCode;
  std::string serviceCode;
  bool operator==(const ListingPair&) const = default;
};

// Every "ServiceCd" pair of the items, in order, each with the business code
// in force at that point. `businessCode` carries the code in (from an earlier
// page) and out. Nothing is de-duplicated.
std::vector<ListingPair> ListingPairs(const std::vector<std::string>& items, std::string& businessCode);

// The businesses of a listing's earlier pages, held compactly: a listing of
// a whole prefecture runs to tens of thousands. A business code of the
// site's form ("1310100001-00": up to 12 digits, "-", up to 2 digits) with a
// service code of 3 digits packs exactly into 64 bits, the digits' counts
// included; any other pair is kept as it is.
class SeenBusinesses {
 public:
  bool Contains(const ListingPair& pair) const;
  void AddPage(const std::vector<ListingPair>& pairs);

 private:
  static std::optional<std::uint64_t> Pack(const ListingPair& pair);

  std::vector<std::uint64_t> packed_;  // sorted
  std::set<std::pair<std::string, std::string>> others_;
};

}  // namespace pelun
