/*
 * Splits lines made of double-quoted fields joined by commas. ScanRowLine finds each field's bytes
 * between its quotes as views into the line, with doubled quotes still doubled. FieldValue then
 * halves those quotes, and SplitCsvLine and DetailUrlOf build on that scan.
 */
#include "lists/csv_line.h"

#include <cstring>

#include "lists/row.h"

namespace pelun {

bool ScanRowLine(std::string_view line, std::vector<std::string_view>& rawFields) {
  rawFields.clear();
  const char* const data = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  for (;;) {
    // Every field must open with a quote, so an empty line, an unquoted field or a trailing comma
    // fails. For "a""b","c" the views are a""b and c.
    if (i >= n || data[i] != '"') return false;
    const std::size_t begin = ++i;
    for (;;) {
      const void* q = std::memchr(data + i, '"', n - i);
      if (!q) return false;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - data);
      if (i + 1 < n && data[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    rawFields.emplace_back(data + begin, i - begin);
    ++i;
    if (i == n) return true;
    if (data[i] != ',') return false;
    ++i;
  }
}

std::string FieldValue(std::string_view rawField) {
  std::string out;
  out.reserve(rawField.size());
  for (std::size_t i = 0; i < rawField.size(); ++i) {
    out.push_back(rawField[i]);
    // Copying the first quote and skipping the second turns a""b into a"b.
    if (rawField[i] == '"') ++i;  // the second of a doubled pair
  }
  return out;
}

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::vector<std::string_view> raw;
  if (!ScanRowLine(line, raw)) return false;
  fields.reserve(raw.size());
  for (const std::string_view field : raw) fields.push_back(FieldValue(field));
  return true;
}

std::string_view DetailUrlOf(std::string_view line, std::vector<std::string_view>& fields) {
  if (!ScanRowLine(line, fields) || fields.size() < kCsvBaseColumns) return {};
  return fields[kColDetailUrl];
}

}  // namespace pelun
