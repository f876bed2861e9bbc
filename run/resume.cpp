#include "run/resume.h"

#include <fstream>
#include <map>
#include <system_error>

#include "lists/row.h"
#include "run/end_report.h"
#include "run/failed_list.h"
#include "base/file_io.h"
#include "run/run_error.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

Expected<ExistingOutput, RunError> ReadExistingOutput(const fs::path& file, bool updatedOnly) {
  auto out = ReadOutputFile(file, updatedOnly);
  if (!out) return Unexpected(RunError(ListErrorSentence(out.error(), ListUse::Resumed, updatedOnly)));
  return std::move(*out);
}

std::vector<std::string> MergeRows(const std::vector<ExistingRow>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& r : rows) keys.push_back(BusinessKey(r.url));
  std::map<std::string, std::size_t> best;  // key -> index of the row to keep
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto it = best.find(keys[i]);
    if (it == best.end() || !rows[i].defaults || rows[it->second].defaults) best[keys[i]] = i;
  }
  std::vector<std::string> out;
  std::set<std::string> placed;
  for (const std::string& key : keys) {
    if (!placed.insert(key).second) continue;
    out.push_back(rows[best[key]].line);
  }
  return out;
}

Expected<void, RunError> RewriteOutput(const fs::path& file, bool updatedOnly,
                                       const std::vector<std::string>& rowLines) {
  const auto written = ReplaceFileWith(file, [&](std::ostream& out) {
    out << CsvHeaderLine(updatedOnly);
    for (const auto& line : rowLines) out << line;
    return static_cast<bool>(out);
  });
  if (!written)
    return Unexpected(RunError(ReplaceFailureSentence(file, written.error(), "を書き換えられませんでした"),
                               RunError::Kind::OutputFile));
  return {};
}

Expected<ResumePlan, RunError> PlanResume(const JobRequest& c, const fs::path& record) {
  ResumePlan plan;
  const fs::path& file = c.output;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return plan;
  plan.resuming = true;
  const auto read = ReadExistingOutput(file, c.updatedOnly);
  if (!read) return Unexpected(read.error());
  const ExistingOutput& existing = *read;
  const std::vector<std::string> merged = MergeRows(existing.rows);
  if (existing.cutOff || merged.size() != existing.rows.size()) {
    if (auto rewritten = RewriteOutput(file, c.updatedOnly, merged); !rewritten) return Unexpected(rewritten.error());
  }
  // Listing pages that did not arrive are not kept: the areas are walked
  // again anyway, and what is still missing is listed anew.
  for (auto& url : ReadFailedList(record.empty() ? file : record))
    if (url.find("action_kouhyou_detail_") != std::string::npos) plan.previousFailed.push_back(std::move(url));
  std::set<std::string> failed;
  for (const auto& url : plan.previousFailed) failed.insert(BusinessKey(url));
  // A business whose rows are all rows of defaults is fetched again, whether
  // the failed list names it or not (a run killed before writing the list).
  std::map<std::string, bool> defaultsByKey;  // of the rows kept by the merge
  for (const auto& r : existing.rows) {
    auto [it, fresh] = defaultsByKey.try_emplace(BusinessKey(r.url), r.defaults);
    if (!fresh && !r.defaults) it->second = false;
  }
  for (const auto& [key, defaults] : defaultsByKey)
    if (!defaults && !failed.count(key)) plan.keep.insert(key);
  plan.keptRows = static_cast<long>(merged.size());
  return plan;
}

}  // namespace pelun
