// diff: what changed between two lists (run/list_diff.h), counted per
// prefecture on stdout, and one row per difference with -o.
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "run/end_report.h"
#include "run/list_diff.h"
#include "run/run_error.h"
#include "base/utf8_path.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

ListTable ReadList(const fs::path& file) {
  auto read = ReadListFile(file);
  if (!read) throw CliError(ListErrorSentence(read.error()));
  return std::move(*read);
}

std::string ModeText(bool updatedOnly) {
  return updatedOnly ? "更新種別の列がある 34 列の一覧（--updated-only）" : "33 列の一覧";
}

}  // namespace

int DiffCommand(const Arguments& args) {
  const fs::path oldFile = Utf8Path(args.files[0]), newFile = Utf8Path(args.files[1]);
  std::error_code ec;
  if (!args.output.empty()) {
    const fs::path out = Utf8Path(args.output);
    if (fs::equivalent(out, oldFile, ec) || fs::equivalent(out, newFile, ec))
      throw CliError("-o には比べる一覧とは別のファイルを指定してください。");
  }
  // The old list whole, the new one row by row: one list in memory.
  const ListTable oldList = ReadList(oldFile);
  ListComparer comparer(oldList);
  const auto newRead = StreamListFile(
      newFile,
      [&](bool updatedOnly) {
        if (updatedOnly != oldList.UpdatedOnly())
          throw CliError("「" + PathUtf8(oldFile) + "」は" + ModeText(oldList.UpdatedOnly()) + "、「" +
                         PathUtf8(newFile) + "」は" + ModeText(updatedOnly) +
                         "です。\n同じ種類の一覧どうしを比べてください。");
      },
      [&](std::string_view line) { comparer.Add(line); });
  if (!newRead) throw CliError(ListErrorSentence(newRead.error()));
  const ListComparison comparison = comparer.Finish();
  if (!args.quiet) {
    Write(stdout, "「" + PathUtf8(oldFile) + "」→「" + PathUtf8(newFile) + "」\n");
    for (const std::string& line : ComparisonLines(comparison)) Write(stdout, line + "\n");
    std::fflush(stdout);
  }
  if (!args.output.empty()) {
    if (const auto written = WriteDifferences(Utf8Path(args.output), comparison, oldList); !written)
      throw CliError(written.error().what(), kExitOutputFile);
    if (!args.quiet)
      Write(stderr, "違い " + std::to_string(comparison.differences.size()) + "件を「" + args.output +
                        "」に書き出しました。\n");
  }
  return kExitRowsWritten;
}

}  // namespace pelun::cli
