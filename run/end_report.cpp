#include "run/end_report.h"

#include <algorithm>

#include "run/failed_list.h"
#include "run/progress_estimate.h"
#include "web/text.h"
#include "web/utf8_path.h"

namespace pelun {

std::string UnreachableSentence(std::string_view lineBreak) {
  return "サイトへのアクセスができませんでした。" + std::string(lineBreak) +
         "しばらく時間を置いてから再度実行してください。";
}

std::string RefusedSentence(std::string_view lineBreak) {
  return "サイトにアクセスを拒否されたため、取得を中断しました。" + std::string(lineBreak) +
         "しばらく時間を置くか、別のネットワークから再度実行してください。";
}

std::string OutputFailedSentence(std::string_view lineBreak) {
  return "出力ファイルに書き込むことができませんでした。" + std::string(lineBreak) + "保存先を確認してください。";
}

namespace {

std::string IncompleteAreasNote(const JobReport& job) {
  std::string names;
  for (const auto& area : job.incompleteAreas) names += (names.empty() ? "" : "、") + area.name;
  return "一覧を最後まで取得できなかった地域があります: " + names;
}

std::string NotUnderstoodNote(const JobReport& job) {
  return "内容を読み取れなかったページが " + std::to_string(job.notUnderstoodUrls.size()) +
         "件あります。サイトのページの形式が変わった可能性があります。";
}

}  // namespace

std::string OtherServicesNote(const JobReport& job) {
  if (job.otherServicesLeftOut <= 0) return {};
  return "サイトが検索条件を反映しなかったため、一覧にあった指定のサービス以外の事業所 " +
         std::to_string(job.otherServicesLeftOut) + "件は取得せず、書き込みませんでした。";
}

std::string OtherCorporationTypesNote(const JobReport& job) {
  if (job.otherCorporationTypesLeftOut <= 0) return {};
  return "サイトが検索条件を反映しなかったため、一覧にあった指定の法人の種類以外の事業所 " +
         std::to_string(job.otherCorporationTypesLeftOut) + "件は取得せず、書き込みませんでした。";
}

std::string UncheckedConditionsNote(const JobReport& job) {
  const auto& unchecked = job.uncheckedConditions;
  if (!unchecked.Any()) return {};
  std::string names;
  if (unchecked.keyword) names += "キーワード";
  if (unchecked.city) names += std::string(names.empty() ? "" : "・") + "市区町村";
  return "サイトが検索条件を反映していない一覧がありました。指定した" + names +
         "の条件は一覧から確かめられないため、ファイルには指定より多くの事業所が含まれている可能性があります。";
}

std::string MissingDetailsSentence(long count) {
  return "詳細ページを取得できなかった事業所が " + std::to_string(count) + "件あります（既定値だけの行です）。";
}

long EndReport::MissingDetails() const {
  return static_cast<long>(std::count_if(missing.begin(), missing.end(), [](const std::string& url) {
    return url.find("action_kouhyou_detail_") != std::string::npos;
  }));
}

std::string WindowNotes(const JobReport& job) {
  std::string notes;
  if (!job.incompleteAreas.empty()) notes += IncompleteAreasNote(job) + "\n";
  if (!job.notUnderstoodUrls.empty()) notes += NotUnderstoodNote(job) + "\n";
  if (const std::string note = OtherServicesNote(job); !note.empty()) notes += note + "\n";
  if (const std::string note = OtherCorporationTypesNote(job); !note.empty()) notes += note + "\n";
  if (const std::string note = UncheckedConditionsNote(job); !note.empty()) notes += note + "\n";
  return notes;
}

std::vector<EndReport::Line> EndReport::CommandLineText(std::chrono::seconds elapsed) const {
  using Kind = Line::Kind;
  std::vector<Line> out;
  const std::string file = PathUtf8(output);
  auto add = [&out](Kind kind, std::string text) { out.push_back({kind, std::move(text)}); };
  auto addMissing = [&] {
    if (!job.notUnderstoodUrls.empty()) add(Kind::Warning, NotUnderstoodNote(job));
    if (const std::string note = OtherServicesNote(job); !note.empty()) add(Kind::Warning, note);
    if (const std::string note = OtherCorporationTypesNote(job); !note.empty()) add(Kind::Warning, note);
    if (const std::string note = UncheckedConditionsNote(job); !note.empty()) add(Kind::Warning, note);
    if (!job.incompleteAreas.empty()) add(Kind::Warning, IncompleteAreasNote(job));
    if (missing.empty()) return;
    if (MissingDetails() > 0)
      add(Kind::Warning, MissingDetailsSentence(MissingDetails()));
    add(Kind::Warning, "URL の一覧: " + PathUtf8(FailedListOf(output)) + "\n後で pelun-cli --resume -o " + file +
                           " で取り直せます。");
  };

  if (!workbookError.empty())
    add(Kind::Error, "Excel ブック「" + file + "」を書けませんでした。" + workbookError + "\n取得した行は「" +
                         PathUtf8(rowsFile) + "」に残っています（pelun-cli convert でブックにできます）。");
  switch (job.outcome) {
    case JobOutcome::OutputFailed:
      add(Kind::Error, "出力ファイル「" + file + "」に書き込めませんでした。\n" +
                           "フォルダがあるか、書き込みの権限があるか、空き容量があるかを確かめてください。");
      break;
    case JobOutcome::UnexpectedError:
      add(Kind::Error, "予期しないエラーで取得を終えました: " + job.errorText + "\n書き込み済みの " +
                           std::to_string(job.rowsWritten) + "件はファイル「" + file + "」に残っています。");
      break;
    case JobOutcome::Stopped:
      add(Kind::Info, "中断しました。ファイル「" + file + "」は " + std::to_string(rowsInFile) + "件です（今回 " +
                          std::to_string(job.rowsWritten) + "件）。\n続きは pelun-cli --resume -o " + file +
                          " で取得できます。");
      break;
    case JobOutcome::SiteRefused:
      add(Kind::Error, RefusedSentence("\n"));
      add(Kind::Warning, "ファイル「" + file + "」は " + std::to_string(rowsInFile) + "件です（今回 " +
                             std::to_string(job.rowsWritten) + "件）。\n続きは pelun-cli --resume -o " + file +
                             " で取得できます。");
      break;
    case JobOutcome::SiteUnreachable:
      // The sentence, then the transport's cause on a line of its own.
      add(Kind::Error, UnreachableSentence("\n") + (job.failureCause.empty() ? std::string() : "\n" + job.failureCause));
      break;
    case JobOutcome::RowsWritten:
    case JobOutcome::NothingFound:  // counting the rows of earlier runs
      if (rowsInFile > 0) {
        std::string done = std::string(kDoneSentence) + "ファイル「" + file + "」に " + std::to_string(rowsInFile) + "件";
        if (resumed)
          done += "（今回取得 " + std::to_string(job.rowsWritten) + "件、前回までの行 " +
                  std::to_string(rowsInFile - job.rowsWritten) + "件）";
        add(Kind::Info, done + "を書き込みました（経過 " + FormatDuration(elapsed) + "）。");
        if (job.retriedRequests > 0)
          add(Kind::Info, "応答のなかった要求を " + std::to_string(job.retriedRequests) + "回取り直しました。");
      } else {
        add(Kind::Info, std::string(kNothingFoundSentence));
      }
      addMissing();
      break;
  }
  return out;
}

}  // namespace pelun
