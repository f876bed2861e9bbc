// The conversion: a CSV file that Pelun wrote earlier becomes a workbook with
// its summary. What the CSV cannot tell (when it ran, the pages that failed)
// the summary calls unknown; the conditions come from the record beside the
// CSV when a resumable run left one.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_file.h"
#include "lists/workbook_writer.h"
#include "lists/csv_to_workbook.h"
#include "run/end_report.h"
#include "run/saved_conditions.h"
#include "run/workbook_output.h"
#include "base/file_io.h"
#include "base/utf8_path.h"

namespace pelun::cli {

namespace fs = std::filesystem;

int ConvertCommand(const Arguments& args) {
  std::error_code ec;
  const fs::path csv = fs::absolute(Utf8Path(args.convert.at(0)), ec);
  const fs::path workbook = fs::absolute(Utf8Path(args.convert.at(1)), ec);
  if (!IsWorkbookPath(workbook))
    throw CliError("書き出すファイルの名前は .xlsx で終えてください: " + PathUtf8(workbook) + kSeeHelp);
  if (!fs::is_regular_file(csv, ec)) throw CliError("「" + PathUtf8(csv) + "」がありません。", kExitOutputFile);
  if (fs::equivalent(csv, workbook, ec)) throw CliError("変換元と書き出し先が同じファイルです。");
  CheckOutputFile(workbook);

  WorkbookSummary summary;
  summary.note = "CSV ファイル「" + PathUtf8(csv.filename()) +
                 "」から変換しました。取得した日時と所要時間、ページの件数は CSV に残っていないため不明です。";
  summary.outcome = "不明（CSV ファイルから変換）";
  if (const auto saved = ReadWholeFile(ConditionsFileOf(csv))) {
    if (const auto read = ConditionsFromJson(*saved)) {
      const JobRequest& request = *read;
      summary.conditions = ConditionLines(request);
      if (request.CityMode()) {
        summary.cityPrefecture = request.cityPrefecture;
        for (const City& c : request.cities) summary.cities.push_back(c.name);
      }
    }
  }
  if (summary.conditions.empty()) summary.conditions.emplace_back("条件", "不明（CSV ファイルに残っていません）");

  const auto rows = WriteWorkbookFromCsv(csv, workbook, summary);
  if (!rows) {
    const ListProblem problem = rows.error().problem;
    const std::string sentence = ListErrorSentence(rows.error(), ListUse::Converted);
    if (problem == ListProblem::ForeignFile || problem == ListProblem::ForeignLine)
      throw CliError(sentence +
                     "\n変換できるのは Pelun（pelun-cli）が書いた CSV ファイルだけです。何も書き出していません。");
    throw CliError(sentence, kExitOutputFile);
  }
  if (!args.quiet)
    Write(stderr, "「" + PathUtf8(workbook) + "」に " + std::to_string(*rows) + "件を書き出しました。\n");
  return kExitRowsWritten;
}

}  // namespace pelun::cli
