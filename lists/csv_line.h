// The one splitter of a CSV line of ours: quoted fields joined by commas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// Splits a row line of our form (without CR LF) into its fields as they
// stand between the quotes (a doubled quote stays doubled): cheap, and equal
// fields compare equal. False when the line is not of our form.
bool ScanRowLine(std::string_view line, std::vector<std::string_view>& rawFields);

// The value of a field ScanRowLine gave (a doubled quote made one).
std::string FieldValue(std::string_view rawField);

// Splits one line of quoted fields into their values; false when it is not
// in that form.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields);

// A row line's 詳細ページURL as it stands; "" when the line is not a row of
// our form (a table filled by hand). `fields` is scratch space.
std::string_view DetailUrlOf(std::string_view line, std::vector<std::string_view>& fields);

}  // namespace pelun
