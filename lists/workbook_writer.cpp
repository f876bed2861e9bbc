/*
 * Streams list rows into an .xlsx workbook through libxlsxwriter in constant-memory mode, so rows
 * must arrive in order between Open and Close. Open creates the book at the part file beside the
 * target, adds the list sheet and then the summary sheet, defines the cell formats and writes the
 * header row. AddRow converts each field from code page 932, writes it as a number, a HYPERLINK
 * formula or text, widens its column and passes four fields to the summary. Close adds the frozen
 * header, autofilter, column widths and summary, closes the book and moves the part file over the
 * target. The State behind s_ carries all of this between calls, and CNumbers keeps the thread on
 * C numeric formatting from Open until the book is closed.
 */
#include "lists/workbook_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <locale.h>
#endif

#include "lists/row.h"
#include "lists/summary_sheet.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// Excel's limits: characters in a cell, the target of a HYPERLINK formula.
constexpr std::size_t kMaxCellChars = 32767;
constexpr std::size_t kMaxLinkChars = 255;

// At most `chars` characters of a UTF-8 text.
std::string CutChars(std::string text, std::size_t chars) {
  // Only lead bytes are counted and continuation bytes (10xxxxxx) are skipped, so a cut never
  // splits a character. For "aé b" with chars 2, 'a' and 'é' raise count to 2 and the space meets
  // count == 2, so the text is cut to its first 3 bytes, "aé"; a text of at most `chars`
  // characters comes back whole.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == chars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// A coordinate written as a number: the text parses whole as a finite number
// that a spreadsheet holds exactly (15 significant digits) and reads back as
// the same text, so no character is lost.
std::optional<double> CoordinateNumber(std::string_view text) {
  if (text.empty() || text.size() > 30) return std::nullopt;
  // Digits are counted from the first nonzero digit, so leading zeros are free: "0.000123" counts
  // 3 and "35.6812" counts 6.
  const std::size_t firstDigit = text.find_first_of("123456789");
  std::size_t digits = 0;
  if (firstDigit != std::string_view::npos)
    for (char c : text.substr(firstDigit)) digits += c >= '0' && c <= '9';
  if (digits > 15) return std::nullopt;
  double value = 0;
  // from_chars rejects a leading '+' or spaces, and `end` must reach the end of the text, so
  // "35.6x" stays text.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  std::array<char, 64> back{};
  const auto written = std::to_chars(back.data(), back.data() + back.size(), value);
  // The shortest round trip must equal the input: "35.60" parses to 35.6 but writes back as
  // "35.6", and "1e2" writes back as "100", so both stay text and keep their characters.
  if (written.ec != std::errc() || std::string_view(back.data(), written.ptr - back.data()) != text)
    return std::nullopt;
  return value;
}

bool IsWebLink(std::string_view url) {
  // The URL is put unescaped inside the quoted HYPERLINK arguments, so a quote or whitespace would
  // break the formula; such values, and any other scheme, are written as plain text instead.
  return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) && url.size() <= kMaxLinkChars &&
         url.find_first_of(" \t\r\n\"<>") == std::string_view::npos;
}

// Numbers are written with the C library's printf, which follows the
// program's locale (a window's locale may write "35,6"): the writing thread
// uses the C locale's numbers while the writer is open. (The Windows build
// of the library formats numbers without the locale.)
class CNumbers {
 public:
  // The thread's locale becomes a copy of the global one with only the numeric category set to
  // "C"; uselocale returns the locale it replaces, which the destructor restores. If newlocale
  // fails, c_ stays null and nothing changes.
  CNumbers() {
#ifndef _WIN32
    c_ = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
    if (c_) previous_ = uselocale(c_);
#endif
  }
  ~CNumbers() {
#ifndef _WIN32
    if (c_) {
      // The previous locale goes back before c_ is freed, so the thread is never left on a freed
      // locale.
      uselocale(previous_);
      freelocale(c_);
    }
#endif
  }
  // A copy would restore and free the same locale a second time.
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
#ifndef _WIN32
  locale_t c_ = nullptr;
  locale_t previous_ = nullptr;
#endif
};

}  // namespace

bool IsWorkbookPath(const fs::path& path) {
  std::string ext = path.extension().string();
  // Only ASCII letters are lowered, so ".XLSX" and ".Xlsx" match; a path with no extension gives
  // "" and is not a workbook.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".xlsx";
}

struct WorkbookWriter::State {
  // `part` is the file actually written; `path` is only touched by the final rename in Close.
  fs::path path, part;
  bool updatedOnly = false;
  int columns = kCsvBaseColumns;
  std::unique_ptr<CNumbers> numbers;  // while the book is open
  lxw_workbook* book = nullptr;
  lxw_worksheet* list = nullptr;
  lxw_format* bold = nullptr;
  lxw_format* text = nullptr;
  lxw_format* header = nullptr;
  lxw_format* link = nullptr;
  // One width per column, seeded from the header in Open and only grown, up to the cap, by AddRow.
  std::vector<double> widths;
  // Data rows written, excluding the header; the next row goes to sheet row rows + 1.
  long rows = 0;
  std::unique_ptr<SummarySheet> summary;
};

WorkbookWriter::WorkbookWriter() : s_(std::make_unique<State>()) {}

WorkbookWriter::~WorkbookWriter() {
  // A book still open here means Close never ran, so it is closed to release the library's
  // resources and the unfinished part file is deleted, leaving any file at `path` as it was.
  if (s_->book) {
    workbook_close(s_->book);
    std::error_code ec;
    fs::remove(s_->part, ec);
  }
}

long WorkbookWriter::Rows() const { return s_->rows; }

Expected<void, ListError> WorkbookWriter::Open(const fs::path& path, bool updatedOnly, WorkbookSummary summary) {
  State& s = *s_;
  s.path = path;
  s.part = PartFileOf(path);
  s.updatedOnly = updatedOnly;
  s.columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  // The locale switch comes before workbook_new_opt, and on failure it is reset at once, which
  // restores the thread's previous locale.
  s.numbers = std::make_unique<CNumbers>();
  lxw_workbook_options options{};
  // In constant-memory mode each row is flushed once a later row is begun, so cells cannot be
  // revisited; tmpdir null uses the system's temporary folder.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = nullptr;
  options.use_zip64 = LXW_FALSE;
  const std::string name = PathUtf8(s.part);
  s.book = workbook_new_opt(name.c_str(), &options);
  if (!s.book) {
    s.numbers.reset();
    return Unexpected(ListError{ListProblem::CannotCreate, s.part, 0, {}});
  }
  s.list = workbook_add_worksheet(s.book, kListSheetName);
  s.summary = std::make_unique<SummarySheet>(workbook_add_worksheet(s.book, kSummarySheetName), std::move(summary));
  s.bold = workbook_add_format(s.book);
  format_set_bold(s.bold);
  s.header = workbook_add_format(s.book);
  format_set_bold(s.header);
  format_set_num_format(s.header, "@");
  s.text = workbook_add_format(s.book);
  format_set_num_format(s.text, "@");
  s.link = workbook_add_format(s.book);
  format_set_font_color(s.link, LXW_COLOR_BLUE);
  format_set_underline(s.link, LXW_UNDERLINE_SINGLE);
  const auto& names = CsvHeaderNames();
  s.widths.assign(static_cast<std::size_t>(s.columns), 0);
  for (int c = 0; c < s.columns; ++c) {
    const std::string title = Cp932ToUtf8(names[static_cast<std::size_t>(c)]);
    worksheet_write_string(s.list, 0, static_cast<lxw_col_t>(c), title.c_str(), s.header);
    // For example, a title 8 wide starts its column at 11.
    s.widths[static_cast<std::size_t>(c)] = TextWidth(title) + 3;  // room for the filter's button
  }
  return {};
}

void WorkbookWriter::AddRow(const std::vector<std::string>& fields) {
  State& s = *s_;
  if (!s.book) return;
  const auto row = static_cast<lxw_row_t>(s.rows + 1);
  std::string service, address, number, url;
  for (int c = 0; c < s.columns; ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    // Missing trailing fields become empty cells, and fields beyond `columns` are ignored.
    const std::string raw = c < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(c)] : std::string();
    const std::string value = CutChars(Cp932ToUtf8(raw), kMaxCellChars);
    auto& width = s.widths[static_cast<std::size_t>(c)];
    width = std::min(kMaxColumnWidth, std::max(width, TextWidth(value) + 1));
    // These four are captured before the empty check, so the summary receives an empty string for
    // an empty field.
    if (c == kColServiceKind) service = TrimText(value);
    if (c == kColAddress) address = value;
    if (c == kColJigyosyoNo) number = value;
    if (c == kColDetailUrl) url = value;
    if (value.empty()) continue;
    if (c == kColLatitude || c == kColLongitude) {
      if (const auto number = CoordinateNumber(value)) {
        // A number is written with no format; a coordinate that fails CoordinateNumber falls
        // through to the text cell below.
        worksheet_write_number(s.list, row, col, *number, nullptr);
        continue;
      }
    }
    // Links as HYPERLINK formulas whose result is the URL: a cell link
    // (worksheet_write_url) is held in memory until the book is closed,
    // about 2.5 KiB each, and a sheet holds at most 65,530 of them.
    if ((c == kColDetailUrl || c == kColUrl) && IsWebLink(value)) {
      const std::string formula = "HYPERLINK(\"" + value + "\",\"" + value + "\")";
      // The URL is also given as the formula's cached result so the cell shows it without
      // recalculation; if the library refuses the formula, the value is written as text.
      if (worksheet_write_formula_str(s.list, row, col, formula.c_str(), s.link, value.c_str()) == LXW_NO_ERROR)
        continue;
    }
    worksheet_write_string(s.list, row, col, value.c_str(), s.text);
  }
  ++s.rows;
  s.summary->Count(service, address, number, url);
}

Expected<void, ListError> WorkbookWriter::Close() {
  State& s = *s_;
  // Reached when Open failed or Close has already run, since either leaves the book null.
  if (!s.book) return Unexpected(ListError{ListProblem::CannotCreate, s.part, 0, {}});
  const auto lastCol = static_cast<lxw_col_t>(s.columns - 1);
  worksheet_freeze_panes(s.list, 1, 0);
  // The filter spans the header row 0 to the last data row, which is sheet row `rows`; with no
  // rows it covers the header alone.
  worksheet_autofilter(s.list, 0, 0, static_cast<lxw_row_t>(s.rows), lastCol);
  for (int c = 0; c < s.columns; ++c)
    worksheet_set_column(s.list, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         s.widths[static_cast<std::size_t>(c)], nullptr);
  s.summary->Write(s.book, s.bold, s.rows);

  lxw_workbook* book = s.book;
  // The pointer is cleared before closing so the destructor cannot close the book a second time,
  // whether or not the close succeeds.
  s.book = nullptr;
  const lxw_error closed = workbook_close(book);
  // The locale is restored only after workbook_close, which writes the remaining sheet data.
  s.numbers.reset();
  if (closed != LXW_NO_ERROR) {
    std::error_code ec;
    fs::remove(s.part, ec);
    return Unexpected(ListError{ListProblem::WriteFailed, s.part, 0, lxw_strerror(closed)});
  }
  // On ReplaceFailed the error names the target path, since the part file was written completely.
  if (!PutInPlace(s.part, s.path)) return Unexpected(ListError{ListProblem::ReplaceFailed, s.path, 0, {}});
  return {};
}

}  // namespace pelun
