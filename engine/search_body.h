// The body of the site's search form for one area of a request.
#pragma once

#include <string>
#include <string_view>

#include "engine/request.h"

namespace pelun {

// The keyword as the form carries it: code page 932 -> UTF-8, then A-Z a-z 0-9
// ! $ ' ( ) * - . _ @ copied, a space as "+", every other byte as "%xx" (lower
// case hex). Not trimmed, not split.
std::string EncodeKeyword(std::string_view cp932Keyword);

// The form body for one area (the keyword goes to code page 932 and on
// through EncodeKeyword): the prefecture `prefCode`, and in city mode the
// city's code `cityCode` (may be empty). Corporation types go in the list's
// order whatever order the request holds them in; unknown codes are left out.
std::string BuildSearchBody(const JobRequest& request, std::string_view prefCode, std::string_view cityCode);

}  // namespace pelun
