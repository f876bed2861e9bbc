// The detail page of one business: scanned line by line, each value taken
// from a line at a fixed distance below its label.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/csv.h"

namespace pelun {

// The URL of the full detail page for a listing's path: every "kani" in the
// path becomes "kihon", and "https://" + site host goes in front.
std::string DetailUrl(std::string_view path);

// Scans a detail page (raw UTF-8 lines) into a row. Starts from the row of
// defaults with `detailUrl`; the scan ends after the last line, after the
// transport label, or after the line at which `stop` is found set. Column 34
// (update type) is left empty.
BusinessRow ScanDetailPage(const std::vector<std::string>& lines, std::string_view detailUrl,
                           const std::atomic<bool>* stop = nullptr);
// The same over lines held elsewhere (see PageText).
BusinessRow ScanDetailLines(std::span<const std::string_view> lines, std::string_view detailUrl,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace pelun
