#include "engine/latest.h"

#include "base/text.h"

namespace pelun {

std::vector<LatestEntry> CollectLatestEntries(std::span<const std::string_view> lines) {
  static const std::string kShinki = Cp932Literal("新規事業所");
  static const std::string kKouhyou = Cp932Literal("公表情報更新");
  static const std::string kTokushoku = Cp932Literal("事業所の特色更新");
  static const std::string kComma = Cp932Literal("、");

  std::vector<LatestEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string trimmed = TrimText(line);
    if (SubText(trimmed, 1, 2) == "<a" && FindText("listJigyosyoName", line) > 0) {
      std::string link;
      const std::string s = Utf8ToCp932(trimmed);
      const std::size_t p = FindText("'", s);
      if (p > 0) {
        const auto rest = SubText(s, static_cast<std::int64_t>(p) + 1,
                                  static_cast<std::int64_t>(s.size() - p));
        link = ReplaceAllIgnoreCase(ReplaceAllIgnoreCase(rest, "';\">", ""), "&amp;", "&");
      }
      if (!link.empty() && i + 6 < lines.size()) {
        std::string updateType;
        const std::string icons = Utf8ToCp932(TrimText(lines[i + 6]));
        if (FindText("_shinki.png", icons) > 0) updateType += kShinki;
        if (FindText("_kouhyou.png", icons) > 0) {
          if (!updateType.empty()) updateType += kComma;
          updateType += kKouhyou;
        }
        if (FindText("_tokushoku.png", icons) > 0) {
          if (!updateType.empty()) updateType += kComma;
          updateType += kTokushoku;
        }
        // The list keeps "link,type" texts and splits them at their first
        // comma when handling them, so a comma inside a link moves the rest
        // of the link into the update type.
        const std::string entry = link + "," + updateType;
        const std::size_t c = FindText(",", entry);
        entries.push_back({SubText(entry, 1, static_cast<std::int64_t>(c) - 1),
                           SubText(entry, static_cast<std::int64_t>(c) + 1,
                                   static_cast<std::int64_t>(entry.size()))});
      }
    }
  }
  return entries;
}

std::vector<LatestEntry> CollectLatestEntries(const std::vector<std::string>& lines) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return CollectLatestEntries(views);
}

}  // namespace pelun
