/*
 * Supports --resume and the list of failed pages. ReadExistingOutput checks that a file was
 * written by pelun-cli, one exact row at a time, and records for each row its URL and whether it
 * is a row of defaults. MergeRows reduces repeated businesses, keyed by BusinessKey, to one line
 * each, and RewriteOutput writes the merged lines back through a .part file. The failed list is a
 * plain URL-per-line file whose name is derived from the output path.
 */
#include "cli/resume.h"

#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "engine/csv.h"
#include "web/text.h"
#include "web/utf8_path.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string BusinessKey(std::string_view detailUrl) {
  // The value of `name` in the query ("" when absent).
  auto param = [detailUrl](std::string_view name) -> std::string_view {
    // No '?' means the URL has no query, so every parameter is absent.
    const std::size_t query = detailUrl.find('?');
    if (query == std::string_view::npos) return {};
    for (std::size_t at = query + 1; at < detailUrl.size();) {
      std::size_t end = detailUrl.find('&', at);
      if (end == std::string_view::npos) end = detailUrl.size();
      const std::string_view pair = detailUrl.substr(at, end - at);
      // Requiring a longer pair with '=' at the name's end rejects a bare "ServiceCd" or a longer
      // name that only starts with it.
      if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
        return pair.substr(name.size() + 1);
      at = end + 1;
    }
    return {};
  };
  const std::string_view business = param("JigyosyoCd");
  const std::string_view service = param("ServiceCd");
  // If either value is missing or empty, the whole URL becomes the key.
  if (business.empty() || service.empty()) return std::string(detailUrl);
  // "…?JigyosyoCd=1310100001-00&ServiceCd=110" gives "1310100001-00 110", whatever other
  // parameters sit in between.
  return std::string(business) + " " + std::string(service);
}

// Appends to the file name: "out.csv" becomes "out.csv.failed.txt".
fs::path FailedListOf(const fs::path& output) { return fs::path(output) += ".failed.txt"; }

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    // Every field must start with a quote; an empty line or an unquoted field fails.
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    std::string field;
    for (;;) {
      if (i >= line.size()) return false;
      if (line[i] == '"') {
        // A doubled quote inside a field stands for one quote character.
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
    // The line may end only right after a closing quote.
    if (i == line.size()) return true;
    if (line[i] != ',') return false;
    ++i;
  }
}

ExistingOutput ReadExistingOutput(const fs::path& file, bool updatedOnly) {
  const std::string bytes = ReadAll(file);
  const std::string name = PathUtf8(file);
  const std::string header = CsvHeaderLine(updatedOnly);
  ExistingOutput out;
  // A file that is a prefix of the header, including an empty file, counts as cut off and has no
  // rows.
  if (bytes.size() < header.size() && header.compare(0, bytes.size(), bytes) == 0) {
    out.cutOff = true;  // the run ended before its header was complete
    return out;
  }
  if (bytes.rfind(header, 0) != 0) {
    // The other mode's header gets its own message naming the --updated-only setting to use.
    if (bytes.rfind(CsvHeaderLine(!updatedOnly), 0) == 0)
      throw CliError("「" + name + "」は" + (updatedOnly ? "更新種別の列のない" : "更新種別の列がある") +
                     "ファイルです。続きを取得するには、作ったときと同じく --updated-only を" +
                     (updatedOnly ? "付けずに" : "付けて") + "実行してください。\nファイルはそのままにしました。");
    throw CliError("「" + name +
                   "」は pelun-cli が書いた CSV ファイルではありません（1行目が見出しと違います）。\n"
                   "ファイルはそのままにしました。続きではなく最初から取得するときは --resume を付けずに実行してください。");
  }
  const std::size_t columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  std::vector<std::string> fields;
  std::size_t start = header.size();
  std::size_t lineNo = 1;
  while (start < bytes.size()) {
    // Rows end in CR LF; a tail without one is treated as a row cut off mid-write and is dropped.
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
      // The row is written out again and must match the file's bytes exactly, so any other quoting
      // or spacing is refused.
      ours = CsvRowLine(row, updatedOnly) == std::string(bytes, start, end + 2 - start);
    }
    if (!ours)
      throw CliError("「" + name + "」の " + std::to_string(lineNo) +
                     " 行目は pelun-cli が書いた行ではありません。\nファイルはそのままにしました。");
    ExistingRow r;
    r.line.assign(bytes, start, end + 2 - start);
    r.url = row[kColDetailUrl];
    // The update type is copied into the defaults row, so a row that differs from the defaults
    // only in that column still counts as a row of defaults.
    BusinessRow defaults = BusinessRow::WithDefaults(r.url);
    if (updatedOnly) defaults[kColUpdateType] = row[kColUpdateType];
    r.defaults = defaults.fields == row.fields;
    out.rows.push_back(std::move(r));
    start = end + 2;
  }
  return out;
}

std::vector<std::string> MergeRows(const std::vector<ExistingRow>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& r : rows) keys.push_back(BusinessKey(r.url));
  std::map<std::string, std::size_t> best;  // key -> index of the row to keep
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto it = best.find(keys[i]);
    // A later row replaces the kept one unless it is a defaults row and the kept one is not. For
    // A(defaults), A(full), A(defaults), the second row is kept.
    if (it == best.end() || !rows[i].defaults || rows[it->second].defaults) best[keys[i]] = i;
  }
  std::vector<std::string> out;
  std::set<std::string> placed;
  for (const std::string& key : keys) {
    // Each key is placed at its first appearance only.
    if (!placed.insert(key).second) continue;
    out.push_back(rows[best[key]].line);
  }
  return out;
}

void RewriteOutput(const fs::path& file, bool updatedOnly, const std::vector<std::string>& rowLines) {
  // Writing the .part file first leaves the original file whole until the rename.
  const fs::path part = fs::path(file) += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << CsvHeaderLine(updatedOnly);
    for (const auto& line : rowLines) out << line;
    out.flush();
    if (!out) {
      std::error_code ec;
      // A failed write removes the partial .part file before the error is thrown.
      fs::remove(part, ec);
      throw CliError("「" + PathUtf8(part) + "」に書き込めませんでした。", kExitOutputFile);
    }
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) throw CliError("「" + PathUtf8(file) + "」を書き換えられませんでした: " + ec.message(), kExitOutputFile);
}

std::vector<std::string> ReadFailedList(const fs::path& output) {
  std::vector<std::string> urls;
  // A missing list file reads as an empty list.
  std::ifstream in(FailedListOf(output), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // A CR before the newline is dropped, so a list with CRLF line endings still reads.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) urls.push_back(line);
  }
  return urls;
}

void WriteFailedList(const fs::path& output, const std::vector<std::string>& urls) {
  std::error_code ec;
  // With nothing failed, the list file is removed rather than left empty.
  if (urls.empty()) {
    fs::remove(FailedListOf(output), ec);
    return;
  }
  std::ofstream out(FailedListOf(output), std::ios::binary | std::ios::trunc);
  for (const auto& u : urls) out << u << "\n";
}

}  // namespace pelun::cli
