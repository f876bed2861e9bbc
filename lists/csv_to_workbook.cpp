#include "lists/csv_to_workbook.h"

#include <optional>
#include <string>
#include <vector>

#include "lists/csv_line.h"
#include "lists/csv_reader.h"
#include "lists/workbook_writer.h"

namespace pelun {

Expected<long, ListError> WriteWorkbookFromCsv(const std::filesystem::path& csv, const std::filesystem::path& workbook,
                                               const WorkbookSummary& summary) {
  // The writer opens once the header is known to be ours; the rows stream
  // from the reader into it.
  WorkbookWriter writer;
  std::optional<ListError> failed;
  std::vector<std::string> fields;
  const auto read = ReadCsvList(
      csv, {std::nullopt, true, 64 << 10},
      [&](bool updatedOnly) {
        if (auto opened = writer.Open(workbook, updatedOnly, summary); !opened) failed = opened.error();
      },
      [&](std::string_view line) {
        if (failed) return;
        SplitCsvLine(line, fields);
        writer.AddRow(fields);
      });
  if (!read) {
    ListError error = read.error();
    if (error.problem == ListProblem::Missing) error.problem = ListProblem::Unreadable;
    return Unexpected(error);  // the writer's part file goes with it
  }
  if (failed) return Unexpected(*failed);
  if (auto closed = writer.Close(); !closed) return Unexpected(closed.error());
  return writer.Rows();
}

}  // namespace pelun
