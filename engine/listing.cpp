/*
 * Reads the site's listing pages in their comma-separated form and decides what a read page means.
 * SplitListingLine breaks the first line into items. FindListingTotal and HasListingTotal look for
 * the "total" item, and ListingPairs pairs each ServiceCd with the JigyosyoCd code in force,
 * carrying that code across pages through its reference argument. ReadListing tries
 * ReadJsonListing first and uses these item readers only when the line is not JSON. The
 * detail-path helpers choose between a VersionCd and the listing position, and SeenBusinesses
 * keeps earlier pages' pairs, packed into sorted 64-bit keys where the codes allow it and in a set
 * otherwise.
 */
#include "engine/listing.h"

#include <algorithm>
#include <limits>

#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

// Optional sign, then one or more ASCII digits, within 32 bits.
bool ParseDecimal(std::string_view text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A lone sign or an empty text has no digits and is rejected.
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stops as soon as the magnitude passes INT_MAX + 1, so v cannot overflow on a long run of
    // digits; INT_MAX + 1 itself is let through because it is valid once negated.
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  // The positive side is settled here: "2147483648" passes the loop but fails this check, while
  // "-2147483648" passes.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(v);
  return true;
}

// Keeps every byte of text that is not among bytes, in order; the result is never longer than
// text, so one reserve covers it.
std::string RemoveBytes(std::string_view text, std::string_view bytes) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (bytes.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

// `s` as a decimal number of `min` to `max` digits.
bool Digits(std::string_view s, std::size_t min, std::size_t max, std::uint64_t& value) {
  // Both bounds count bytes, so an empty s fails whenever min is at least 1; with at most 12
  // digits, as Pack asks, value stays below 10^12.
  if (s.size() < min || s.size() > max) return false;
  value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Walks the line once with p as a cursor; each pass of the outer loop reads one item, quoted or
// plain, then steps over at most one comma. Example: a,"b,""c""",d gives a, then b,"c", then d.
std::vector<std::string> SplitListingLine(std::string_view line) {
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = line.size();
  while (p < n) {
    std::string item;
    if (line[p] == '"') {
      ++p;
      while (p < n) {
        if (line[p] == '"') {
          // A doubled quote inside quotes stands for one quote and does not close the item.
          if (p + 1 < n && line[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        item.push_back(line[p++]);
      }
    } else {
      // A plain item runs to the next comma or the end of the line; this branch also takes any
      // text left after a closing quote, making it an item of its own.
      const std::size_t comma = line.find(',', p);
      const std::size_t end = comma == std::string_view::npos ? n : comma;
      item.assign(line.substr(p, end - p));
      p = end;
    }
    items.push_back(std::move(item));
    if (p < n && line[p] == ',') {
      ++p;
      // The loop ends when p reaches n, so without this a trailing comma would add nothing: "a,"
      // gives "a" and "".
      if (p == n) items.emplace_back();
    }
  }
  return items;
}

int FindListingTotal(const std::vector<std::string>& items) {
  // Searches from the end so the last "total" item wins; items are trimmed before comparing, so "
  // total " also matches.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (TrimText(items[i]) == "total") {
      // A "total" with nothing after it counts as no total, not as an unreadable one.
      if (i + 1 >= items.size()) return 0;
      return ListingTotalValue(items[i + 1]);
    }
  }
  return 0;
}

// Example: "\"1,234\"" is trimmed, loses its quotes and comma, and reads as 1234; "abc" fails
// ParseDecimal and gives -1.
int ListingTotalValue(std::string_view text) {
  int value = 0;
  // Blanks left between the removed bytes and the digits (": 42") are
  // tolerated, as the site's JSON may put a space after the colon.
  return ParseDecimal(TrimText(RemoveBytes(TrimText(text), ":\",")), value) ? value : -1;
}

bool HasListingTotal(const std::vector<std::string>& items) {
  for (const auto& item : items)
    if (TrimText(item) == "total") return true;
  return false;
}

// Unlike ListingTotalValue, commas are kept here and nothing is trimmed after the removal.
std::string CleanListingValue(std::string_view item) { return RemoveBytes(TrimText(item), ":\""); }

// Items: a "total" item or one business is enough. JSON: a page cut short by depth, a status other
// than success or an unusable total fails at once; a later page then passes, while the first needs
// a total and businesses exactly when it is above 0. Example: a first page with total 0 and no
// businesses is understood; total 3 with none is not.
bool ListingRead::Understood(bool firstPage) const {
  if (!json) return hasTotal || !businesses.empty();
  if (!whole || !statusOk || (hasTotal && total < 0)) return false;
  if (!firstPage) return true;
  return hasTotal && (total > 0) == !businesses.empty();
}

bool OfOtherService(const ListingBusiness& business, std::string_view chosenService) {
  // An empty chosenService chooses no service, so nothing is excluded; a row whose ServiceCd trims
  // to empty is also kept, as it names no other service.
  if (chosenService.empty()) return false;
  const std::string listed = TrimText(business.serviceCode);
  return !listed.empty() && listed != chosenService;
}

bool OfOtherCorporationType(const ListingBusiness& business, const std::vector<std::string>& chosenTypes) {
  if (chosenTypes.empty()) return false;
  const std::string listed = TrimText(business.houjinType);
  // Exact match of the trimmed HoujinType against the chosen codes. Example: chosen {"01"}: row
  // "99" gives true, row "" gives false.
  return !listed.empty() && std::find(chosenTypes.begin(), chosenTypes.end(), listed) == chosenTypes.end();
}

std::string ListedDetailPath(std::string_view prefCode, const ListingBusiness& business, int position) {
  const std::string& v = business.versionCode;
  // A VersionCd of ASCII digits only, such as "001", names the page; an empty one or one holding
  // any other byte falls back to the position through the other DetailPath overload.
  const bool digits = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? DetailPath(prefCode, std::string_view(v), business.businessCode, business.serviceCode)
                : DetailPath(prefCode, position, business.businessCode, business.serviceCode);
}

std::string FetchedDetailPath(std::string_view prefCode, const ListingBusiness& business,
                              std::string_view chosenService, int position) {
  // A copy with the chosen service filled in is made only when the row has none of its own and a
  // service was chosen; otherwise the business is passed on as it is.
  if (!TrimText(business.serviceCode).empty() || chosenService.empty())
    return ListedDetailPath(prefCode, business, position);
  ListingBusiness asked = business;
  asked.serviceCode = std::string(chosenService);
  return ListedDetailPath(prefCode, asked, position);
}

// Only the first line is read on either path; an empty span gives a default ListingRead, which
// Understood rejects for having neither a total nor businesses.
ListingRead ReadListing(std::span<const std::string_view> lines, std::string& businessCode) {
  if (lines.empty()) return {};
  if (auto json = ReadJsonListing(lines.front())) return std::move(*json);
  ListingRead read;
  const auto items = SplitListingLine(lines.front());
  read.hasTotal = HasListingTotal(items);
  read.total = FindListingTotal(items);
  for (ListingPair& pair : ListingPairs(items, businessCode))
    read.businesses.push_back({std::move(pair.businessCode), std::move(pair.serviceCode), {}});
  return read;
}

// A JigyosyoCd sets the code from the items one and three places after it, joined by "-"; one too
// near the end leaves the previous code in force. Each ServiceCd takes whatever code is current,
// so a page that opens with a ServiceCd uses the code from the earlier page.
std::vector<ListingPair> ListingPairs(const std::vector<std::string>& items, std::string& businessCode) {
  std::vector<ListingPair> pairs;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string key = TrimText(items[i]);
    if (key == "JigyosyoCd") {
      if (i + 3 < items.size()) businessCode = CleanListingValue(items[i + 1]) + "-" + CleanListingValue(items[i + 3]);
    } else if (key == "ServiceCd" && i + 1 < items.size()) {
      pairs.push_back({businessCode, CleanListingValue(items[i + 1])});
    }
  }
  return pairs;
}

bool SeenBusinesses::Contains(const ListingPair& pair) const {
  // Pack depends on the pair alone, so a pair is always looked up in the same store it was added
  // to: the sorted packed_ by binary search, else others_.
  if (const auto key = Pack(pair)) return std::binary_search(packed_.begin(), packed_.end(), *key);
  return others_.count({pair.businessCode, pair.serviceCode}) > 0;
}

void SeenBusinesses::AddPage(const std::vector<ListingPair>& pairs) {
  const auto before = static_cast<std::ptrdiff_t>(packed_.size());
  for (const ListingPair& pair : pairs) {
    if (const auto key = Pack(pair)) {
      packed_.push_back(*key);
    } else {
      others_.insert({pair.businessCode, pair.serviceCode});
    }
  }
  // Only the new keys are sorted, then merged with the already sorted prefix, keeping packed_
  // sorted; duplicates are kept, which binary_search tolerates.
  std::sort(packed_.begin() + before, packed_.end());
  std::inplace_merge(packed_.begin(), packed_.begin() + before, packed_.end());
}

// [count of the first digits: 4 bits][them: 40][count of the second: 2][them: 7][service: 10]
std::optional<std::uint64_t> SeenBusinesses::Pack(const ListingPair& pair) {
  const std::string_view code = pair.businessCode;
  const std::size_t dash = code.find('-');
  // A code without a dash cannot be packed and goes to others_.
  if (dash == std::string_view::npos) return std::nullopt;
  std::uint64_t first = 0, second = 0, service = 0;
  if (!Digits(code.substr(0, dash), 1, 12, first) || !Digits(code.substr(dash + 1), 1, 2, second) ||
      !Digits(pair.serviceCode, 3, 3, service))
    return std::nullopt;
  const std::uint64_t secondCount = code.size() - dash - 1;
  // Dash count at bits 59-62, first at 19-58, second's count at 17-18, second at 10-16, service at
  // 0-9; 12 fits in 4 bits, 10^12-1 in 40, 99 in 7 and 999 in 10, so the fields never overlap.
  return static_cast<std::uint64_t>(dash) << 59 | first << 19 | secondCount << 17 | second << 10 | service;
}

}  // namespace pelun
