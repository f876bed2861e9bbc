/*
 * Reads a detail page by its lines and, when that finds no labels or another business, parses the
 * whole page as a document, keeping the row of whichever reader names the business asked for.
 */
#include "engine/detail_read.h"

#include "engine/detail.h"
#include "engine/detail_structure.h"

namespace pelun {

DetailRead ReadDetailPage(std::span<const std::string_view> lines, std::string_view content,
                          std::string_view detailUrl) {
  DetailScan byLines = ScanDetailLines(lines, detailUrl);
  // A matching line-scan row returns before the page is parsed as a document.
  if (byLines.anyLabel && IsAskedBusiness(byLines.row, detailUrl)) return {std::move(byLines.row), true, true, false};
  DetailScan byStructure = ReadDetailStructure(content, detailUrl);
  // The document's row counts only when it names the business asked for.
  if (byStructure.anyLabel && !byStructure.row[kColJigyosyoNo].empty() && IsAskedBusiness(byStructure.row, detailUrl))
    return {std::move(byStructure.row), true, true, true};
  // Neither row matched: the document's row is kept only when the line scan found no label at all.
  if (!byLines.anyLabel && byStructure.anyLabel) return {std::move(byStructure.row), false, true, true};
  const bool anyLabel = byLines.anyLabel;
  return {std::move(byLines.row), false, anyLabel, false};
}

}  // namespace pelun
