/*
 * Counts each row of the list by area and by service through `Count`, then writes the whole
 * summary sheet through libxlsxwriter once, in `Write`: the conditions, the run's times and
 * counts, an area-by-service table, a per-service table and a bar chart of it. `byArea_`,
 * `byService_` and `serviceOrder_` are the only state passed from the counting to the writing.
 * `SummaryRows` keeps a row cursor that only moves forward, because a constant-memory worksheet
 * takes rows in increasing order. It also records each column's widest text so column widths can
 * be set after the last row.
 */
#include "lists/summary_sheet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "site/catalog.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {

namespace {

// Shown for an empty text value and for a count that has no value.
const std::string kUnknown = "不明";
const std::string kUnknownService = "（種類の記載なし）";
const std::string kOtherArea = "（その他）";

// The chart's cached values: a workbook written in constant-memory mode no
// longer holds the cells when the chart is written, so the library cannot
// read them itself, and without a cache a spreadsheet shows the services as
// 1, 2, 3 (a category range read as numbers).
void CacheTexts(lxw_series_range* range, const std::vector<std::string>& texts) {
  // The string flag and the point count are set before the list is filled. Each point gets its own
  // NUL-terminated copy of the text, appended in order so the cache lines up with the category
  // rows.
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

// Numbers are cached as doubles, one point per value, in the same order as the services.
void CacheNumbers(lxw_series_range* range, const std::vector<long>& numbers) {
  range->ignore_cache = LXW_TRUE;
  range->num_data_points = static_cast<uint16_t>(numbers.size());
  for (const long n : numbers) {
    auto* point = static_cast<lxw_series_data_point*>(std::calloc(1, sizeof(lxw_series_data_point)));
    if (!point) return;
    point->number = static_cast<double>(n);
    STAILQ_INSERT_TAIL(range->data_cache, point, list_pointers);
  }
}

// Rows with no service name are grouped under one placeholder title, so they form a single column
// and a single bar.
std::string ServiceTitle(const std::string& name) { return name.empty() ? kUnknownService : name; }

// The city of the request that the address names after the prefecture.
std::string CityOf(std::string_view address, const WorkbookSummary& summary) {
  const std::string_view pref = PrefectureName(summary.cityPrefecture);
  if (!pref.empty() && address.substr(0, pref.size()) == pref) address.remove_prefix(pref.size());
  std::string best;
  for (const std::string& city : summary.cities) {
    const std::string name = TrimText(city);
    if (!name.empty() && address.substr(0, name.size()) == name && name.size() > best.size()) best = name;
  }
  return best.empty() ? kOtherArea : best;
}

// Numbers are written with the C library's printf, which follows the

// The summary sheet, written row by row (constant-memory mode).
class SummaryRows {
 public:
  // Every writer below starts at `row_` and leaves it on the next free row, so sections appear in
  // call order.
  SummaryRows(lxw_worksheet* sheet, lxw_format* bold) : sheet_(sheet), bold_(bold) {}

  lxw_row_t Row() const { return row_; }
  void Skip() { ++row_; }
  void Title(const std::string& text) { worksheet_write_string(sheet_, row_++, 0, text.c_str(), bold_); }
  // An empty value is written as kUnknown, and both columns are widened to fit what is actually
  // shown.
  void Pair(const std::string& label, const std::string& value) {
    worksheet_write_string(sheet_, row_, 0, label.c_str(), nullptr);
    const std::string shown = value.empty() ? kUnknown : value;
    worksheet_write_string(sheet_, row_++, 1, shown.c_str(), nullptr);
    Fit(0, label);
    Fit(1, shown);
  }
  void Count(const std::string& label, std::optional<long> value) {
    // A count without a value becomes the text kUnknown. Numbers do not widen column 1.
    if (!value) return Pair(label, kUnknown);
    worksheet_write_string(sheet_, row_, 0, label.c_str(), nullptr);
    worksheet_write_number(sheet_, row_++, 1, static_cast<double>(*value), nullptr);
    Fit(0, label);
  }
  // One table row: a label, then numbers.
  void Numbers(const std::string& label, const std::vector<long>& values, bool strong) {
    // The label goes in column 0 and the values start at column 1. `strong` makes the whole row
    // bold.
    worksheet_write_string(sheet_, row_, 0, label.c_str(), strong ? bold_ : nullptr);
    Fit(0, label);
    for (std::size_t i = 0; i < values.size(); ++i)
      worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(i + 1), static_cast<double>(values[i]),
                             strong ? bold_ : nullptr);
    ++row_;
  }
  // Header cells start at column 0, are all bold, and each widens its own column.
  void Texts(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(i), texts[i].c_str(), bold_);
      Fit(i, texts[i]);
    }
    ++row_;
  }
  void SetWidths() {
    // A column never fitted stays at 0 and keeps its default width. Others are clamped to between
    // 8 and kMaxColumnWidth; a two-character CJK label (4+2=6) still gets 8.
    for (std::size_t c = 0; c < widths_.size(); ++c)
      if (widths_[c] > 0)
        worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             std::min(kMaxColumnWidth, std::max(8.0, widths_[c])), nullptr);
  }

 private:
  void Fit(std::size_t column, const std::string& text) {
    // Grows the vector with zeros for unseen columns and keeps the widest text plus two characters
    // of padding.
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    widths_[column] = std::max(widths_[column], TextWidth(text) + 2);
  }

  lxw_worksheet* sheet_;
  lxw_format* bold_;
  lxw_row_t row_ = 0;
  std::vector<double> widths_;
};

}  // namespace

// Width of a UTF-8 text as a spreadsheet shows it: wide characters count two.
double TextWidth(std::string_view utf8) {
  double width = 0;
  // Only lead bytes count; continuation bytes (0x80–0xBF) add nothing. "ab" plus one 3-byte kanji
  // is 1+1+2 = 4.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80)
      width += 1;
    else if (b >= 0xE0)
      width += 2;  // lead byte of a 3- or 4-byte character: CJK and the like
    else if (b >= 0xC0)
      width += 1;
  }
  return width;
}

void SummarySheet::Count(const std::string& service, std::string_view address, const std::string& number,
                         std::string_view url) {
  // The row's area: its city (from the address) in city mode, else its
  // prefecture (from the business number, else the detail page's URL).
  std::string area;
  // In prefecture mode, the first two characters of the business number are the prefecture code.
  // If they are not a valid code, the first two characters of the business segment of the detail
  // URL are tried. Failing both, the row counts under kOtherArea.
  if (summary_.cities.empty()) {
    std::string code = number.substr(0, 2);
    if (!PrefectureNumber(code)) code = std::string(ParseDetailUrl(url).business.substr(0, 2));
    area = PrefectureNumber(code) ? std::string(PrefectureName(code)) : kOtherArea;
  } else {
    area = CityOf(address, summary_);
  }
  const std::string title = ServiceTitle(service);
  // The lookup comes before `operator[]` inserts the title, so `serviceOrder_` holds each service
  // once, in the order first seen.
  if (byService_.find(title) == byService_.end()) serviceOrder_.push_back(title);
  ++byService_[title];
  ++byArea_[area][title];
}

void SummarySheet::Write(lxw_workbook* book, lxw_format* bold, long rows) {
  const WorkbookSummary& summary = summary_;
  // Areas in their order: prefectures by code, cities as the request lists them.
  auto& counts = byArea_;
  std::vector<std::string> areas;
  // Only areas with at least one count get a table row. Prefectures follow codes 1–47, and cities
  // follow the request with duplicates dropped.
  if (summary.cities.empty()) {
    for (int p = 1; p <= 47; ++p) {
      const std::string name(PrefectureName(PrefectureCode(p)));
      if (counts.count(name)) areas.push_back(name);
    }
  } else {
    for (const std::string& city : summary.cities) {
      const std::string name = TrimText(city);
      if (counts.count(name) && std::find(areas.begin(), areas.end(), name) == areas.end()) areas.push_back(name);
    }
  }
  // The catch-all area, when present, is always the last row.
  if (counts.count(kOtherArea)) areas.push_back(kOtherArea);
  // Services with the most businesses first.
  std::vector<std::string> services = serviceOrder_;
  // The sort is stable, so services with equal counts keep their first-seen order.
  std::stable_sort(services.begin(), services.end(),
                   [&](const std::string& a, const std::string& b) { return byService_[a] > byService_[b]; });

  SummaryRows sheet(sheet_, bold);
  sheet.Title("条件");
  for (const auto& [label, value] : summary.conditions) sheet.Pair(label, value);
  sheet.Skip();
  sheet.Title("実行");
  sheet.Pair("開始日時", summary.startedAt);
  sheet.Pair("終了日時", summary.endedAt);
  sheet.Pair("所要時間", summary.duration);
  sheet.Pair("終わり方", summary.outcome);
  sheet.Skip();
  sheet.Title("件数");
  sheet.Count("事業所の行数", rows);
  sheet.Count("内容を読み取れなかったページ", summary.notUnderstood);
  sheet.Count("取得できなかったページ", summary.failed);
  sheet.Count("ほかのサービスのため除いた事業所", summary.leftOut);
  // Tests whether the optional is set, not its value, so a count of 0 is still shown.
  if (summary.otherCorporationTypesLeftOut)
    sheet.Count("ほかの法人種別のため除いた事業所", summary.otherCorporationTypesLeftOut);
  sheet.Skip();

  const std::string areaLabel = summary.cities.empty() ? "都道府県" : "市区町村";
  sheet.Title(areaLabel + "別・サービス別の事業所数");
  std::vector<std::string> head{areaLabel};
  head.insert(head.end(), services.begin(), services.end());
  head.push_back("合計");
  sheet.Texts(head);
  // One total per service column plus one for the row-sum column.
  std::vector<long> totals(services.size() + 1, 0);
  for (const std::string& area : areas) {
    std::vector<long> values;
    long sum = 0;
    for (std::size_t i = 0; i < services.size(); ++i) {
      // `area` was taken only from keys present in `counts`, so this does not add new areas.
      const auto& byService = counts[area];
      const auto it = byService.find(services[i]);
      const long n = it == byService.end() ? 0 : it->second;
      values.push_back(n);
      totals[i] += n;
      sum += n;
    }
    values.push_back(sum);
    totals.back() += sum;
    sheet.Numbers(area, values, false);
  }
  sheet.Numbers("合計", totals, true);
  sheet.Skip();

  sheet.Title("サービス別の事業所数");
  sheet.Texts({"介護サービスの種類", "事業所数"});
  // The row of the first service entry. The chart's ranges and its position are computed from it.
  const lxw_row_t firstService = sheet.Row();
  for (const std::string& service : services) sheet.Numbers(service, {byService_[service]}, false);
  // The note is written directly rather than through Pair, so it does not widen column 0.
  if (!summary.note.empty()) {
    sheet.Skip();
    worksheet_write_string(sheet_, sheet.Row(), 0, summary.note.c_str(), nullptr);
    sheet.Skip();
  }
  // Runs after the last cell is written, so every text has been measured.
  sheet.SetWidths();

  if (!services.empty()) {
    lxw_chart* chart = workbook_add_chart(book, LXW_CHART_BAR);
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    // With firstService 20 and 3 services, the ranges cover rows 20–22.
    const auto lastService = static_cast<lxw_row_t>(firstService + services.size() - 1);
    chart_series_set_categories(series, kSummarySheetName, firstService, 0, lastService, 0);
    chart_series_set_values(series, kSummarySheetName, firstService, 1, lastService, 1);
    std::vector<long> values;
    for (const std::string& service : services) values.push_back(byService_[service]);
    // Caches the same values the table rows hold, so the chart shows them even though the cells
    // are no longer in memory.
    CacheTexts(series->categories, services);
    CacheNumbers(series->values, values);
    chart_title_set_name(chart, "サービス別の事業所数");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    // The first service at the top, as in the table.
    chart_axis_set_reverse(chart->y_axis);
    lxw_chart_options place{};
    place.x_scale = 1.2;
    // The chart grows taller past 8 services; 20 services give a scale of 2.5.
    place.y_scale = std::max(1.0, static_cast<double>(services.size()) / 8.0);
    // Beside the table it shows.
    worksheet_insert_chart_opt(sheet_, firstService - 2, 3, chart, &place);
  }
}

}  // namespace pelun
