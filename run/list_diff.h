// What changed between two lists the program wrote (pelun-cli diff): rows
// matched by business number and service (BusinessKey), each business in
// the new list only (追加: opened), in the old list only (削除: closed), or
// in both with other values (変更, with the columns that differ).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lists/list_file.h"
#include "lists/csv_line.h"
#include "lists/business_key.h"
#include "run/run_error.h"
#include "base/expected.h"

namespace pelun {

enum class DifferenceKind { Added, Removed, Changed };

struct ListDifference {
  DifferenceKind kind = DifferenceKind::Changed;
  std::size_t oldRow = 0;    // Removed, Changed: the row in the old list
  std::size_t newRow = 0;    // Added, Changed: the row in ListComparison::newRows
  std::vector<int> columns;  // Changed: the columns whose values differ
};

// The counts of one prefecture (the code in the detail URL's path).
struct PrefectureCounts {
  std::string prefecture;  // "13"; "" when the URL names none
  long added = 0, removed = 0, changed = 0;
  std::vector<long> changedColumns;  // per column: the rows where it changed
};

struct ListComparison {
  bool updatedOnly = false;
  ListTable newRows;                          // the new list's rows that differ (added, changed)
  std::vector<ListDifference> differences;    // in list order: prefecture, business number, service
  std::vector<PrefectureCounts> prefectures;  // those with a difference, by code
  long unchanged = 0;
  long Added() const;
  long Removed() const;
  long Changed() const;
};

// Compares a new list, given row by row, with an old list held whole, so
// that only one list is ever in memory. Both lists are of one mode (the
// caller refuses two). A key the same list holds twice counts at its first
// row.
class ListComparer {
 public:
  explicit ListComparer(const ListTable& oldList);  // which must outlive the comparer
  ~ListComparer();
  ListComparer(const ListComparer&) = delete;
  ListComparer& operator=(const ListComparer&) = delete;
  // The new list's next row (a line of its form, without CR LF).
  void Add(std::string_view newLine);
  // Once every row is given.
  ListComparison Finish();

 private:
  struct Index;
  const ListTable& old_;
  std::unique_ptr<Index> index_;
  ListComparison out_;
};

// The same for two lists held whole.
ListComparison CompareLists(const ListTable& oldList, const ListTable& newList);

// The counts per prefecture and in all, one line each (UTF-8), for a
// terminal: "東京都: 追加 2件、削除 1件、変更 3件（住所 2件、電話番号 1件）".
std::vector<std::string> ComparisonLines(const ListComparison& comparison);

// The changes file: one row per difference in the program's CSV form, the
// columns 変更種別 (追加 / 削除 / 変更), 変更した列 (the names, joined by
// "、"), 変更前の値 (for 変更: "名前：前の値" per changed column, joined by
// " ／ "), then the row's own columns (the new row; the old one for 削除).
// Written beside and renamed; an output file error when that fails.
Expected<void, RunError> WriteDifferences(const std::filesystem::path& file, const ListComparison& comparison,
                                          const ListTable& oldList);

}  // namespace pelun
