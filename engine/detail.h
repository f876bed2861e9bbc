// The detail page of one business: scanned line by line, each value taken
// from a line at a fixed distance below its label.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lists/row.h"

namespace pelun {

struct DetailScan {
  BusinessRow row;
  // Whether any of the page's labels was found. A whole page without one is
  // not a detail page as the program knows it (the site's layout changed?).
  bool anyLabel = false;
};

// Scans a detail page (raw UTF-8 lines) into a row. Starts from the row of
// defaults with `detailUrl`; the scan ends after the last line or after the
// transport label. Column 34 (update type) is left empty.
DetailScan ScanDetailLines(std::span<const std::string_view> lines, std::string_view detailUrl);
// The business number a detail URL asks for: its JigyosyoCd up to the
// hyphen ("1310100001" of "JigyosyoCd=1310100001-00"); "" when it names none.
std::string AskedBusinessNumber(std::string_view detailUrl);
// Whether a scanned page is the business its URL asks for: the page's
// 介護保険事業所番号 (full-width digits read as ASCII) equals the asked
// number. A URL that names no business asks for none: true.
bool IsAskedBusiness(const BusinessRow& row, std::string_view detailUrl);

// The map link's coordinates ("…?q=LAT,LON&…", code page 932) into the
// row's 緯度 and 経度; nothing when the link holds none.
void CoordinatesFromMapLink(std::string link, BusinessRow& row);

// The row of the same scan over lines held as strings.
BusinessRow ScanDetailPage(const std::vector<std::string>& lines, std::string_view detailUrl);

}  // namespace pelun
