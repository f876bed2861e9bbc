// The latest-updates list of a prefecture: the businesses the site shows as
// recently updated, with the kinds of update their icons name.
#pragma once

#include <cstdint>
#include <optional>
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

// The time a latest-updates list stands at, as the line above its table
// says ("（2021年12月02日 00時40分&nbsp;時点のデータです。）"): minutes since
// 1970-01-01 00:00 on the site's own clock (Japan's). nullopt when no line
// holding "時点" names a time.
std::optional<std::int64_t> LatestListTime(std::span<const std::string_view> lines);
// Minutes on that clock as "2021/12/02 00:40", and back (nullopt when the
// text is not of that form).
std::string LatestTimeText(std::int64_t minutes);
std::optional<std::int64_t> LatestTimeOfText(std::string_view text);

}  // namespace pelun
