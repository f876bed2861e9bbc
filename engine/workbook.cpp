/*
 * Turns the program's CSV rows into an .xlsx workbook with libxlsxwriter in constant-memory mode:
 * a list sheet with one row per business and a summary sheet of conditions, run details, counts
 * and a bar chart. WorkbookWriter::Open creates the book at the target path plus ".part" and
 * writes the header row; AddRow writes each data row and tallies it per area and service in the
 * shared State. Close writes the summary from those tallies, closes the book and renames the .part
 * file over the target. A writer destroyed with its book still open closes it and deletes the
 * .part file. WriteWorkbookFromCsv drives these calls from a CSV file after checking its header
 * and each line's field count.
 */
#include "engine/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#ifndef _WIN32
#include <locale.h>
#endif

#include "engine/csv.h"
#include "engine/csv_reader.h"
#include "site/catalog.h"
#include "site/site_urls.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// The widest a column grows, in character widths.
constexpr double kMaxColumnWidth = 60;
// Excel's limits: characters in a cell, the target of a HYPERLINK formula.
constexpr std::size_t kMaxCellChars = 32767;
// URLs longer than this are written as text cells, not links.
constexpr std::size_t kMaxLinkChars = 255;

// Shown in the summary for an empty value or a count that is not known.
const std::string kUnknown = "不明";
// Service title for rows whose service field is blank.
const std::string kUnknownService = "（種類の記載なし）";
// Area for rows whose prefecture or city cannot be found; it is listed after every named area.
const std::string kOtherArea = "（その他）";

// Width of a UTF-8 text as a spreadsheet shows it: wide characters count two.
double TextWidth(std::string_view utf8) {
  double width = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes add nothing, so each character counts once, by its lead byte; two-byte
    // characters count one. Example: "東京", two 3-byte characters, is 4 wide.
    if (b < 0x80) width += 1;
    else if (b >= 0xE0) width += 2;  // lead byte of a 3- or 4-byte character: CJK and the like
    else if (b >= 0xC0) width += 1;
  }
  return width;
}

// At most `chars` characters of a UTF-8 text.
std::string CutChars(std::string text, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are skipped, so the cut falls on a character boundary. Example: chars 2
    // on "abc" cuts at the third lead byte, leaving "ab"; shorter texts come back whole.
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
  // Significant digits are counted from the first nonzero digit, so leading zeros do not count;
  // every later digit does, including trailing zeros after the point.
  const std::size_t firstDigit = text.find_first_of("123456789");
  std::size_t digits = 0;
  if (firstDigit != std::string_view::npos)
    for (char c : text.substr(firstDigit)) digits += c >= '0' && c <= '9';
  if (digits > 15) return std::nullopt;
  double value = 0;
  // from_chars must consume the whole text and accepts no leading '+' or blanks, so such texts
  // stay text.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  std::array<char, 64> back{};
  const auto written = std::to_chars(back.data(), back.data() + back.size(), value);
  // to_chars without a precision writes the shortest form that reads back exactly; "35.6895" comes
  // back the same and becomes a number, while "35.60" comes back as "35.6" and stays text.
  if (written.ec != std::errc() || std::string_view(back.data(), written.ptr - back.data()) != text) return std::nullopt;
  return value;
}

bool IsWebLink(std::string_view url) {
  // The URL goes inside a HYPERLINK formula's double-quoted arguments, so a URL holding a double
  // quote or a blank is written as plain text instead.
  return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) && url.size() <= kMaxLinkChars &&
         url.find_first_of(" \t\r\n\"<>") == std::string_view::npos;
}

// The chart's cached values: a workbook written in constant-memory mode no
// longer holds the cells when the chart is written, so the library cannot
// read them itself, and without a cache a spreadsheet shows the services as
// 1, 2, 3 (a category range read as numbers).
void CacheTexts(lxw_series_range* range, const std::vector<std::string>& texts) {
  // Each category gets a zeroed data point holding its own NUL-terminated copy of the text,
  // appended in the order of texts so the cache lines up with the rows the series points at.
  range->ignore_cache = LXW_TRUE;
  range->has_string_cache = LXW_TRUE;
  range->num_data_points = static_cast<uint16_t>(texts.size());
  for (const std::string& text : texts) {
    auto* point = static_cast<lxw_series_data_point*>(std::calloc(1, sizeof(lxw_series_data_point)));
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!point || !copy) {
      std::free(point);
      std::free(copy);
      return;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    point->is_string = LXW_TRUE;
    point->string = copy;
    STAILQ_INSERT_TAIL(range->data_cache, point, list_pointers);
  }
}

void CacheNumbers(lxw_series_range* range, const std::vector<long>& numbers) {
  range->ignore_cache = LXW_TRUE;
  range->num_data_points = static_cast<uint16_t>(numbers.size());
  // The values are cached the same way, as numbers, in the same order as the categories.
  for (const long n : numbers) {
    auto* point = static_cast<lxw_series_data_point*>(std::calloc(1, sizeof(lxw_series_data_point)));
    if (!point) return;
    point->number = static_cast<double>(n);
    STAILQ_INSERT_TAIL(range->data_cache, point, list_pointers);
  }
}

std::string ServiceTitle(const std::string& name) { return name.empty() ? kUnknownService : name; }

// The city of the request that the address names after the prefecture.
std::string CityOf(std::string_view address, const WorkbookSummary& summary) {
  const std::string_view pref = PrefectureName(summary.cityPrefecture);
  // The prefecture name is stripped only when the address begins with it; then the longest
  // matching trimmed city name wins, so with cities "A" and "AB" an address "AB 1" goes to "AB".
  if (!pref.empty() && address.substr(0, pref.size()) == pref) address.remove_prefix(pref.size());
  std::string best;
  for (const std::string& city : summary.cities) {
    const std::string name = TrimText(city);
    if (!name.empty() && address.substr(0, name.size()) == name && name.size() > best.size()) best = name;
  }
  return best.empty() ? kOtherArea : best;
}

// Numbers are written with the C library's printf, which follows the
// program's locale (a window's locale may write "35,6"): the writing thread
// uses the C locale's numbers while the writer is open. (The Windows build
// of the library formats numbers without the locale.)
class CNumbers {
 public:
  CNumbers() {
#ifndef _WIN32
    // duplocale copies the global locale, newlocale replaces its numeric part with "C", and
    // uselocale applies the result to this thread alone, returning the previous locale for the
    // destructor.
    c_ = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
    if (c_) previous_ = uselocale(c_);
#endif
  }
  ~CNumbers() {
#ifndef _WIN32
    if (c_) {
      // The thread's previous locale is restored before the one made here is freed, since a locale
      // still in use must not be freed.
      uselocale(previous_);
      freelocale(c_);
    }
#endif
  }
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
  // ASCII-only lowering, so ".XLSX" also matches; a path without an extension gives "" and fails.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".xlsx";
}

struct WorkbookWriter::State {
  fs::path path, part;
  bool updatedOnly = false;
  // Columns written per row: kCsvColumnCount for latest-updates output, else kCsvBaseColumns.
  int columns = kCsvBaseColumns;
  std::unique_ptr<CNumbers> numbers;  // while the book is open
  lxw_workbook* book = nullptr;
  lxw_worksheet* list = nullptr;
  lxw_worksheet* summarySheet = nullptr;
  lxw_format* bold = nullptr;
  lxw_format* text = nullptr;
  lxw_format* header = nullptr;
  lxw_format* link = nullptr;
  // List-sheet column widths, grown by AddRow and applied in Close.
  std::vector<double> widths;
  // Data rows written so far, header excluded: data row r sits at sheet row r + 1.
  long rows = 0;
  std::string error;
  // Businesses per area and service; the services in the order first seen.
  std::map<std::string, std::map<std::string, long>> byArea;  // area name -> service -> count
  std::map<std::string, long> byService;
  std::vector<std::string> serviceOrder;
  WorkbookSummary summary_;
};

WorkbookWriter::WorkbookWriter() : s_(std::make_unique<State>()) {}

WorkbookWriter::~WorkbookWriter() {
  // A book still open here was never closed by Close; closing releases the library's resources,
  // and the partial file is removed so the target path is left untouched.
  if (s_->book) {
    workbook_close(s_->book);
    std::error_code ec;
    fs::remove(s_->part, ec);
  }
}

long WorkbookWriter::Rows() const { return s_->rows; }
const std::string& WorkbookWriter::Error() const { return s_->error; }

bool WorkbookWriter::Open(const fs::path& path, bool updatedOnly, WorkbookSummary summary) {
  State& s = *s_;
  s.summary_ = std::move(summary);
  s.path = path;
  // The book is written to a sibling ".part" file and renamed over path only after it closes
  // without error.
  s.part = fs::path(path) += ".part";
  s.updatedOnly = updatedOnly;
  s.columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  // Switched to C numbers before the book is created and kept until Close has closed it.
  s.numbers = std::make_unique<CNumbers>();
  lxw_workbook_options options{};
  // Constant-memory mode flushes each row once a later row is started, so rows must be written in
  // ascending order; AddRow and SummarySheet keep to that.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = nullptr;
  options.use_zip64 = LXW_FALSE;
  const std::string name = PathUtf8(s.part);
  s.book = workbook_new_opt(name.c_str(), &options);
  if (!s.book) {
    s.numbers.reset();
    s.error = "「" + name + "」を作れませんでした。";
    return false;
  }
  s.list = workbook_add_worksheet(s.book, kListSheetName);
  s.summarySheet = workbook_add_worksheet(s.book, kSummarySheetName);
  s.bold = workbook_add_format(s.book);
  format_set_bold(s.bold);
  s.header = workbook_add_format(s.book);
  format_set_bold(s.header);
  // The "@" number format marks the header cells, like the data cells below, as text.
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
    // Each column starts at its header's width plus 3; AddRow only ever widens it.
    s.widths[static_cast<std::size_t>(c)] = TextWidth(title) + 3;  // room for the filter's button
  }
  return true;
}

void WorkbookWriter::AddRow(const std::vector<std::string>& fields) {
  State& s = *s_;
  if (!s.book) return;
  const auto row = static_cast<lxw_row_t>(s.rows + 1);
  std::string service, address, number, url;
  for (int c = 0; c < s.columns; ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    // Fields past the row's end are written as empty; fields past s.columns are ignored.
    const std::string raw = c < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(c)] : std::string();
    // Each field is converted to UTF-8 and cut to Excel's per-cell limit before anything else uses
    // it.
    const std::string value = CutChars(Cp932ToUtf8(raw), kMaxCellChars);
    auto& width = s.widths[static_cast<std::size_t>(c)];
    // Widest value plus 1, capped at kMaxColumnWidth: a 70-wide address gives 60.
    width = std::min(kMaxColumnWidth, std::max(width, TextWidth(value) + 1));
    if (c == kColServiceKind) service = TrimText(value);
    if (c == kColAddress) address = value;
    if (c == kColJigyosyoNo) number = value;
    if (c == kColDetailUrl) url = value;
    // The fields read above are kept before empty cells are skipped, so a row with an empty
    // service still counts, under kUnknownService.
    if (value.empty()) continue;
    // A coordinate that CoordinateNumber rejects falls through and is written as text.
    if (c == kColLatitude || c == kColLongitude) {
      if (const auto number = CoordinateNumber(value)) {
        worksheet_write_number(s.list, row, col, *number, nullptr);
        continue;
      }
    }
    // Links as HYPERLINK formulas whose result is the URL: a cell link
    // (worksheet_write_url) is held in memory until the book is closed,
    // about 2.5 KiB each, and a sheet holds at most 65,530 of them.
    if ((c == kColDetailUrl || c == kColUrl) && IsWebLink(value)) {
      // The URL is both the link target and the shown text, and it is also passed as the formula's
      // result.
      const std::string formula = "HYPERLINK(\"" + value + "\",\"" + value + "\")";
      if (worksheet_write_formula_str(s.list, row, col, formula.c_str(), s.link, value.c_str()) == LXW_NO_ERROR)
        continue;
    }
    // Every other value, and any link whose formula could not be written, becomes a text cell.
    worksheet_write_string(s.list, row, col, value.c_str(), s.text);
  }
  ++s.rows;

  // The row's area: its city (from the address) in city mode, else its
  // prefecture (from the business number, else the detail page's URL).
  std::string area;
  if (s.summary_.cities.empty()) {
    // The first two characters of the business number are tried as a prefecture code, then the
    // first two of the detail URL's JigyosyoCd; if PrefectureNumber rejects both, the row goes to
    // kOtherArea.
    std::string code = number.substr(0, 2);
    if (!PrefectureNumber(code)) code = std::string(QueryValue(url, "JigyosyoCd").substr(0, 2));
    area = PrefectureNumber(code) ? std::string(PrefectureName(code)) : kOtherArea;
  } else {
    area = CityOf(address, s.summary_);
  }
  const std::string title = ServiceTitle(service);
  // serviceOrder records each title when first seen; Close uses it to break ties between equal
  // counts.
  if (s.byService.find(title) == s.byService.end()) s.serviceOrder.push_back(title);
  ++s.byService[title];
  ++s.byArea[area][title];
}

namespace {

// The summary sheet, written row by row (constant-memory mode).
class SummarySheet {
 public:
  // Keeps a row cursor that only moves forward, as constant-memory mode needs, and tracks the
  // widest text per column for SetWidths.
  SummarySheet(lxw_worksheet* sheet, lxw_format* bold) : sheet_(sheet), bold_(bold) {}

  lxw_row_t Row() const { return row_; }
  void Skip() { ++row_; }
  void Title(const std::string& text) {
    worksheet_write_string(sheet_, row_++, 0, text.c_str(), bold_);
  }
  void Pair(const std::string& label, const std::string& value) {
    worksheet_write_string(sheet_, row_, 0, label.c_str(), nullptr);
    const std::string shown = value.empty() ? kUnknown : value;
    worksheet_write_string(sheet_, row_++, 1, shown.c_str(), nullptr);
    Fit(0, label);
    Fit(1, shown);
  }
  void Count(const std::string& label, std::optional<long> value) {
    // A count that is not known is shown as kUnknown in place of a number.
    if (!value) return Pair(label, kUnknown);
    worksheet_write_string(sheet_, row_, 0, label.c_str(), nullptr);
    worksheet_write_number(sheet_, row_++, 1, static_cast<double>(*value), nullptr);
    Fit(0, label);
  }
  // One table row: a label, then numbers.
  void Numbers(const std::string& label, const std::vector<long>& values, bool strong) {
    worksheet_write_string(sheet_, row_, 0, label.c_str(), strong ? bold_ : nullptr);
    Fit(0, label);
    for (std::size_t i = 0; i < values.size(); ++i)
      worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(i + 1), static_cast<double>(values[i]),
                             strong ? bold_ : nullptr);
    ++row_;
  }
  void Texts(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(i), texts[i].c_str(), bold_);
      Fit(i, texts[i]);
    }
    ++row_;
  }
  void SetWidths() {
    // Only columns that received text get a width, at least 8 and at most kMaxColumnWidth.
    for (std::size_t c = 0; c < widths_.size(); ++c)
      if (widths_[c] > 0)
        worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             std::min(kMaxColumnWidth, std::max(8.0, widths_[c])), nullptr);
  }

 private:
  void Fit(std::size_t column, const std::string& text) {
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    widths_[column] = std::max(widths_[column], TextWidth(text) + 2);
  }

  lxw_worksheet* sheet_;
  lxw_format* bold_;
  lxw_row_t row_ = 0;
  std::vector<double> widths_;
};

}  // namespace

bool WorkbookWriter::Close() {
  State& s = *s_;
  if (!s.book) return false;
  const auto lastCol = static_cast<lxw_col_t>(s.columns - 1);
  worksheet_freeze_panes(s.list, 1, 0);
  // The filter covers the header and every data row; the last data row sits at row index rows.
  worksheet_autofilter(s.list, 0, 0, static_cast<lxw_row_t>(s.rows), lastCol);
  for (int c = 0; c < s.columns; ++c)
    worksheet_set_column(s.list, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         s.widths[static_cast<std::size_t>(c)], nullptr);

  // Areas in their order: prefectures by code, cities as the request lists them.
  const WorkbookSummary& summary = s.summary_;
  auto& counts = s.byArea;
  std::vector<std::string> areas;
  if (summary.cities.empty()) {
    // In prefecture mode areas follow codes 1 to 47, and only those with at least one row appear.
    for (int p = 1; p <= 47; ++p) {
      const std::string name(PrefectureName(PrefectureCode(p)));
      if (counts.count(name)) areas.push_back(name);
    }
  } else {
    for (const std::string& city : summary.cities) {
      const std::string name = TrimText(city);
      // City names are trimmed as CityOf trims them, and a city listed twice in the request
      // appears once.
      if (counts.count(name) && std::find(areas.begin(), areas.end(), name) == areas.end()) areas.push_back(name);
    }
  }
  if (counts.count(kOtherArea)) areas.push_back(kOtherArea);
  // Services with the most businesses first.
  std::vector<std::string> services = s.serviceOrder;
  // stable_sort keeps first-seen order among equal counts: seen A (3), B (5), C (3) gives B, A, C.
  std::stable_sort(services.begin(), services.end(),
                   [&](const std::string& a, const std::string& b) { return s.byService[a] > s.byService[b]; });

  SummarySheet sheet(s.summarySheet, s.bold);
  sheet.Title("条件");
  // The sheet is filled top to bottom, each section ending with an empty row from Skip.
  for (const auto& [label, value] : summary.conditions) sheet.Pair(label, value);
  sheet.Skip();
  sheet.Title("実行");
  sheet.Pair("開始日時", summary.startedAt);
  sheet.Pair("終了日時", summary.endedAt);
  sheet.Pair("所要時間", summary.duration);
  sheet.Pair("終わり方", summary.outcome);
  sheet.Skip();
  sheet.Title("件数");
  sheet.Count("事業所の行数", s.rows);
  sheet.Count("内容を読み取れなかったページ", summary.notUnderstood);
  sheet.Count("取得できなかったページ", summary.failed);
  sheet.Count("ほかのサービスのため除いた事業所", summary.leftOut);
  // Written only when summary.otherCorporationTypesLeftOut tests true.
  if (summary.otherCorporationTypesLeftOut)
    sheet.Count("ほかの法人種別のため除いた事業所", summary.otherCorporationTypesLeftOut);
  sheet.Skip();

  const std::string areaLabel = summary.cities.empty() ? "都道府県" : "市区町村";
  sheet.Title(areaLabel + "別・サービス別の事業所数");
  std::vector<std::string> head{areaLabel};
  head.insert(head.end(), services.begin(), services.end());
  head.push_back("合計");
  sheet.Texts(head);
  std::vector<long> totals(services.size() + 1, 0);
  for (const std::string& area : areas) {
    std::vector<long> values;
    long sum = 0;
    for (std::size_t i = 0; i < services.size(); ++i) {
      // counts[area] finds an existing entry, since areas holds only names present in counts.
      const auto& byService = counts[area];
      const auto it = byService.find(services[i]);
      const long n = it == byService.end() ? 0 : it->second;
      values.push_back(n);
      totals[i] += n;
      sum += n;
    }
    values.push_back(sum);
    // The last total is the grand total: areas with sums 3 and 4 give 7.
    totals.back() += sum;
    sheet.Numbers(area, values, false);
  }
  sheet.Numbers("合計", totals, true);
  sheet.Skip();

  sheet.Title("サービス別の事業所数");
  sheet.Texts({"介護サービスの種類", "事業所数"});
  // Taken before the service rows are written, so the chart's ranges cover exactly those rows.
  const lxw_row_t firstService = sheet.Row();
  for (const std::string& service : services) sheet.Numbers(service, {s.byService[service]}, false);
  if (!summary.note.empty()) {
    sheet.Skip();
    worksheet_write_string(s.summarySheet, sheet.Row(), 0, summary.note.c_str(), nullptr);
    sheet.Skip();
  }
  sheet.SetWidths();

  if (!services.empty()) {
    lxw_chart* chart = workbook_add_chart(s.book, LXW_CHART_BAR);
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    // Categories in column A and values in column B, from firstService to lastService: 5 services
    // from row 20 end at row 24.
    const auto lastService = static_cast<lxw_row_t>(firstService + services.size() - 1);
    chart_series_set_categories(series, kSummarySheetName, firstService, 0, lastService, 0);
    chart_series_set_values(series, kSummarySheetName, firstService, 1, lastService, 1);
    std::vector<long> values;
    for (const std::string& service : services) values.push_back(s.byService[service]);
    // Cached by hand because constant-memory mode has already flushed those cells.
    CacheTexts(series->categories, services);
    CacheNumbers(series->values, values);
    chart_title_set_name(chart, "サービス別の事業所数");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    // The first service at the top, as in the table.
    chart_axis_set_reverse(chart->y_axis);
    lxw_chart_options place{};
    place.x_scale = 1.2;
    // Height grows by one scale step per 8 services: 16 give 2.0, fewer than 8 keep 1.0.
    place.y_scale = std::max(1.0, static_cast<double>(services.size()) / 8.0);
    // Beside the table it shows.
    worksheet_insert_chart_opt(s.summarySheet, firstService - 2, 3, chart, &place);
  }

  lxw_workbook* book = s.book;
  // s.book is cleared before closing so the destructor cannot close it a second time, whatever the
  // outcome.
  s.book = nullptr;
  const lxw_error closed = workbook_close(book);
  // The C numbers are released only after workbook_close has returned.
  s.numbers.reset();
  std::error_code ec;
  if (closed != LXW_NO_ERROR) {
    fs::remove(s.part, ec);
    s.error = "「" + PathUtf8(s.part) + "」に書き込めませんでした（" + lxw_strerror(closed) + "）。";
    return false;
  }
  // rename replaces an existing file at path; if it fails, the .part file is removed and the old
  // target stays as it was.
  fs::rename(s.part, s.path, ec);
  if (ec) {
    fs::remove(s.part, ec);
    s.error = "「" + PathUtf8(s.path) + "」を置き換えられませんでした。";
    return false;
  }
  return true;
}

WorkbookResult WriteWorkbookFromCsv(const fs::path& csv, const fs::path& workbook, const WorkbookSummary& summary) {
  WorkbookResult result;
  std::ifstream in(csv, std::ios::binary);
  if (!in) {
    result.source = WorkbookSource::Unreadable;
    result.error = "「" + PathUtf8(csv) + "」を読めませんでした。";
    return result;
  }
  // Lines end with CR LF; a last line without one was cut off and is left out.
  std::string buffer, line;
  std::array<char, 1 << 16> chunk{};
  std::size_t start = 0;
  // Unconsumed bytes stay in buffer from start on; 64 KiB chunks are read until a CR LF turns up,
  // and consumed bytes are erased only when more must be read. At end of input it returns false,
  // dropping any bytes after the last CR LF.
  auto nextLine = [&]() -> bool {
    for (;;) {
      const std::size_t end = buffer.find("\r\n", start);
      if (end != std::string::npos) {
        line.assign(buffer, start, end - start);
        start = end + 2;
        return true;
      }
      buffer.erase(0, start);
      start = 0;
      if (!in) return false;
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (in.gcount() <= 0) return false;
      buffer.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
  };
  auto notOurs = [&](std::size_t lineNo) {
    result.source = WorkbookSource::NotOurCsv;
    result.badLine = lineNo;
    result.error = lineNo == 1 ? "「" + PathUtf8(csv) + "」は Pelun が書いた CSV ファイルではありません（1行目が見出しと違います）。"
                               : "「" + PathUtf8(csv) + "」の " + std::to_string(lineNo) +
                                     " 行目は Pelun が書いた行ではありません。";
    return result;
  };
  if (!nextLine()) return notOurs(1);
  // The CR LF that nextLine strips is put back before comparing with the header lines from
  // CsvHeaderLine.
  line += "\r\n";
  bool updatedOnly = false;
  // The header picks the mode: the latest-updates header selects the longer column set.
  if (line == CsvHeaderLine(true)) updatedOnly = true;
  else if (line != CsvHeaderLine(false)) return notOurs(1);
  const std::size_t columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;

  WorkbookWriter writer;
  if (!writer.Open(workbook, updatedOnly, summary)) {
    result.error = writer.Error();
    return result;
  }
  std::vector<std::string> fields;
  for (std::size_t lineNo = 2; nextLine(); ++lineNo) {
    // Returning here destroys the writer with its book open, so the .part file is removed and the
    // target workbook is left untouched.
    if (!SplitCsvLine(line, fields) || fields.size() != columns) return notOurs(lineNo);
    writer.AddRow(fields);
  }
  if (!writer.Close()) {
    result.error = writer.Error();
    return result;
  }
  result.ok = true;
  result.rows = writer.Rows();
  return result;
}

}  // namespace pelun
