/*
 * Finds the line that opens the city list, then cuts a code and a name out of each following line
 * until the next "var" line. Each line is converted to code page 932 before any search, so
 * positions count bytes of that encoding, and the cut pieces are converted back to UTF-8 for the
 * row. Sort numbers count kept rows only.
 */
#include "areas/city_page.h"

#include "base/text.h"

namespace pelun {
namespace {

bool StartsWithVar(std::string_view text) { return SubText(TrimText(text), 1, 3) == "var"; }

std::int64_t Length(const std::string& s) { return static_cast<std::int64_t>(s.size()); }

// The text up to the first apostrophe of SubText(s, from, count), or nothing
// when it holds none.
bool UpToApostrophe(const std::string& s, std::int64_t from, std::int64_t count, std::string& out) {
  const std::string t = SubText(s, from, count);
  const auto a = static_cast<std::int64_t>(FindText("'", t));
  if (a <= 0) return false;
  // With the apostrophe found at position a, the text before it is a - 1 bytes long: for "01101',"
  // a is 6 and out is "01101".
  out = SubText(t, 1, a - 1);
  return true;
}

}  // namespace

std::vector<CityRow> ParseCityPage(const std::vector<std::string>& lines, int areaId) {
  std::vector<CityRow> rows;
  std::size_t i = 0;
  while (i < lines.size() && !(StartsWithVar(lines[i]) && FindText("serviceGroupCdArray", lines[i]) > 0)) {
    ++i;
  }
  if (i == lines.size()) return rows;

  int position = 0;
  for (++i; i < lines.size(); ++i) {
    const std::string s = Utf8ToCp932(TrimText(lines[i]));
    if (SubText(s, 1, 3) == "var") break;

    std::string code;
    const auto w = static_cast<std::int64_t>(FindText(":", s));
    if (w > 0 && !UpToApostrophe(s, w + 2, Length(s) - w, code)) code.clear();
    if (code.empty()) continue;

    const auto e = static_cast<std::int64_t>(FindText("e':'", s));
    std::string name;
    if (e > 0 && UpToApostrophe(s, e + 4, Length(s) - e, name)) {
      CityRow row;
      row.areaId = areaId;
      row.cityId = Cp932ToUtf8(code);
      row.cityName = Cp932ToUtf8(name);
      row.sort = ++position;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace pelun
