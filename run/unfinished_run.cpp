#include "run/unfinished_run.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/workbook.h"
#include "run/list_file.h"
#include "run/resume.h"
#include "run/saved_conditions.h"
#include "run/workbook_output.h"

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

  std::ifstream in(record, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  UnfinishedRun run;
  try {
    run.conditions = ConditionsFromJson(text.str());
  } catch (const std::exception&) {
    return std::nullopt;  // not ours: a new run writes its own
  }
  run.conditions.output = output;
  run.pauseMs = SavedPauseMs(text.str());

  std::unordered_set<std::string> keys;
  std::vector<std::string_view> fields;
  StreamListFile(
      rows, [](bool) {},
      [&](std::string_view line) { keys.insert(BusinessKey(DetailUrlOf(line, fields))); });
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
    StreamListFile(
        file, [](bool updatedOnly) { throw HeaderRead{updatedOnly}; }, [](std::string_view) {});
  } catch (const HeaderRead& header) {
    return !header.updatedOnly;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  char text[16] = "";
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, "%Y/%m/%d", t);
  return text;
}

}  // namespace pelun
