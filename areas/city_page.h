// The city list on a prefecture's map-service search page.
#pragma once

#include <string>
#include <vector>

#include "areas/area_db.h"

namespace pelun {

// Reads the cities from the lines of a map-service page (raw bytes as the
// site sent them, UTF-8). The list opens at the first line that starts with
// "var" (after trimming) and holds "serviceGroupCdArray"; each following line
// up to the next line starting with "var" (or the end) may give one city:
//
//   {'x':'01101','name':'中央区'}  ->  code 01101, name 中央区
//
// The code is what follows the first ":" and one more byte, up to the next
// apostrophe; the name is what follows the first "e':'", up to the next
// apostrophe. A line without a code, or without a name after "e':'", gives
// no row. Searches keep to code page 932 character boundaries counted from
// where the searched text starts, so a code cut out of the middle of a
// two-byte character may hold an apostrophe; a name never does. Rows carry `areaId` and Sort 1, 2, 3 ... in page order; code and
// name are UTF-8 (read through code page 932, so a
// character it cannot hold comes out as "?"). A page without the opening line gives no rows.
std::vector<CityRow> ParseCityPage(const std::vector<std::string>& lines, int areaId);

}  // namespace pelun
