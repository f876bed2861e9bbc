// libFuzzer target for the files pelun-cli reads back on --resume: the saved
// conditions (FILE.pelun.json), the output file itself and its CSV lines; the
// lists sync and diff read, whole and row by row, and the record beside a
// finished list (LIST.list.json); and a workbook whose rows file is gone (its
// zip, its sheet's XML).
// Whatever the bytes, the reader either accepts them or says it cannot
// (RunError); what it accepts survives a write and a second read as the
// same conditions.
//   scripts/fuzz.sh cli_files 60
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/csv.h"
#include "engine/csv_reader.h"
#include "engine/workbook_reader.h"
#include "run/list_diff.h"
#include "run/list_file.h"
#include "run/list_record.h"
#include "run/resume.h"
#include "run/run_error.h"
#include "run/saved_conditions.h"
#include "run/sync.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelun;
  const std::string input(reinterpret_cast<const char*>(data), size);

  try {
    const JobRequest c = ConditionsFromJson(input);
    const JobRequest again = ConditionsFromJson(ConditionsToJson(c));
    Check(again.SameConditions(c) || (c.keyword.empty() && c.keywordAnd && !again.keywordAnd));
    Check(ConditionsDifference(c, again).empty());
  } catch (const RunError&) {
  }

  // The record beside a finished list: what it accepts, it writes and reads
  // back the same.
  if (const auto record = ListRecordFromJson(input)) {
    const auto again = ListRecordFromJson(ListRecordToJson(*record));
    Check(again.has_value() && ConditionsDifference(again->conditions, record->conditions).empty() &&
          again->latestTimes == record->latestTimes && again->staleSince == record->staleSince);
  }

  std::vector<std::string> fields;
  if (SplitCsvLine(input, fields)) {
    std::vector<std::string> again;
    const std::string line = FormCsvLine(fields.data(), fields.size());
    Check(SplitCsvLine(line.substr(0, line.size() - 2), again) && again == fields);
  }

  // An in-memory file: nothing is left behind however the fuzzer exits.
  static const int fd = memfd_create("pelun-cli-fuzz", 0);
  static const std::filesystem::path file = "/proc/self/fd/" + std::to_string(fd);
  for (const bool updatedOnly : {false, true}) {
    // Half the inputs get a proper header in front, so the rows are read.
    const std::string bytes = (size % 2 ? CsvHeaderLine(updatedOnly) : std::string()) + input;
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      continue;
    }
    try {
      const ExistingOutput out = ReadExistingOutput(file, updatedOnly);
      for (const auto& row : out.rows) {
        Check(row.line.size() >= 2 && row.line.compare(row.line.size() - 2, 2, "\r\n") == 0);
      }
      const auto merged = MergeRows(out.rows);
      Check(merged.size() <= out.rows.size());
    } catch (const RunError&) {
    }
    // A list as sync and diff read it: the same judgement whole and row by
    // row; compared with itself, no difference; merged, every row kept.
    const ListRead list = ReadListFile(file);
    std::size_t streamed = 0;
    Check(StreamListFile(file, [](bool) {}, [&](std::string_view) { ++streamed; }) == list.problem);
    if (list.problem != ListProblem::None) continue;
    Check(streamed == list.table.Size());
    Check(CompareLists(list.table, list.table).differences.empty());
    if (list.table.UpdatedOnly()) {
      const ListTable empty(false);
      const SyncMerge m = MergeUpdates(empty, list.table);
      Check(m.rows.size() + static_cast<std::size_t>(m.counts.notFetched) <= list.table.Size());
    } else {
      const SyncMerge m = MergeUpdates(list.table, ListTable(true));
      Check(m.rows.size() == list.table.Size());
    }
  }
  // The same bytes as a workbook.
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, input.data(), input.size(), 0) == static_cast<ssize_t>(size)) {
    const WorkbookList list = ReadWorkbookList(file);
    Check(list.ok || !list.error.empty());
    for (const auto& row : list.rows) Check(row.size() == list.header.size());
    // Row by row, as sync and diff read a workbook list: every row as wide
    // as its header, and the whole list when the whole read took it.
    std::size_t columns = 0, rows = 0;
    const std::string error = StreamWorkbookList(
        file, [&](bool updatedOnly) { columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns; },
        [&](const std::vector<std::string>& fields) {
          Check(fields.size() == columns);
          ++rows;
        });
    if (error.empty() && list.ok) Check(rows == list.rows.size());
  }
  return 0;
}
