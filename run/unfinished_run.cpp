#include "run/unfinished_run.h"

#include <ctime>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "lists/csv_line.h"
#include "lists/list_file.h"
#include "lists/workbook_writer.h"
#include "run/resume.h"
#include "run/saved_conditions.h"
#include "run/sync.h"
#include "run/workbook_output.h"
#include "base/file_io.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// Ends a read once the header has said what it needed.
struct HeaderRead {
  bool updatedOnly = false;
};

}  // namespace

std::optional<UnfinishedRun> FindUnfinishedRun(const fs::path& output) {
  std::error_code ec;
  const fs::path record = ConditionsFileOf(output);
  if (!fs::is_regular_file(record, ec)) return std::nullopt;
  fs::path rows = output;
  if (IsWorkbookPath(output) && fs::is_regular_file(RowsFileOf(output), ec)) rows = RowsFileOf(output);
  if (!fs::is_regular_file(rows, ec)) return std::nullopt;

  const auto text = ReadWholeFile(record);
  if (!text) return std::nullopt;
  auto conditions = ConditionsFromJson(*text);
  if (!conditions) return std::nullopt;  // not ours: a new run writes its own
  UnfinishedRun run;
  run.conditions = std::move(*conditions);
  run.conditions.output = output;
  run.pauseMs = SavedPauseMs(*text);

  std::unordered_set<std::string> keys;
  std::vector<std::string_view> fields;
  // A damaged rows file counts the businesses before the damage: the resume
  // itself tells what it cannot read.
  (void)StreamListFile(
      rows, [](bool) {}, [&](std::string_view line) { keys.insert(BusinessKey(DetailUrlOf(line, fields))); });
  run.businesses = static_cast<long>(keys.size());
  // Nothing to go on from: a new run is the same.
  if (run.businesses == 0) return std::nullopt;
  return run;
}

bool IsFullList(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  // Only the header is read: the rows are the sync's to check.
  try {
    (void)StreamListFile(
        file, [](bool updatedOnly) { throw HeaderRead{updatedOnly}; }, [](std::string_view) {});
  } catch (const HeaderRead& header) {
    return !header.updatedOnly;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

bool CanContinue(const fs::path& file) {
  return FindUnfinishedRun(file).has_value() || FindUnfinishedRun(UpdatesFileOf(file)).has_value();
}

std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  char text[16] = "";
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, "%Y/%m/%d", t);
  return text;
}

}  // namespace pelun
