/*
 * Compares an old list held in memory with a new list given line by line, matching rows by the
 * BusinessKey of their detail URL. The constructor indexes the old rows. Add then sorts each new
 * row into added, changed or unchanged, and copies each row that differs into the result's own
 * table. Finish turns the old rows no new row named into removals, sorts every difference into
 * list order, and totals them per prefecture. ComparisonLines words those totals for a terminal,
 * and WriteDifferences writes each difference as a CSV row.
 */
#include "run/list_diff.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "lists/row.h"
#include "run/end_report.h"
#include "run/run_error.h"
#include "site/catalog.h"
#include "base/text.h"

namespace pelun {
namespace {

// The header names are held in CP932 and are converted here for the UTF-8 terminal lines.
std::string ColumnName(int column) { return Cp932ToUtf8(CsvHeaderNames()[static_cast<std::size_t>(column)]); }

// A row whose URL yields no prefecture code gets a fixed label; a code that PrefectureName does
// not know is shown as the code itself.
std::string PrefectureLabel(const std::string& code) {
  if (code.empty()) return "（都道府県が分からない行）";
  const std::string_view name = PrefectureName(code);
  return name.empty() ? code : std::string(name);
}

}  // namespace

// Each total is summed over the prefecture entries, so it always agrees with the per-prefecture
// lines.
long ListComparison::Added() const {
  long n = 0;
  for (const auto& p : prefectures) n += p.added;
  return n;
}
long ListComparison::Removed() const {
  long n = 0;
  for (const auto& p : prefectures) n += p.removed;
  return n;
}
long ListComparison::Changed() const {
  long n = 0;
  for (const auto& p : prefectures) n += p.changed;
  return n;
}

// Scratch state of one comparison; it lives as long as the comparer.
struct ListComparer::Index {
  std::unordered_map<std::string, std::size_t> rowOf;  // the old list's rows by key (the first of a key)
  std::vector<bool> matched;                           // old rows the new list named
  std::unordered_set<std::string> added;               // keys only the new list holds
  // Each difference paired with the sort key of its row, held until Finish orders them.
  std::vector<std::pair<RowOrder, ListDifference>> found;
  std::vector<std::string_view> oldFields, newFields;  // the fields of the rows compared
};

// Old rows whose line does not scan all share whatever key BusinessKey gives an empty URL, and
// try_emplace indexes only the first row of any key.
ListComparer::ListComparer(const ListTable& oldList) : old_(oldList), index_(std::make_unique<Index>()) {
  out_.updatedOnly = oldList.UpdatedOnly();
  // The result's table takes the old list's mode, so its rows have the old list's column count.
  out_.newRows = ListTable(oldList.UpdatedOnly());
  Index& index = *index_;
  index.rowOf.reserve(oldList.Size());
  index.matched.assign(oldList.Size(), false);
  for (std::size_t i = 0; i < oldList.Size(); ++i) {
    index.rowOf.try_emplace(BusinessKey(DetailUrlOf(oldList.Row(i), index.oldFields)), i);
  }
}

ListComparer::~ListComparer() = default;

void ListComparer::Add(std::string_view newLine) {
  Index& index = *index_;
  // A line that does not scan, or has another column count than the old list, is dropped and
  // counted nowhere.
  if (!ScanRowLine(newLine, index.newFields) || index.newFields.size() != old_.Columns()) return;
  RowOrder order = RowOrderOf(index.newFields[kColDetailUrl]);
  const auto it = index.rowOf.find(order.key);
  if (it == index.rowOf.end()) {
    if (!index.added.insert(order.key).second) return;  // its first row counts
    out_.newRows.Append(newLine);
    // For an added row, oldRow stays 0 and is unused; newRow points at the copy just appended.
    index.found.push_back({std::move(order), {DifferenceKind::Added, 0, out_.newRows.Size() - 1, {}}});
    return;
  }
  const std::size_t row = it->second;
  if (index.matched[row]) return;  // its first row counts
  index.matched[row] = true;
  const std::string_view oldLine = old_.Row(row);
  // Lines equal byte for byte skip the field comparison and only raise the unchanged count.
  if (oldLine == newLine) {
    ++out_.unchanged;
    return;
  }
  ListDifference d{DifferenceKind::Changed, row, 0, {}};
  // If the old line cannot be split into as many fields, its fields are set to a one-byte
  // placeholder, so every column whose new value differs from it is reported as changed.
  if (!ScanRowLine(oldLine, index.oldFields) || index.oldFields.size() != index.newFields.size())
    index.oldFields.assign(index.newFields.size(), std::string_view("\x01"));
  for (std::size_t k = 0; k < index.oldFields.size(); ++k)
    if (index.oldFields[k] != index.newFields[k]) d.columns.push_back(static_cast<int>(k));
  // Changed rows are copied as well, so WriteDifferences can read the new values without the new
  // list.
  out_.newRows.Append(newLine);
  d.newRow = out_.newRows.Size() - 1;
  index.found.push_back({std::move(order), std::move(d)});
}

ListComparison ListComparer::Finish() {
  Index& index = *index_;
  // Iterating the unordered map yields removed rows in no fixed order; the sort below puts them in
  // place.
  for (const auto& [key, row] : index.rowOf) {
    if (index.matched[row]) continue;
    index.found.push_back(
        {RowOrderOf(DetailUrlOf(old_.Row(row), index.oldFields)), {DifferenceKind::Removed, row, 0, {}}});
  }
  // The sort is stable, so entries with equal order keep the order in which they were found.
  std::stable_sort(index.found.begin(), index.found.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  // std::map keeps prefectures sorted by code, with the empty code first, and this gives the order
  // of the prefecture entries.
  std::map<std::string, PrefectureCounts> counts;
  const std::size_t columns = old_.Columns();
  for (auto& [order, d] : index.found) {
    PrefectureCounts& c = counts[order.prefecture];
    // A new entry is recognised by its empty column tally. It is sized to the old list's column
    // count so that a changed row's column numbers can index it.
    if (c.changedColumns.empty()) {
      c.prefecture = order.prefecture;
      c.changedColumns.assign(columns, 0);
    }
    if (d.kind == DifferenceKind::Added) ++c.added;
    if (d.kind == DifferenceKind::Removed) ++c.removed;
    if (d.kind == DifferenceKind::Changed) {
      ++c.changed;
      for (const int k : d.columns) ++c.changedColumns[static_cast<std::size_t>(k)];
    }
    out_.differences.push_back(std::move(d));
  }
  for (auto& [code, c] : counts) out_.prefectures.push_back(std::move(c));
  // out_ is moved out, so the comparer holds no result afterwards.
  index.found.clear();
  return std::move(out_);
}

// Rows are fed in list order, so a duplicate key counts at its first row, just as it does when
// rows are streamed.
ListComparison CompareLists(const ListTable& oldList, const ListTable& newList) {
  ListComparer comparer(oldList);
  for (std::size_t i = 0; i < newList.Size(); ++i) comparer.Add(newList.Row(i));
  return comparer.Finish();
}

std::vector<std::string> ComparisonLines(const ListComparison& comparison) {
  std::vector<std::string> out;
  // Forms the counts part shared by each prefecture line and the total line.
  auto line = [](const std::string& label, long added, long removed, long changed) {
    return label + ": 追加 " + std::to_string(added) + "件、削除 " + std::to_string(removed) + "件、変更 " +
           std::to_string(changed) + "件";
  };
  for (const PrefectureCounts& p : comparison.prefectures) {
    std::string text = line(PrefectureLabel(p.prefecture), p.added, p.removed, p.changed);
    std::string named;
    // Only columns that changed in some row are named, in column order, each with the number of
    // rows it changed in.
    for (std::size_t k = 0; k < p.changedColumns.size(); ++k) {
      if (p.changedColumns[k] == 0) continue;
      named += (named.empty() ? "" : "、") + ColumnName(static_cast<int>(k)) + " " +
               std::to_string(p.changedColumns[k]) + "件";
    }
    if (!named.empty()) text += "（" + named + "）";
    out.push_back(std::move(text));
  }
  // Only the total line adds the count of unchanged rows.
  out.push_back(line("合計", comparison.Added(), comparison.Removed(), comparison.Changed()) + "、変更なし " +
                std::to_string(comparison.unchanged) + "件");
  return out;
}

Expected<void, RunError> WriteDifferences(const std::filesystem::path& file, const ListComparison& comparison,
                                          const ListTable& oldList) {
  const ListTable& newList = comparison.newRows;
  const std::size_t columns = oldList.Columns();
  // Used here only as a row store: its mode is never consulted, and the rows appended have 3 more
  // columns than a list row.
  ListTable changes(false);
  std::vector<std::string> fields(3 + columns);
  std::vector<std::string_view> raw, before;
  // The labels are converted once to CP932, the encoding of the list fields they sit beside.
  static const std::string kAdded = Cp932Literal("追加"), kRemoved = Cp932Literal("削除"),
                           kChanged = Cp932Literal("変更"), kJoin = Cp932Literal("、"), kColon = Cp932Literal("："),
                           kBetween = Cp932Literal(" ／ ");
  for (const ListDifference& d : comparison.differences) {
    const bool removed = d.kind == DifferenceKind::Removed;
    // A row that does not scan leaves every column empty; resize pads or trims the fields to the
    // list's column count either way.
    if (!ScanRowLine(removed ? oldList.Row(d.oldRow) : newList.Row(d.newRow), raw)) raw.clear();
    raw.resize(columns);
    fields[0] = removed ? kRemoved : d.kind == DifferenceKind::Added ? kAdded : kChanged;
    // The reused buffers are cleared for each difference, since only 変更 rows fill the second and
    // third columns.
    fields[1].clear();
    fields[2].clear();
    if (d.kind == DifferenceKind::Changed) {
      if (!ScanRowLine(oldList.Row(d.oldRow), before)) before.clear();
      before.resize(columns);
      // For changed columns 3 and 5, the second field becomes "name3、name5" and the third becomes
      // "name3：old3 ／ name5：old5".
      for (const int k : d.columns) {
        const std::string& name = CsvHeaderNames()[static_cast<std::size_t>(k)];
        fields[1] += (fields[1].empty() ? "" : kJoin) + name;
        fields[2] +=
            (fields[2].empty() ? "" : kBetween) + name + kColon + FieldValue(before[static_cast<std::size_t>(k)]);
      }
    }
    // Raw fields keep their doubled quotes; FieldValue undoes them before FormCsvLine forms the
    // line anew.
    for (std::size_t k = 0; k < columns; ++k) fields[3 + k] = FieldValue(raw[k]);
    std::string line = FormCsvLine(fields.data(), fields.size());
    line.resize(line.size() - 2);  // the table's rows are without CR LF
    changes.Append(line);
  }
  // The header: the three columns, then the list's own.
  std::vector<std::string> header = {Cp932Literal("変更種別"), Cp932Literal("変更した列"), Cp932Literal("変更前の値")};
  for (std::size_t k = 0; k < columns; ++k) header.push_back(CsvHeaderNames()[k]);
  std::vector<std::string_view> rows;
  rows.reserve(changes.Size());
  for (std::size_t r = 0; r < changes.Size(); ++r) rows.push_back(changes.Row(r));
  // A failed write becomes an output-file RunError, worded by ListErrorSentence.
  if (auto written = WriteCsvLines(file, FormCsvLine(header.data(), header.size()), rows); !written)
    return Unexpected(RunError(ListErrorSentence(written.error()), RunError::Kind::OutputFile));
  return {};
}

}  // namespace pelun
