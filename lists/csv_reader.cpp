#include "lists/csv_reader.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "lists/csv_line.h"
#include "lists/row.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// The file's bytes in pieces, kept from the start of the line being read.
class LineSource {
 public:
  LineSource(std::ifstream& in, std::size_t largestPiece) : largest_(std::max(largestPiece, kSmallest)), in_(in) {}

  // Reads on until `need` bytes stand from the current line's start, or the end.
  void Fill(std::size_t need) {
    while (!eof_ && buffer_.size() - start_ < need) {
      buffer_.erase(0, start_);
      start_ = 0;
      const std::size_t had = buffer_.size();
      buffer_.resize(had + chunk_);
      in_.read(buffer_.data() + had, static_cast<std::streamsize>(chunk_));
      buffer_.resize(had + static_cast<std::size_t>(in_.gcount()));
      eof_ = in_.gcount() == 0 || !in_;
      chunk_ = std::min(chunk_ * 2, largest_);
    }
  }
  std::string_view Rest() const { return std::string_view(buffer_).substr(start_); }
  void Skip(std::size_t n) { start_ += n; }
  // The next line without its CR LF: false at the end; `complete` false for
  // a last line without CR LF.
  bool Next(std::string_view& line, bool& complete) {
    std::size_t end = buffer_.find("\r\n", start_);
    while (end == std::string::npos && !eof_) {
      const std::size_t had = buffer_.size() - start_;
      Fill(had + 1);
      end = buffer_.find("\r\n", start_ + (had > 0 ? had - 1 : 0));
    }
    if (start_ == buffer_.size()) return false;
    complete = end != std::string::npos;
    if (!complete) end = buffer_.size();
    line = std::string_view(buffer_.data() + start_, end - start_);
    start_ = complete ? end + 2 : end;
    return true;
  }

 private:
  // Pieces from 64 KiB up to the largest asked for: a small file costs
  // little, a large one is read in large pieces.
  static constexpr std::size_t kSmallest = 64 << 10;
  std::size_t largest_;
  std::size_t chunk_ = kSmallest;
  std::ifstream& in_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool eof_ = false;
};

Unexpected<ListError> Problem(ListProblem problem, const fs::path& file, std::size_t line = 0) {
  return Unexpected(ListError{problem, file, line, {}});
}

}  // namespace

Expected<void, ListError> ReadCsvList(const fs::path& file, const CsvListRules& rules,
                                      const std::function<void(bool updatedOnly)>& onMode,
                                      const std::function<void(std::string_view line)>& onRow, bool* cutOff) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Problem(ListProblem::Missing, file);
  std::ifstream in(file, std::ios::binary);
  if (!in || !fs::is_regular_file(file, ec)) return Problem(ListProblem::Unreadable, file);
  LineSource source(in, rules.largestPiece);
  const std::string h34 = CsvHeaderLine(true), h33 = CsvHeaderLine(false);
  source.Fill(h34.size());
  const std::string_view head = source.Rest();
  bool updatedOnly = false;
  if (head.rfind(h34, 0) == 0) {
    updatedOnly = true;
  } else if (head.rfind(h33, 0) != 0) {
    if (rules.updatedOnly) {
      const std::string& asked = *rules.updatedOnly ? h34 : h33;
      if (rules.dropCutOff && head.size() < asked.size() && asked.rfind(head, 0) == 0) {
        if (cutOff) *cutOff = true;  // the run ended before its header was complete
        return {};
      }
    } else if (!rules.dropCutOff && !head.empty() && h33.rfind(head, 0) == 0) {
      return Problem(ListProblem::CutOff, file);
    }
    return Problem(ListProblem::ForeignFile, file, 1);
  }
  if (rules.updatedOnly && *rules.updatedOnly != updatedOnly) return Problem(ListProblem::OtherMode, file, 1);
  source.Skip(updatedOnly ? h34.size() : h33.size());
  onMode(updatedOnly);
  const std::size_t columns = ColumnsOf(updatedOnly);
  std::vector<std::string_view> fields;
  fields.reserve(kCsvColumnCount);
  std::string_view line;
  bool complete = true;
  for (std::size_t lineNo = 2; source.Next(line, complete); ++lineNo) {
    if (!complete) {
      if (!rules.dropCutOff) return Problem(ListProblem::CutOff, file, lineNo);
      if (cutOff) *cutOff = true;  // the last row was being written when the run ended
      return {};
    }
    if (!ScanRowLine(line, fields) || fields.size() != columns) return Problem(ListProblem::ForeignLine, file, lineNo);
    onRow(line);
  }
  return {};
}

Expected<ExistingOutput, ListError> ReadOutputFile(const fs::path& file, bool updatedOnly) {
  ExistingOutput out;
  std::vector<std::string_view> raw;
  BusinessRow row;
  const auto read = ReadCsvList(
      file, {updatedOnly, true}, [](bool) {},
      [&](std::string_view line) {
        ScanRowLine(line, raw);
        for (std::size_t c = 0; c < raw.size(); ++c) row.fields[c] = FieldValue(raw[c]);
        ExistingRow r;
        r.line.reserve(line.size() + 2);
        r.line.append(line).append("\r\n");
        r.url = row[kColDetailUrl];
        BusinessRow defaults = BusinessRow::WithDefaults(r.url);
        if (updatedOnly) defaults[kColUpdateType] = row[kColUpdateType];
        r.defaults = defaults.fields == row.fields;
        out.rows.push_back(std::move(r));
      },
      &out.cutOff);
  if (!read) {
    const ListProblem problem = read.error().problem;
    if (problem != ListProblem::Missing && problem != ListProblem::Unreadable) return Unexpected(read.error());
    out.rows.clear();
    out.cutOff = true;  // a file that cannot be read reads as empty
  }
  return out;
}

}  // namespace pelun
