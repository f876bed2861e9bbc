// The detail page of one business read as an HTML document: each label is a
// table header cell (its abbr attribute, or its text), its value the data
// cells of the same row, or of the rows below that the label's rowspan
// covers. Where the page breaks its lines does not matter.
#pragma once

#include <string_view>

#include "engine/detail.h"

namespace pelun {

// Reads a whole detail page (UTF-8, as the site sends it) into a row whose
// fields are the bytes the line scan makes of the same page when its lines
// break where the site breaks them: code page 932, trimmed, the same
// conversions. Starts from the row of defaults with `detailUrl`; labels
// after the transport label are not read, as in the line scan. A pure
// function of its input; any bytes are read without harm.
DetailScan ReadDetailStructure(std::string_view page, std::string_view detailUrl);

}  // namespace pelun
