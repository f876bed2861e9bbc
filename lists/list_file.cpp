/*
 * Routes list files by format. A name that IsWorkbookPath accepts goes through the workbook
 * streamer and writer, and any other name goes through the CSV reader and a chunked CSV writer.
 * Reading always yields row lines in the CSV form without CR LF, so ReadListFile can pack them
 * into one ListTable whatever the format. Writing takes those same lines back.
 */
#include "lists/list_file.h"

#include <system_error>

#include "lists/csv_line.h"
#include "lists/csv_reader.h"
#include "lists/row.h"
#include "lists/workbook_list.h"
#include "lists/workbook_writer.h"
#include "base/file_io.h"

namespace pelun {

namespace fs = std::filesystem;

std::size_t ListTable::Columns() const { return ColumnsOf(updatedOnly_); }

// Stores an offset and a length rather than a view, because appending may reallocate text_ and
// move every earlier row; Row rebuilds the view when asked.
void ListTable::Append(std::string_view line) {
  rows_.push_back({text_.size(), line.size()});
  text_.append(line);
}

namespace {

// A workbook's rows as lines of our form, one at a time.
Expected<void, ListError> StreamWorkbook(const fs::path& file, const std::function<void(bool updatedOnly)>& onMode,
                                         const std::function<void(std::string_view line)>& onRow) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Unexpected(ListError{ListProblem::Missing, file, 0, {}});
  if (!fs::is_regular_file(file, ec)) return Unexpected(ListError{ListProblem::Unreadable, file, 0, {}});
  bool updatedOnly = false;
  // One row is reused for every sheet row. Each call overwrites the columns up to the shorter of
  // the sheet row and the 34 fields.
  BusinessRow row;
  return StreamWorkbookList(
      file,
      [&](bool mode) {
        updatedOnly = mode;
        onMode(mode);
      },
      [&](const std::vector<std::string>& fields) {
        for (std::size_t c = 0; c < fields.size() && c < row.fields.size(); ++c) row.fields[c] = fields[c];
        // CsvRowLine writes 33 or 34 fields by the mode that onMode last set, so in the 33-column
        // mode a 34th cell is dropped.
        std::string line = CsvRowLine(row, updatedOnly);
        line.resize(line.size() - 2);  // its CR LF
        onRow(line);
      });
}

Expected<void, ListError> WriteWorkbookList(const fs::path& file, bool updatedOnly,
                                            const std::vector<std::string_view>& rows, const WorkbookSummary* summary) {
  WorkbookWriter writer;
  // A null summary writes an empty WorkbookSummary, and an Open failure is returned before any row
  // is added.
  if (auto opened = writer.Open(file, updatedOnly, summary ? *summary : WorkbookSummary{}); !opened) return opened;
  std::vector<std::string_view> raw;
  std::vector<std::string> fields;
  for (const std::string_view row : rows) {
    if (ScanRowLine(row, raw)) {
      fields.resize(raw.size());
      for (std::size_t c = 0; c < raw.size(); ++c) fields[c] = FieldValue(raw[c]);
    } else {
      fields.assign(1, std::string(row));  // not of our form: kept whole in the first cell
    }
    writer.AddRow(fields);
  }
  return writer.Close();
}

}  // namespace

Expected<void, ListError> StreamListFile(const fs::path& file, const std::function<void(bool updatedOnly)>& onMode,
                                         const std::function<void(std::string_view line)>& onRow) {
  if (IsWorkbookPath(file)) return StreamWorkbook(file, onMode, onRow);
  // Default rules accept either mode as the header says, and refuse a last line without CR LF as
  // CutOff.
  return ReadCsvList(file, {}, onMode, onRow);
}

Expected<ListTable, ListError> ReadListFile(const fs::path& file) {
  ListTable table;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  const auto read = StreamListFile(
      file,
      [&](bool updatedOnly) {
        table = ListTable(updatedOnly);
        // The file size bounds a CSV's row text, so one reservation avoids regrowing. A workbook's
        // compressed size says nothing about that, and a failed size query skips the reservation.
        if (!ec && !IsWorkbookPath(file)) table.Reserve(static_cast<std::size_t>(size));
      },
      [&](std::string_view line) { table.Append(line); });
  if (!read) return Unexpected(read.error());
  return table;
}

Expected<void, ListError> WriteListFile(const fs::path& file, bool updatedOnly,
                                        const std::vector<std::string_view>& rows, const WorkbookSummary* summary) {
  if (IsWorkbookPath(file)) return WriteWorkbookList(file, updatedOnly, rows, summary);
  return WriteCsvLines(file, CsvHeaderLine(updatedOnly), rows);
}

Expected<void, ListError> WriteCsvLines(const fs::path& file, const std::string& headerLine,
                                        const std::vector<std::string_view>& rows) {
  const auto written = ReplaceFileWith(file, [&](std::ostream& out) {
    static constexpr std::size_t kChunk = 1 << 20;
    // The header opens the buffer, which is flushed whenever it reaches 1 MiB, so memory stays
    // bounded for any row count. With no rows, only the header is written.
    std::string buffer = headerLine;
    for (const std::string_view row : rows) {
      buffer.append(row).append("\r\n");
      if (buffer.size() >= kChunk) {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
      }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The stream's state after the last write is what ReplaceFileWith judges by; ListErrorOf maps
    // its failure to WriteFailed or ReplaceFailed.
    return static_cast<bool>(out);
  });
  if (written) return {};
  return Unexpected(ListErrorOf(written.error(), file));
}

}  // namespace pelun
