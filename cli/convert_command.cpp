// The conversion: a CSV file that Pelun wrote earlier becomes a workbook with
// its summary. What the CSV cannot tell (when it ran, the pages that failed)
// the summary calls unknown; the conditions come from the record beside the
// CSV when a resumable run left one.
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_file.h"
#include "engine/workbook.h"
#include "run/saved_conditions.h"
#include "run/workbook_output.h"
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
  std::ifstream saved(ConditionsFileOf(csv), std::ios::binary);
  if (saved) {
    std::ostringstream text;
    text << saved.rdbuf();
    if (const auto read = ConditionsFromJson(text.str())) {
      const JobRequest& request = *read;
      summary.conditions = ConditionLines(request);
      if (request.CityMode()) {
        summary.cityPrefecture = request.cityPrefecture;
        for (const City& c : request.cities) summary.cities.push_back(c.name);
      }
    }
  }
  if (summary.conditions.empty()) summary.conditions.emplace_back("条件", "不明（CSV ファイルに残っていません）");

  const WorkbookResult result = WriteWorkbookFromCsv(csv, workbook, summary);
  if (!result.ok) {
    if (result.source == WorkbookSource::NotOurCsv)
      throw CliError(result.error + "\n変換できるのは Pelun（pelun-cli）が書いた CSV ファイルだけです。何も書き出していません。");
    throw CliError(result.error, kExitOutputFile);
  }
  if (!args.quiet)
    Write(stderr, "「" + PathUtf8(workbook) + "」に " + std::to_string(result.rows) + "件を書き出しました。\n");
  return kExitRowsWritten;
}

}  // namespace pelun::cli
