// What the workbook's sheet 「集計」 says beyond what the rows themselves
// show: the run's conditions, times and counts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelun {

inline constexpr const char* kListSheetName = "事業所一覧";
inline constexpr const char* kSummarySheetName = "集計";

// What the sheet 「集計」 says beyond what the rows themselves show. Texts are
// UTF-8; an empty text or a count without a value is shown as unknown.
struct WorkbookSummary {
  // The run's conditions, label and value, in order.
  std::vector<std::pair<std::string, std::string>> conditions;
  std::string startedAt;  // "2026-12-13 13:45:00"
  std::string endedAt;
  std::string duration;  // "1時間2分3秒"
  std::string outcome;   // how the run ended ("完了", "中断" …)
  std::optional<long> notUnderstood, failed, leftOut;
  // Left out as of another corporation type; the line is shown when set.
  std::optional<long> otherCorporationTypesLeftOut;
  // The areas the table counts by: empty for prefectures (from the business
  // number), else the cities of `cityPrefecture` (UTF-8 names, from the address).
  std::string cityPrefecture;
  std::vector<std::string> cities;
  // Said under the table when set ("CSV ファイルから変換したため…").
  std::string note;
};

}  // namespace pelun
