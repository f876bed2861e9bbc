/*
 * Reads a prefecture's latest-updates page. CollectLatestEntries pulls each business link and its
 * update kinds from the raw lines. LatestListTime finds the "時点" time as minutes since 1970 on the
 * site's clock. LatestTimeText and LatestTimeOfText turn such minutes into "yyyy/mm/dd hh:mm" text
 * and back, and parsing goes through the same range checks as the page's time. The date arithmetic
 * counts years from March, so a leap day falls at a year's end.
 */
#include "engine/latest.h"

#include <cstdio>
#include <regex>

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
    // Positions here count from 1, so a FindText result above 0 means found, and SubText(trimmed,
    // 1, 2) is the first two characters.
    if (SubText(trimmed, 1, 2) == "<a" && FindText("listJigyosyoName", line) > 0) {
      std::string link;
      // The link is cut from the code page 932 form of the line, so entries hold code page 932
      // text.
      const std::string s = Utf8ToCp932(trimmed);
      const std::size_t p = FindText("'", s);
      if (p > 0) {
        const auto rest = SubText(s, static_cast<std::int64_t>(p) + 1, static_cast<std::int64_t>(s.size() - p));
        // Drops the quote and tag end that follow the path, then unescapes each "&amp;".
        link = ReplaceAllIgnoreCase(ReplaceAllIgnoreCase(rest, "';\">", ""), "&amp;", "&");
      }
      // A business whose icon line, six lines below, lies past the page's end is not collected.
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
        // Example: link "a?x=1" and type "新規事業所" make "a?x=1,新規事業所". The comma is found at 6, so
        // the link is characters 1 to 5 and the type everything after the comma.
        entries.push_back({SubText(entry, 1, static_cast<std::int64_t>(c) - 1),
                           SubText(entry, static_cast<std::int64_t>(c) + 1, static_cast<std::int64_t>(entry.size()))});
      }
    }
  }
  return entries;
}

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March. Example: 1970-01-01 counts as day 306 of year 1969, and the era sums
  // come out to 719468, which the last line subtracts to give 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> MinutesOf(int y, int mo, int d, int h, int mi) {
  // Years before 1970 are rejected. So is any field outside its clock or calendar range.
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
    return std::nullopt;
  return (DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 24 + h) * 60 + mi;
}

}  // namespace

std::optional<std::int64_t> LatestListTime(std::span<const std::string_view> lines) {
  // The lines are matched byte by byte. Up to 12 non-digit bytes may stand between 日 and the hour,
  // such as the single space in the page's "02日 00時40分".
  static const std::regex kTime("([0-9]{4})年([0-9]{1,2})月([0-9]{1,2})日[^0-9]{0,12}([0-9]{1,2})時([0-9]{1,2})分");
  for (const std::string_view line : lines) {
    const std::size_t at = line.find("時点");
    if (at == std::string_view::npos) continue;
    // The time is the last one before "時点".
    const std::string before(line.substr(0, at));
    std::optional<std::int64_t> found;
    for (auto it = std::sregex_iterator(before.begin(), before.end(), kTime); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      // Each match overwrites the last, so the final match before "時点" decides, even when its
      // fields fail MinutesOf.
      found = MinutesOf(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]));
    }
    // A "時点" line without a valid time gives way to the next such line.
    if (found) return found;
  }
  return std::nullopt;
}

std::string LatestTimeText(std::int64_t minutes) {
  // Floor division keeps inDay in 0..1439. Example: -1 gives days -1 and inDay 1439, that is
  // "1969/12/31 23:59".
  std::int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  const std::int64_t inDay = minutes - days * 1440;
  // civil_from_days
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld/%02u/%02u %02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(inDay / 60), static_cast<long long>(inDay % 60));
  return text;
}

std::optional<std::int64_t> LatestTimeOfText(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  char rest = 0;
  const std::string s(text);
  // The trailing %c must match nothing. Any text after the minutes makes the count 6 and the text
  // is rejected.
  if (std::sscanf(s.c_str(), "%4d/%2d/%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &rest) != 5) return std::nullopt;
  return MinutesOf(y, mo, d, h, mi);
}

std::vector<LatestEntry> CollectLatestEntries(const std::vector<std::string>& lines) {
  // The views point into `lines`, which outlives the call.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return CollectLatestEntries(views);
}

}  // namespace pelun
