// The latest-updates list of a prefecture: the businesses the site shows as
// recently updated, with the kinds of update their icons name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

struct LatestEntry {
  std::string link;        // detail page path, "&amp;" (any case) made "&" (code page 932)
  std::string updateType;  // e.g. "新規事業所、公表情報更新" (code page 932), may be empty
  bool operator==(const LatestEntry&) const = default;
};

// Collects the entries of a latest-updates page (raw UTF-8 lines), in page
// order. A business line begins with "<a" (after blanks) and holds
// "listJigyosyoName"; its link follows the first apostrophe; the icons are on
// the sixth line below.
std::vector<LatestEntry> CollectLatestEntries(std::span<const std::string_view> lines);
std::vector<LatestEntry> CollectLatestEntries(const std::vector<std::string>& lines);

}  // namespace pelun
