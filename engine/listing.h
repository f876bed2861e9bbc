// The search result listing: one line of JSON-like text read as comma
// separated items, never parsed as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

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
