/*
 * Reads an output file back whole and checks it against what CsvFile would write. ReadOutputFile
 * first matches the header of the asked mode. It then splits each CR LF line with SplitCsvLine and
 * keeps the line only if re-forming it gives the same bytes. Anything CsvFile would not have
 * produced stops the read as a foreign line.
 */
#include "engine/csv_reader.h"

#include <fstream>
#include <sstream>

#include "engine/csv.h"

namespace pelun {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, which ReadOutputFile then treats as cut
  // off before its header.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    // Every field must open with a quote, so an empty line or a trailing comma fails.
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    std::string field;
    for (;;) {
      if (i >= line.size()) return false;
      if (line[i] == '"') {
        // Two quotes inside a field stand for one quote; for example, "a""b" gives a"b. A single
        // quote ends the field.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      field.push_back(line[i++]);
    }
    fields.push_back(std::move(field));
    if (i == line.size()) return true;
    if (line[i] != ',') return false;
    ++i;
  }
}

ExistingOutput ReadOutputFile(const std::filesystem::path& file, bool updatedOnly) {
  const std::string bytes = ReadAll(file);
  const std::string header = CsvHeaderLine(updatedOnly);
  ExistingOutput out;
  // A strict prefix of the header, the empty file included, means the run stopped while writing
  // the header.
  if (bytes.size() < header.size() && header.compare(0, bytes.size(), bytes) == 0) {
    out.cutOff = true;  // the run ended before its header was complete
    return out;
  }
  if (bytes.rfind(header, 0) != 0) {
    out.problem = bytes.rfind(CsvHeaderLine(!updatedOnly), 0) == 0 ? OutputFileProblem::OtherMode
                                                                     : OutputFileProblem::ForeignFile;
    return out;
  }
  const std::size_t columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  std::vector<std::string> fields;
  std::size_t start = header.size();
  std::size_t lineNo = 1;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      out.cutOff = true;  // the last row was being written when the run ended
      break;
    }
    ++lineNo;
    const std::string_view line(bytes.data() + start, end - start);
    BusinessRow row;
    bool ours = SplitCsvLine(line, fields) && fields.size() == columns;
    if (ours) {
      for (std::size_t c = 0; c < columns; ++c) row.fields[c] = fields[c];
      // The re-formed line is compared with the line plus its CR LF, so only a byte-for-byte
      // CsvFile row counts as ours.
      ours = CsvRowLine(row, updatedOnly) == std::string(bytes, start, end + 2 - start);
    }
    if (!ours) {
      out.problem = OutputFileProblem::ForeignLine;
      out.badLine = lineNo;
      return out;
    }
    ExistingRow r;
    r.line.assign(bytes, start, end + 2 - start);
    r.url = row[kColDetailUrl];
    BusinessRow defaults = BusinessRow::WithDefaults(r.url);
    // The update type is copied before comparing, so a defaults row still matches in updated-only
    // mode.
    if (updatedOnly) defaults[kColUpdateType] = row[kColUpdateType];
    r.defaults = defaults.fields == row.fields;
    out.rows.push_back(std::move(r));
    start = end + 2;
  }
  return out;
}

}  // namespace pelun
