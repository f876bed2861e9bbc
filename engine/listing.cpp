#include "engine/listing.h"

#include <limits>

#include "web/text.h"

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
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(v);
  return true;
}

std::string RemoveBytes(std::string_view text, std::string_view bytes) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (bytes.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

}  // namespace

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
      const std::size_t comma = line.find(',', p);
      const std::size_t end = comma == std::string_view::npos ? n : comma;
      item.assign(line.substr(p, end - p));
      p = end;
    }
    items.push_back(std::move(item));
    if (p < n && line[p] == ',') {
      ++p;
      if (p == n) items.emplace_back();
    }
  }
  return items;
}

int FindListingTotal(const std::vector<std::string>& items) {
  for (std::size_t i = items.size(); i-- > 0;) {
    if (TrimText(items[i]) == "total") {
      if (i + 1 >= items.size()) return 0;
      int value = 0;
      // Blanks left between the removed bytes and the digits (": 42") are
      // tolerated, as the site's JSON may put a space after the colon.
      return ParseDecimal(TrimText(RemoveBytes(TrimText(items[i + 1]), ":\",")), value) ? value : -1;
    }
  }
  return 0;
}

bool HasListingTotal(const std::vector<std::string>& items) {
  for (const auto& item : items)
    if (TrimText(item) == "total") return true;
  return false;
}

std::string CleanListingValue(std::string_view item) { return RemoveBytes(TrimText(item), ":\""); }

std::vector<ListingPair> ListingPairs(const std::vector<std::string>& items, std::string& businessCode) {
  std::vector<ListingPair> pairs;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string key = TrimText(items[i]);
    if (key == "JigyosyoCd") {
      if (i + 3 < items.size())
        businessCode = CleanListingValue(items[i + 1]) + "-" + CleanListingValue(items[i + 3]);
    } else if (key == "ServiceCd" && i + 1 < items.size()) {
      pairs.push_back({businessCode, CleanListingValue(items[i + 1])});
    }
  }
  return pairs;
}

}  // namespace pelun
