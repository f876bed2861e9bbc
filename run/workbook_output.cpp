/*
 * Turns a finished run's request and end report into the texts of the workbook's summary sheet,
 * and rebuilds a workbook's CSV rows file from the workbook itself. SummaryOfRun gathers
 * ConditionLines, LocalTimeText, DurationText and OutcomeText into one WorkbookSummary.
 * RowsFileFromWorkbook reads the workbook's list back and writes it out as CSV through
 * ReplaceFileWith.
 */
#include "run/workbook_output.h"

#include <ctime>
#include <fstream>
#include <system_error>

#include "lists/row.h"
#include "lists/workbook_list.h"
#include "base/file_io.h"
#include "run/run_error.h"
#include "site/catalog.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

// The suffix is appended to the whole file name, so the workbook's own extension stays in the rows
// file's name.
fs::path RowsFileOf(const fs::path& workbook) { return fs::path(workbook) += ".rows.csv"; }

std::vector<std::pair<std::string, std::string>> ConditionLines(const JobRequest& r) {
  std::vector<std::pair<std::string, std::string>> lines;
  // Names are separated by "、" with none before the first: {"A","B"} gives "A、B", and an empty
  // list gives "".
  auto join = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "、") + n;
    return out;
  };
  // City mode names one prefecture and its cities. Otherwise every chosen prefecture is named,
  // unless exactly 47 codes are chosen; that case is judged by count alone and gets one fixed
  // text.
  if (r.CityMode()) {
    lines.emplace_back("都道府県", std::string(PrefectureName(r.cityPrefecture)));
    std::vector<std::string> cities;
    // Names are trimmed here, while SummaryOfRun's own city list keeps them as the request holds
    // them.
    for (const City& c : r.cities) cities.push_back(TrimText(c.name));
    lines.emplace_back("市区町村", join(cities));
  } else {
    std::vector<std::string> prefs;
    // PrefectureName gives an empty view for an unknown code, so such a code adds an empty name to
    // the join.
    for (const auto& code : r.prefectures) prefs.emplace_back(PrefectureName(code));
    lines.emplace_back("都道府県", r.prefectures.size() == 47 ? "全国（47都道府県）" : join(prefs));
  }
  // A service code missing from kServiceTypes, the empty one included, reads as 指定なし.
  const CatalogEntry* service = FindByCode(kServiceTypes, r.serviceCode);
  lines.emplace_back("介護サービスの種類", service ? std::string(service->name) : "指定なし");
  std::vector<std::string> corps;
  // Corporation codes missing from the catalog are skipped; when none are found, the line reads
  // 指定なし.
  for (const auto& code : r.corporationTypes)
    if (const CatalogEntry* e = FindByCode(kCorporationTypes, code)) corps.emplace_back(e->name);
  lines.emplace_back("法人種別", corps.empty() ? "指定なし" : join(corps));
  lines.emplace_back("キーワード",
                     r.keyword.empty() ? "指定なし" : r.keyword + (r.keywordAnd ? "（AND 検索）" : "（OR 検索）"));
  lines.emplace_back("更新された介護事業所のみ", r.updatedOnly ? "はい" : "いいえ");
  return lines;
}

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  // localtime_s and localtime_r both fill the caller's tm instead of shared static storage. Their
  // argument orders differ.
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  // Room for "YYYY-MM-DD HH:MM:SS" (19 characters) and its terminating NUL.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string DurationText(std::chrono::seconds elapsed) {
  // An end before the start clamps to 0, giving "0秒".
  const long long total = std::max<long long>(0, elapsed.count());
  // 3723 s gives h=1, m=62%60=2, s=3 and "1時間2分3秒". Minutes are shown whenever hours are, so 3605
  // s gives "1時間0分5秒".
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  std::string out;
  if (h > 0) out += std::to_string(h) + "時間";
  if (h > 0 || m > 0) out += std::to_string(m) + "分";
  return out + std::to_string(s) + "秒";
}

std::string OutcomeText(const EndReport& end) {
  switch (end.job.outcome) {
    case JobOutcome::RowsWritten:
    // A run that wrote rows and one that found nothing both count as complete; pages that never
    // arrived add the resume hint.
    case JobOutcome::NothingFound:
      return end.missing.empty() ? "完了" : "完了（取得できなかったページあり。--resume で取り直せます）";
    case JobOutcome::Stopped:
      return "中断（--resume で続きを取得できます）";
    case JobOutcome::SiteUnreachable:
      return "サイトにアクセスできず終了（--resume で続きを取得できます）";
    case JobOutcome::SiteRefused:
      return "サイトにアクセスを拒否されて中断（--resume で続きを取得できます）";
    case JobOutcome::OutputFailed:
      return "行のファイルに書き込めず終了";
    case JobOutcome::UnexpectedError:
      return "予期しないエラーで終了";
  }
  // Reached only for a value outside the listed outcomes.
  return {};
}

WorkbookSummary SummaryOfRun(const JobRequest& request, const EndReport& end,
                             std::chrono::system_clock::time_point started,
                             std::chrono::system_clock::time_point ended) {
  WorkbookSummary s;
  s.conditions = ConditionLines(request);
  s.startedAt = LocalTimeText(started);
  s.endedAt = LocalTimeText(ended);
  s.duration = DurationText(std::chrono::duration_cast<std::chrono::seconds>(ended - started));
  s.outcome = OutcomeText(end);
  // A resumed run's times and page counts cover this run only, while its row count includes
  // earlier runs; the note says so.
  if (end.resumed) {
    s.outcome += "（続きの取得）";
    s.note = "開始日時・所要時間・ページの件数は今回の実行のものです。事業所の行数は前回までの行を含みます。";
  }
  s.notUnderstood = end.NotUnderstood();
  s.failed = end.Failed();
  s.leftOut = end.LeftOut();
  // Left unset unless some types were actually left out.
  if (end.job.otherCorporationTypesLeftOut > 0) s.otherCorporationTypesLeftOut = end.job.otherCorporationTypesLeftOut;
  if (request.CityMode()) {
    s.cityPrefecture = request.cityPrefecture;
    for (const City& c : request.cities) s.cities.push_back(c.name);
  }
  return s;
}

Expected<void, RunError> RowsFileFromWorkbook(const fs::path& workbook, const fs::path& rowsFile) {
  const auto list = ReadWorkbookList(workbook);
  // A workbook that cannot be read as one of ours stops here, before the rows file is touched.
  if (!list) return Unexpected(RunError(ListErrorSentence(list.error()) + "\nファイルはそのままにしました。"));
  const auto written = ReplaceFileWith(rowsFile, [&](std::ostream& out) {
    out << CsvHeaderLine(list->updatedOnly);
    BusinessRow row;
    for (const auto& fields : list->rows) {
      for (std::size_t c = 0; c < fields.size(); ++c) row.fields[c] = fields[c];
      out << CsvRowLine(row, list->updatedOnly);
    }
    // The stream's state after the last write tells ReplaceFileWith whether every line went out.
    return static_cast<bool>(out);
  });
  if (!written)
    return Unexpected(
        RunError(ReplaceFailureSentence(rowsFile, written.error(), "を作れませんでした"), RunError::Kind::OutputFile));
  return {};
}

}  // namespace pelun
