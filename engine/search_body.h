// The body of the site's search form, built from the search conditions.
#pragma once

#include <string>
#include <string_view>

#include "engine/job.h"
#include "web/site.h"

namespace pelun {

// The keyword as the form carries it: code page 932 -> UTF-8, then A-Z a-z 0-9
// ! $ ' ( ) * - . _ @ copied, a space as "+", every other byte as "%xx" (lower
// case hex). Not trimmed, not split.
std::string EncodeKeyword(std::string_view cp932Keyword);

// The HoujinType value of a corporation-type list position: the position + 1
// as two digits, except the list's last entry, which sends "99".
std::string HoujinTypeValue(int position, int listSize);

// The form body for the area at `areaPosition` (0-based place in the area
// list). In city mode (AreaIndex 1..47) `cityId` is the looked-up CityID (may
// be empty); in prefecture mode it is not used.
std::string BuildSearchBody(const SearchConditions& conditions, int areaPosition,
                            std::string_view cityId);

}  // namespace pelun
