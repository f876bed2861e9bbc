#include "run/resume.h"

#include <fstream>
#include <map>
#include <system_error>

#include "engine/csv.h"
#include "run/failed_list.h"
#include "run/replace_file.h"
#include "run/run_error.h"
#include "site/site_urls.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

std::string BusinessKey(std::string_view detailUrl) {
  const std::string_view business = QueryValue(detailUrl, "JigyosyoCd");
  const std::string_view service = QueryValue(detailUrl, "ServiceCd");
  if (business.empty() || service.empty()) return std::string(detailUrl);
  return std::string(business) + " " + std::string(service);
}

Expected<ExistingOutput, RunError> ReadExistingOutput(const fs::path& file, bool updatedOnly) {
  ExistingOutput out = ReadOutputFile(file, updatedOnly);
  switch (out.problem) {
    case OutputFileProblem::None:
      break;
    case OutputFileProblem::OtherMode:
      return Unexpected(RunError(RunError::Problem::OtherMode, RunError::Kind::Refused, file, 0, updatedOnly));
    case OutputFileProblem::ForeignFile:
      return Unexpected(RunError(RunError::Problem::ForeignFile, RunError::Kind::Refused, file));
    case OutputFileProblem::ForeignLine:
      return Unexpected(RunError(RunError::Problem::ForeignLine, RunError::Kind::Refused, file, out.badLine));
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
  try {
    ReplaceFileWith(
        file,
        [&](std::ostream& out) {
          out << CsvHeaderLine(updatedOnly);
          for (const auto& line : rowLines) out << line;
        },
        "を書き換えられませんでした");
  } catch (const RunError& e) {  // the write beside still throws its error
    return Unexpected(e);
  }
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
