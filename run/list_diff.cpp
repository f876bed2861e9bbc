#include "run/list_diff.h"

#include <algorithm>
#include <map>

#include "engine/csv.h"
#include "run/run_error.h"
#include "web/catalog.h"
#include "web/text.h"

namespace pelun {
namespace {

struct Keyed {
  RowOrder order;
  std::size_t row;
};

// The rows by their place in list order, each key once (its first row).
std::vector<Keyed> KeyedRows(const ListTable& list) {
  std::vector<Keyed> out;
  out.reserve(list.Size());
  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    ScanRowLine(list.Row(i), fields);  // the reader checked every row
    out.push_back({RowOrderOf(fields[kColDetailUrl]), i});
  }
  std::stable_sort(out.begin(), out.end(), [](const Keyed& a, const Keyed& b) { return a.order < b.order; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Keyed& a, const Keyed& b) {
                          return a.order.prefecture == b.order.prefecture && a.order.key == b.order.key;
                        }),
            out.end());
  return out;
}

std::string ColumnName(int column) { return Cp932ToUtf8(CsvHeaderNames()[static_cast<std::size_t>(column)]); }

std::string PrefectureLabel(const std::string& code) {
  if (code.empty()) return "（都道府県が分からない行）";
  const std::string_view name = PrefectureName(code);
  return name.empty() ? code : std::string(name);
}

}  // namespace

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

ListComparison CompareLists(const ListTable& oldList, const ListTable& newList) {
  ListComparison out;
  out.updatedOnly = newList.UpdatedOnly();
  const std::size_t columns = newList.Columns();
  const std::vector<Keyed> before = KeyedRows(oldList);
  const std::vector<Keyed> after = KeyedRows(newList);
  std::map<std::string, PrefectureCounts> counts;
  auto countsOf = [&](const std::string& prefecture) -> PrefectureCounts& {
    PrefectureCounts& c = counts[prefecture];
    if (c.changedColumns.empty()) {
      c.prefecture = prefecture;
      c.changedColumns.assign(columns, 0);
    }
    return c;
  };
  std::vector<std::string_view> a, b;
  std::size_t i = 0, j = 0;
  while (i < before.size() || j < after.size()) {
    if (j == after.size() || (i < before.size() && before[i].order < after[j].order)) {
      out.differences.push_back({DifferenceKind::Removed, before[i].row, 0, {}});
      ++countsOf(before[i].order.prefecture).removed;
      ++i;
    } else if (i == before.size() || after[j].order < before[i].order) {
      out.differences.push_back({DifferenceKind::Added, 0, after[j].row, {}});
      ++countsOf(after[j].order.prefecture).added;
      ++j;
    } else {
      const std::string_view oldLine = oldList.Row(before[i].row), newLine = newList.Row(after[j].row);
      if (oldLine == newLine) {
        ++out.unchanged;
      } else {
        ScanRowLine(oldLine, a);
        ScanRowLine(newLine, b);
        ListDifference d{DifferenceKind::Changed, before[i].row, after[j].row, {}};
        PrefectureCounts& c = countsOf(after[j].order.prefecture);
        for (std::size_t k = 0; k < columns; ++k) {
          if (a[k] == b[k]) continue;
          d.columns.push_back(static_cast<int>(k));
          ++c.changedColumns[k];
        }
        ++c.changed;
        out.differences.push_back(std::move(d));
      }
      ++i;
      ++j;
    }
  }
  for (auto& [code, c] : counts) out.prefectures.push_back(std::move(c));
  return out;
}

std::vector<std::string> ComparisonLines(const ListComparison& comparison) {
  std::vector<std::string> out;
  auto line = [](const std::string& label, long added, long removed, long changed) {
    return label + ": 追加 " + std::to_string(added) + "件、削除 " + std::to_string(removed) + "件、変更 " +
           std::to_string(changed) + "件";
  };
  for (const PrefectureCounts& p : comparison.prefectures) {
    std::string text = line(PrefectureLabel(p.prefecture), p.added, p.removed, p.changed);
    std::string named;
    for (std::size_t k = 0; k < p.changedColumns.size(); ++k) {
      if (p.changedColumns[k] == 0) continue;
      named += (named.empty() ? "" : "、") + ColumnName(static_cast<int>(k)) + " " +
               std::to_string(p.changedColumns[k]) + "件";
    }
    if (!named.empty()) text += "（" + named + "）";
    out.push_back(std::move(text));
  }
  out.push_back(line("合計", comparison.Added(), comparison.Removed(), comparison.Changed()) + "、変更なし " +
                std::to_string(comparison.unchanged) + "件");
  return out;
}

void WriteDifferences(const std::filesystem::path& file, const ListComparison& comparison, const ListTable& oldList,
                      const ListTable& newList) {
  const std::size_t columns = newList.Columns();
  ListTable changes(false);
  std::vector<std::string> fields(3 + columns);
  std::vector<std::string_view> raw, before;
  static const std::string kAdded = Cp("追加"), kRemoved = Cp("削除"), kChanged = Cp("変更"), kJoin = Cp("、"),
                           kColon = Cp("："), kBetween = Cp(" ／ ");
  for (const ListDifference& d : comparison.differences) {
    const bool removed = d.kind == DifferenceKind::Removed;
    ScanRowLine(removed ? oldList.Row(d.oldRow) : newList.Row(d.newRow), raw);
    fields[0] = removed ? kRemoved : d.kind == DifferenceKind::Added ? kAdded : kChanged;
    fields[1].clear();
    fields[2].clear();
    if (d.kind == DifferenceKind::Changed) {
      ScanRowLine(oldList.Row(d.oldRow), before);
      for (const int k : d.columns) {
        const std::string& name = CsvHeaderNames()[static_cast<std::size_t>(k)];
        fields[1] += (fields[1].empty() ? "" : kJoin) + name;
        fields[2] += (fields[2].empty() ? "" : kBetween) + name + kColon + FieldValue(before[static_cast<std::size_t>(k)]);
      }
    }
    for (std::size_t k = 0; k < columns; ++k) fields[3 + k] = FieldValue(raw[k]);
    std::string line = FormCsvLine(fields.data(), fields.size());
    line.resize(line.size() - 2);  // the table's rows are without CR LF
    changes.Append(line);
  }
  // The header: the three columns, then the list's own.
  std::vector<std::string> header = {Cp("変更種別"), Cp("変更した列"), Cp("変更前の値")};
  for (std::size_t k = 0; k < columns; ++k) header.push_back(CsvHeaderNames()[k]);
  std::vector<std::string_view> rows;
  rows.reserve(changes.Size());
  for (std::size_t r = 0; r < changes.Size(); ++r) rows.push_back(changes.Row(r));
  WriteCsvLines(file, FormCsvLine(header.data(), header.size()), rows);
}

}  // namespace pelun
