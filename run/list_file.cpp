/*
 * Reads and writes the program's list files, as CSV or as a workbook depending on the path,
 * holding rows as raw CSV lines of the program's own form. ListTable keeps one text buffer plus an
 * offset and a length per row. ScanRowLine splits a line into raw fields, and FieldValue unescapes
 * them. ReadListFile loads a whole list, while StreamListFile passes rows to callbacks one at a
 * time. Both tell the mode from the header line and reject any line that does not scan to that
 * mode's column count. Writing goes through ReplaceFileWith for CSV and through WorkbookWriter for
 * workbooks.
 */
#include "run/list_file.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "engine/csv.h"
#include "engine/workbook.h"
#include "engine/workbook_reader.h"
#include "run/replace_file.h"
#include "run/resume.h"
#include "run/run_error.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

std::size_t ListTable::Columns() const { return updatedOnly_ ? kCsvColumnCount : kCsvBaseColumns; }

// The offset is recorded before the line is appended, so each pair locates its row in the shared
// buffer; no separator is stored between rows.
void ListTable::Append(std::string_view line) {
  rows_.push_back({text_.size(), line.size()});
  text_.append(line);
}

// The rows are forgotten with the old text; the caller then registers each row's position with
// AddRowAt, as ReadCsvList does.
void ListTable::Adopt(std::string text) {
  text_ = std::move(text);
  rows_.clear();
}

// Accepts only fields that are each wrapped in quotes and joined by bare commas. For example,
// "a","b""c" yields the raw fields a and b""c. An unquoted field, an empty line, a trailing comma
// or an unclosed quote returns false. The views point into `line` and are valid only while it is.
bool ScanRowLine(std::string_view line, std::vector<std::string_view>& rawFields) {
  rawFields.clear();
  const char* const data = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  for (;;) {
    if (i >= n || data[i] != '"') return false;
    const std::size_t begin = ++i;
    for (;;) {
      const void* q = std::memchr(data + i, '"', n - i);
      if (!q) return false;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - data);
      // A doubled quote belongs to the field, so the search goes on past it.
      if (i + 1 < n && data[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    rawFields.emplace_back(data + begin, i - begin);
    ++i;
    // The line must end right after a closing quote, or continue with a comma.
    if (i == n) return true;
    if (data[i] != ',') return false;
    ++i;
  }
}

// An empty view stands for a line that does not scan or has fewer than the base columns.
std::string_view DetailUrlOf(std::string_view line, std::vector<std::string_view>& fields) {
  if (!ScanRowLine(line, fields) || fields.size() < kCsvBaseColumns) return {};
  return fields[kColDetailUrl];
}

// Copies the bytes but skips the second quote of each doubled pair, so b""c becomes b"c.
std::string FieldValue(std::string_view rawField) {
  std::string out;
  out.reserve(rawField.size());
  for (std::size_t i = 0; i < rawField.size(); ++i) {
    out.push_back(rawField[i]);
    if (rawField[i] == '"') ++i;  // the second of a doubled pair
  }
  return out;
}

// Takes the two digits right before "/index.php" when a slash precedes them:
// ".../13/index.php?..." gives "13", and any other shape gives "".
std::string PrefectureOfUrl(std::string_view url) {
  const std::size_t at = url.find("/index.php");
  if (at == std::string_view::npos || at < 3 || url[at - 3] != '/') return "";
  const std::string_view code = url.substr(at - 2, 2);
  if (code[0] < '0' || code[0] > '9' || code[1] < '0' || code[1] > '9') return "";
  return std::string(code);
}

RowOrder RowOrderOf(std::string_view detailUrl) { return {PrefectureOfUrl(detailUrl), BusinessKey(detailUrl)}; }

namespace {

// The file is opened at its end so that tellg gives its size; a short read of that size counts as
// a failure.
bool ReadAll(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(bytes.data(), size));
}

ListRead ReadCsvList(const fs::path& file) {
  ListRead out;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    out.problem = ListProblem::Missing;
    return out;
  }
  std::string bytes;
  if (!fs::is_regular_file(file, ec) || !ReadAll(file, bytes)) {
    out.problem = ListProblem::Unreadable;
    return out;
  }
  bool updatedOnly = false;
  std::size_t start = 0;
  // The 34-column header is tried first. A file that is a proper start of the 33-column header,
  // such as one cut within its first line, reads as CutOff rather than as a foreign file.
  if (const std::string h = CsvHeaderLine(true); bytes.rfind(h, 0) == 0) {
    updatedOnly = true;
    start = h.size();
  } else if (const std::string h33 = CsvHeaderLine(false); bytes.rfind(h33, 0) == 0) {
    start = h33.size();
  } else {
    out.problem = h33.rfind(bytes, 0) == 0 && !bytes.empty() ? ListProblem::CutOff : ListProblem::ForeignFile;
    return out;
  }
  ListTable table(updatedOnly);
  const std::size_t columns = table.Columns();
  std::vector<std::string_view> fields;
  fields.reserve(kCsvColumnCount);
  std::size_t lineNo = 1;
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    ++lineNo;
    // A last line without CR LF means the writer stopped midway.
    if (end == std::string::npos) {
      out.problem = ListProblem::CutOff;
      out.badLine = lineNo;
      return out;
    }
    const std::string_view line(bytes.data() + start, end - start);
    if (!ScanRowLine(line, fields) || fields.size() != columns) {
      out.problem = ListProblem::ForeignLine;
      out.badLine = lineNo;
      return out;
    }
    // Offsets rather than views are kept, so they stay valid once the bytes move into the table.
    rows.emplace_back(start, end - start);
    start = end + 2;
  }
  table.Adopt(std::move(bytes));
  for (const auto& [offset, length] : rows) table.AddRowAt(offset, length);
  out.table = std::move(table);
  return out;
}

// A workbook's rows as lines of our form, one at a time.
ListProblem StreamWorkbook(const fs::path& file, const std::function<void(bool updatedOnly)>& onMode,
                           const std::function<void(std::string_view line)>& onRow, std::string* reason) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return ListProblem::Missing;
  if (!fs::is_regular_file(file, ec)) return ListProblem::Unreadable;
  // The mode the reader reports is remembered, so each row is formed with that mode's columns.
  bool updatedOnly = false;
  BusinessRow row;
  const std::string problem = StreamWorkbookList(
      file,
      [&](bool mode) {
        updatedOnly = mode;
        onMode(mode);
      },
      [&](const std::vector<std::string>& fields) {
        // One BusinessRow is reused for every row, and any cells beyond its fields are ignored.
        for (std::size_t c = 0; c < fields.size() && c < row.fields.size(); ++c) row.fields[c] = fields[c];
        std::string line = CsvRowLine(row, updatedOnly);
        line.resize(line.size() - 2);  // its CR LF
        onRow(line);
      });
  // Any message from the reader makes the file foreign, and the message is kept as its reason.
  if (problem.empty()) return ListProblem::None;
  if (reason) *reason = problem;
  return ListProblem::ForeignFile;
}

// The table is rebuilt in the mode the reader reports, and it is handed out only when the read
// succeeded.
ListRead ReadWorkbookListFile(const fs::path& file) {
  ListRead out;
  ListTable table;
  out.problem = StreamWorkbook(
      file, [&](bool updatedOnly) { table = ListTable(updatedOnly); },
      [&](std::string_view line) { table.Append(line); }, &out.reason);
  if (out.problem == ListProblem::None) out.table = std::move(table);
  return out;
}

// Failures to open or to close the workbook are thrown as output-file RunErrors rather than
// returned.
void WriteWorkbookList(const fs::path& file, bool updatedOnly, const std::vector<std::string_view>& rows,
                       const WorkbookSummary* summary) {
  WorkbookWriter writer;
  if (!writer.Open(file, updatedOnly, summary ? *summary : WorkbookSummary{}))
    throw RunError(writer.Error(), RunError::Kind::OutputFile);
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
  if (!writer.Close()) throw RunError(writer.Error(), RunError::Kind::OutputFile);
}

}  // namespace

ListProblem StreamListFile(const fs::path& file, const std::function<void(bool updatedOnly)>& onMode,
                           const std::function<void(std::string_view line)>& onRow, std::size_t* badLine,
                           std::string* reason) {
  if (IsWorkbookPath(file)) return StreamWorkbook(file, onMode, onRow, reason);
  std::error_code ec;
  if (!fs::exists(file, ec)) return ListProblem::Missing;
  std::ifstream in(file, std::ios::binary);
  if (!in || !fs::is_regular_file(file, ec)) return ListProblem::Unreadable;
  // The file is read in 4 MiB chunks.
  static constexpr std::size_t kChunk = 4 << 20;
  std::string buffer;
  std::size_t start = 0;  // where the next line begins in `buffer`
  bool eof = false;
  // Reads on until `buffer` holds `need` bytes from `start`, or the end.
  auto fill = [&](std::size_t need) {
    // Consumed bytes before `start` are dropped only when more must be read; `start` then resets
    // to 0, which shifts every line position. A short or empty read sets eof.
    while (!eof && buffer.size() - start < need) {
      buffer.erase(0, start);
      start = 0;
      const std::size_t had = buffer.size();
      buffer.resize(had + kChunk);
      in.read(buffer.data() + had, static_cast<std::streamsize>(kChunk));
      buffer.resize(had + static_cast<std::size_t>(in.gcount()));
      eof = in.gcount() == 0 || !in;
    }
  };
  const std::string h34 = CsvHeaderLine(true), h33 = CsvHeaderLine(false);
  // Reads enough bytes for the 34-column header, or the whole file if it is shorter.
  fill(h34.size());
  // This view is used only before the next fill, which may reallocate the buffer.
  const std::string_view head(buffer.data(), buffer.size());
  bool updatedOnly = false;
  if (head.rfind(h34, 0) == 0) {
    updatedOnly = true;
    start = h34.size();
  } else if (head.rfind(h33, 0) == 0) {
    start = h33.size();
  } else {
    return !head.empty() && h33.rfind(head, 0) == 0 ? ListProblem::CutOff : ListProblem::ForeignFile;
  }
  onMode(updatedOnly);
  const std::size_t columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  std::vector<std::string_view> fields;
  std::size_t lineNo = 1;
  for (;;) {
    std::size_t end = buffer.find("\r\n", start);
    // With no CR LF found, more is read and the search resumes one byte before the old end, so a
    // CR LF split across two reads is still found.
    while (end == std::string::npos && !eof) {
      const std::size_t from = buffer.size() - start;
      fill(buffer.size() - start + 1);
      end = buffer.find("\r\n", start + (from > 0 ? from - 1 : 0));
    }
    // A file ending exactly at a line boundary ends the stream without a problem; a header with no
    // rows after it gives no rows.
    if (start == buffer.size()) return ListProblem::None;
    ++lineNo;
    // Bytes left at the end of the file without a final CR LF mean a cut-off last line.
    if (end == std::string::npos) {
      if (badLine) *badLine = lineNo;
      return ListProblem::CutOff;
    }
    const std::string_view line(buffer.data() + start, end - start);
    if (!ScanRowLine(line, fields) || fields.size() != columns) {
      if (badLine) *badLine = lineNo;
      return ListProblem::ForeignLine;
    }
    // The view is valid only during onRow, since a later fill may erase or reallocate the buffer.
    onRow(line);
    start = end + 2;
  }
}

ListRead ReadListFile(const fs::path& file) {
  return IsWorkbookPath(file) ? ReadWorkbookListFile(file) : ReadCsvList(file);
}

// A reader's own reason, when there is one, replaces the generic wording for any problem.
std::string ListProblemSentence(const fs::path& file, const ListRead& read) {
  const std::string name = "「" + PathUtf8(file) + "」";
  if (read.problem != ListProblem::None && !read.reason.empty()) return read.reason;
  switch (read.problem) {
    case ListProblem::None:
      return "";
    case ListProblem::Missing:
      return name + "がありません。";
    case ListProblem::Unreadable:
      return name + "を読めませんでした。";
    case ListProblem::ForeignFile:
      return name + "は pelun が書いた一覧ではありません（1行目が見出しと違います）。";
    case ListProblem::ForeignLine:
      return name + "の " + std::to_string(read.badLine) + " 行目は pelun が書いた行ではありません。";
    case ListProblem::CutOff:
      return name + "は最後の行が途中で切れています（取得の途中で止まったファイルです）。\n"
                    "pelun-cli --resume -o で取得を終えてから使ってください。";
  }
  return "";
}

// A workbook path is written through WorkbookWriter with the summary; a CSV ignores the summary.
void WriteListFile(const fs::path& file, bool updatedOnly, const std::vector<std::string_view>& rows,
                   const WorkbookSummary* summary) {
  if (IsWorkbookPath(file)) return WriteWorkbookList(file, updatedOnly, rows, summary);
  WriteCsvLines(file, CsvHeaderLine(updatedOnly), rows);
}

// Each row gets CR LF, while the header line is written as given; the text is flushed whenever at
// least 1 MiB has gathered, and once more at the end.
void WriteCsvLines(const fs::path& file, const std::string& headerLine, const std::vector<std::string_view>& rows) {
  ReplaceFileWith(
      file,
      [&](std::ostream& out) {
        static constexpr std::size_t kChunk = 1 << 20;
        std::string buffer = headerLine;
        for (const std::string_view row : rows) {
          buffer.append(row).append("\r\n");
          if (buffer.size() >= kChunk) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
          }
        }
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      },
      "を置き換えられませんでした");
}

}  // namespace pelun
