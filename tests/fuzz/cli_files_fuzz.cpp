// libFuzzer target for the files pelun-cli reads back on --resume: the saved
// conditions (FILE.pelun.json), the output file itself and its CSV lines; the
// lists sync and diff read, whole and row by row, and the record beside a
// finished list (LIST.list.json); and a workbook whose rows file is gone (its
// zip, its sheet's XML). Raw bytes seldom make a zip: an input that begins
// with "Z" is the list sheet's XML (its shared strings before the first NUL
// byte, if any), put into a zip of a workbook's members here, so that the
// sheet's reader sees it whole.
// Whatever the bytes, the reader either accepts them or says it cannot
// (a RunError); what it accepts survives a write and a second read as the
// same conditions.
//   scripts/fuzz.sh cli_files 60
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <zip.h>

#include "lists/csv_line.h"
#include "lists/list_file.h"
#include "lists/row.h"
#include "lists/sheet_reader.h"
#include "lists/workbook_list.h"
#include "lists/workbook_summary.h"
#include "run/end_report.h"
#include "run/list_diff.h"
#include "run/list_record.h"
#include "run/resume.h"
#include "run/run_error.h"
#include "run/saved_conditions.h"
#include "run/sync.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A workbook's members around a sheet: the book names the list's sheet, its
// relationships point at the sheet, the shared strings are given.
bool WriteWorkbookAround(const std::filesystem::path& file, const std::string& sharedStrings,
                         const std::string& sheet) {
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  const std::string book =
      std::string(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
          "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"") +
      pelun::kListSheetName + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
      "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  bool ok = true;
  for (const auto& [name, bytes] : {std::pair<const char*, const std::string&>{"xl/workbook.xml", book},
                                    {"xl/_rels/workbook.xml.rels", rels},
                                    {"xl/sharedStrings.xml", sharedStrings},
                                    {"xl/worksheets/sheet1.xml", sheet}}) {
    ok = ok && zipOpenNewFileInZip64(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelun;
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (const auto read = ConditionsFromJson(input)) {
    const JobRequest& c = *read;
    const auto reread = ConditionsFromJson(ConditionsToJson(c));
    Check(reread.has_value());
    const JobRequest& again = *reread;
    Check(again.SameConditions(c) || (c.keyword.empty() && c.keywordAnd && !again.keywordAnd));
    Check(ConditionsDifference(c, again).empty());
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
  auto put = [&](const std::string& bytes) {
    return fd >= 0 && ftruncate(fd, 0) == 0 &&
           pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  };
  for (const bool updatedOnly : {false, true}) {
    // Half the inputs get a proper header in front, so the rows are read.
    if (!put((size % 2 ? CsvHeaderLine(updatedOnly) : std::string()) + input)) continue;
    if (const auto read = ReadExistingOutput(file, updatedOnly)) {
      const ExistingOutput& out = *read;
      for (const auto& row : out.rows) {
        Check(row.line.size() >= 2 && row.line.compare(row.line.size() - 2, 2, "\r\n") == 0);
      }
      const auto merged = MergeRows(out.rows);
      Check(merged.size() <= out.rows.size());
    }
    // A list as sync and diff read it: the same judgement whole and row by
    // row; compared with itself, no difference; merged, every row kept.
    const auto list = ReadListFile(file);
    std::size_t streamed = 0;
    const auto stream = StreamListFile(
        file, [](bool) {}, [&](std::string_view) { ++streamed; });
    Check(bool(stream) == bool(list));
    if (!list) {
      Check(stream.error().problem == list.error().problem && stream.error().line == list.error().line);
      Check(!ListErrorSentence(list.error()).empty());
      continue;
    }
    Check(streamed == list->Size());
    Check(CompareLists(*list, *list).differences.empty());
    if (list->UpdatedOnly()) {
      const ListTable empty(false);
      const SyncMerge m = MergeUpdates(empty, *list);
      Check(m.rows.size() + static_cast<std::size_t>(m.counts.notFetched) <= list->Size());
    } else {
      const SyncMerge m = MergeUpdates(*list, ListTable(true));
      Check(m.rows.size() == list->Size());
    }
  }
  // The same bytes as a workbook; or, after a "Z", a sheet in a workbook.
  bool made = false;
  if (!input.empty() && input[0] == 'Z' && fd >= 0 && ftruncate(fd, 0) == 0) {
    const std::string rest = input.substr(1);
    const std::size_t nul = rest.find('\0');
    made = nul == std::string::npos ? WriteWorkbookAround(file, "", rest)
                                    : WriteWorkbookAround(file, rest.substr(0, nul), rest.substr(nul + 1));
  } else {
    made = put(input);
  }
  if (made) {
    const auto list = ReadWorkbookList(file);
    if (list) {
      for (const auto& row : list->rows) Check(row.size() == list->header.size());
    } else {
      Check(!ListErrorSentence(list.error()).empty());
    }
    // Row by row, as sync and diff read a workbook list: every row as wide
    // as its header, and the whole list when the whole read took it.
    std::size_t columns = 0, rows = 0;
    const auto streamed = StreamWorkbookList(
        file, [&](bool updatedOnly) { columns = ColumnsOf(updatedOnly); },
        [&](const std::vector<std::string>& cells) {
          Check(cells.size() == columns);
          ++rows;
        });
    Check(bool(streamed) == bool(list));
    if (streamed) Check(rows == list->rows.size());
    // The sheet as the tests read it: never more than the sheet's limits.
    if (const auto sheet = ReadWorkbookSheet(file, kListSheetName)) Check(sheet->rows.size() <= 1048576);
  }
  return 0;
}
