/*
 * Builds the Japanese text shown at the end of a run: fixed sentences for an unreachable or
 * refusing site and an unwritable output, one sentence per RunError, ListError and SyncProblem
 * value, notes about what a fetch left out, and the ordered Info, Warning and Error lines printed
 * after a fetch (EndReport) or a sync (SyncReport). The note helpers return an empty string when
 * there is nothing to say, and every caller tests for that before adding a line, so WindowNotes
 * and both CommandLineText methods share one wording. Sentences made of two parts take the break
 * to put between them from their caller, which passes "\n" for the command line.
 */
#include "run/end_report.h"

#include <algorithm>

#include "lists/workbook_writer.h"

#include "run/failed_list.h"
#include "run/run_error.h"
#include "run/progress_estimate.h"
#include "run/list_record.h"
#include "run/sync.h"
#include "base/text.h"
#include "base/utf8_path.h"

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

// The `updatedOnly` flag describes the current run, and the file has the other layout, so it flips
// both the column phrase and whether the sentence says to run with or without --updated-only. Said
// returns `detail` as it stands, and WorkbookUnreadable adds a line saying the file was left
// alone.
std::string RunErrorSentence(RunError::Problem problem, const std::filesystem::path& file, std::size_t line,
                             bool updatedOnly, const std::string& detail) {
  const std::string name = PathUtf8(file);
  switch (problem) {
    case RunError::Problem::Said:
      break;
    case RunError::Problem::OtherMode:
      return "「" + name + "」は" + (updatedOnly ? "更新種別の列のない" : "更新種別の列がある") +
             "ファイルです。続きを取得するには、作ったときと同じく --updated-only を" +
             (updatedOnly ? "付けずに" : "付けて") + "実行してください。\nファイルはそのままにしました。";
    case RunError::Problem::ForeignFile:
      return "「" + name +
             "」は pelun-cli が書いた CSV ファイルではありません（1行目が見出しと違います）。\n"
             "ファイルはそのままにしました。続きではなく最初から取得するときは --resume を付けずに実行してください。";
    case RunError::Problem::ForeignLine:
      return "「" + name + "」の " + std::to_string(line) +
             " 行目は pelun-cli が書いた行ではありません。\nファイルはそのままにしました。";
    case RunError::Problem::ConditionsUnreadable:
      return "保存された条件のファイルを読めません（pelun-cli の条件ファイルではないか、壊れています）。";
    case RunError::Problem::WorkbookUnreadable:
      return detail + "\nファイルはそのままにしました。";
  }
  // Reached for Said and for any value outside the enumerators.
  return detail;
}

// `use` picks the wording of ForeignFile and ForeignLine: Resumed names pelun-cli and suggests
// running without --resume, and Converted names a CSV. Any other use gets the workbook wording
// when the path ends in .xlsx and the general list wording otherwise.
std::string ListErrorSentence(const ListError& e, ListUse use, bool updatedOnly) {
  const std::string name = "「" + PathUtf8(e.file) + "」";
  // Formatted for every problem, including those whose sentence does not use it.
  const std::string line = std::to_string(e.line);
  switch (e.problem) {
    case ListProblem::Missing:
      return name + "がありません。";
    case ListProblem::Unreadable:
      return name + "を読めませんでした。";
    case ListProblem::ForeignFile:
      if (use == ListUse::Resumed)
        return name +
               "は pelun-cli が書いた CSV ファイルではありません（1行目が見出しと違います）。\n"
               "ファイルはそのままにしました。続きではなく最初から取得するときは --resume を付けずに実行してください。";
      if (use == ListUse::Converted)
        return name + "は Pelun が書いた CSV ファイルではありません（1行目が見出しと違います）。";
      if (IsWorkbookPath(e.file))
        return name + "は Pelun が書いた Excel ブックではありません（1行目が見出しと違います）。";
      return name + "は pelun が書いた一覧ではありません（1行目が見出しと違います）。";
    case ListProblem::OtherMode:
      return name + "は" + (updatedOnly ? "更新種別の列のない" : "更新種別の列がある") +
             "ファイルです。続きを取得するには、作ったときと同じく --updated-only を" +
             (updatedOnly ? "付けずに" : "付けて") + "実行してください。\nファイルはそのままにしました。";
    case ListProblem::ForeignLine:
      if (use == ListUse::Resumed)
        return name + "の " + line + " 行目は pelun-cli が書いた行ではありません。\nファイルはそのままにしました。";
      return name + "の " + line + " 行目は " + (use == ListUse::Converted ? "Pelun" : "pelun") +
             " が書いた行ではありません。";
    case ListProblem::CutOff:
      return name +
             "は最後の行が途中で切れています（取得の途中で止まったファイルです）。\n"
             "pelun-cli --resume -o で取得を終えてから使ってください。";
    case ListProblem::NoListSheet:
      return name + "は Pelun が書いた Excel ブックではありません（シート「" + kListSheetName + "」がありません）。";
    case ListProblem::WideRow:
      return name + "の " + line + " 行目は見出しより列が多い行です。";
    case ListProblem::Damaged:
      return name + "を読めませんでした（Excel ブックが壊れています）。";
    case ListProblem::CannotCreate:
      return name + "を作れませんでした。";
    case ListProblem::WriteFailed:
      // The detail, such as the library's close error text, is added in brackets only when there
      // is one.
      return name + "に書き込めませんでした" + (e.detail.empty() ? "" : "（" + e.detail + "）") + "。";
    case ListProblem::ReplaceFailed:
      return name + "を置き換えられませんでした" + (e.detail.empty() ? "。" : ": " + e.detail);
  }
  return {};
}

std::string ReplaceFailureSentence(const std::filesystem::path& file, const ReplaceFailure& failure,
                                   std::string_view renameFailure) {
  // A failure at the Write step names the part file beside `file`; any other step names `file`
  // itself, followed by the caller's rename phrase and the system error message.
  if (failure.step == ReplaceFailure::Step::Write)
    return "「" + PathUtf8(PartFileOf(file)) + "」に書き込めませんでした。";
  return "「" + PathUtf8(file) + "」" + std::string(renameFailure) + ": " + failure.code.message();
}

namespace {

std::string IncompleteAreasNote(const JobReport& job) {
  std::string names;
  // The separator goes only between names, so areas "A" and "B" give "A、B".
  for (const auto& area : job.incompleteAreas) names += (names.empty() ? "" : "、") + area.name;
  return "一覧を最後まで取得できなかった地域があります: " + names;
}

std::string NotUnderstoodNote(const JobReport& job) {
  return "内容を読み取れなかったページが " + std::to_string(job.notUnderstoodUrls.size()) +
         "件あります。サイトのページの形式が変わった可能性があります。";
}

}  // namespace

std::string OtherServicesNote(const JobReport& job) {
  // A zero or negative count gives an empty string, which callers treat as no note.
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
  // Both flags set give "キーワード・市区町村"; the separator appears only when a name is already there.
  if (unchecked.city) names += std::string(names.empty() ? "" : "・") + "市区町村";
  return "サイトが検索条件を反映していない一覧がありました。指定した" + names +
         "の条件は一覧から確かめられないため、ファイルには指定より多くの事業所が含まれている可能性があります。";
}

std::string MissingDetailsSentence(long count) {
  return "詳細ページを取得できなかった事業所が " + std::to_string(count) + "件あります（既定値だけの行です）。";
}

long EndReport::MissingDetails() const {
  return static_cast<long>(std::count_if(missing.begin(), missing.end(), [](const std::string& url) {
    // Only detail-page URLs, recognised by this fragment, are counted; other missing URLs appear
    // only in the URL list line.
    return url.find("action_kouhyou_detail_") != std::string::npos;
  }));
}

// Each note ends with a newline, and the result is empty when the job left nothing out.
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
  // Runs only for RowsWritten and NothingFound. The URL-list line and the resume hint are added
  // whenever `missing` is not empty, while the count of missing detail pages is added only when at
  // least one is a detail page.
  auto addMissing = [&] {
    if (!job.notUnderstoodUrls.empty()) add(Kind::Warning, NotUnderstoodNote(job));
    if (const std::string note = OtherServicesNote(job); !note.empty()) add(Kind::Warning, note);
    if (const std::string note = OtherCorporationTypesNote(job); !note.empty()) add(Kind::Warning, note);
    if (const std::string note = UncheckedConditionsNote(job); !note.empty()) add(Kind::Warning, note);
    if (!job.incompleteAreas.empty()) add(Kind::Warning, IncompleteAreasNote(job));
    if (missing.empty()) return;
    if (MissingDetails() > 0) add(Kind::Warning, MissingDetailsSentence(MissingDetails()));
    add(Kind::Warning,
        "URL の一覧: " + PathUtf8(FailedListOf(output)) + "\n後で pelun-cli --resume -o " + file + " で取り直せます。");
  };

  // A workbook error is listed first, ahead of the outcome's lines, and says where the fetched
  // rows remain and how to convert them.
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
      // `rowsInFile` counts the whole file and `rowsWritten` this run alone, so both numbers are
      // shown.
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
      add(Kind::Error,
          UnreachableSentence("\n") + (job.failureCause.empty() ? std::string() : "\n" + job.failureCause));
      break;
    case JobOutcome::RowsWritten:
    case JobOutcome::NothingFound:  // counting the rows of earlier runs
      // NothingFound still reports completion when earlier runs left rows in the file.
      if (rowsInFile > 0) {
        std::string done =
            std::string(kDoneSentence) + "ファイル「" + file + "」に " + std::to_string(rowsInFile) + "件";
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

// ------------------------------------------------------------------ sync

std::string SyncSummaryNote(const SyncCounts& counts) {
  // The three counts come from the sync, while the conditions, times and page counts on the
  // summary sheet describe the sync's own fetch.
  return "sync で更新した一覧です（新規 " + std::to_string(counts.added) + "件、変更 " +
         std::to_string(counts.changed) + "件、廃止 " + std::to_string(counts.closed) +
         "件）。条件・日時・ページの件数は sync の取得のものです。";
}

std::string SyncProblemText(SyncProblem problem, const std::filesystem::path& path,
                            const std::vector<std::string>& detail) {
  const std::string file = "「" + PathUtf8(path) + "」";
  // The separator goes only between items, so an empty `detail` gives an empty string.
  auto joined = [&detail](const char* between) {
    std::string out;
    for (const auto& d : detail) out += (out.empty() ? "" : between) + d;
    return out;
  };
  switch (problem) {
    case SyncProblem::ListMissing:
      return file + "がありません。\n最新に保つ一覧を、まず全件の取得で作ってください（pelun-cli -o " + PathUtf8(path) +
             " --pref …）。";
    case SyncProblem::ListUnreadable:
      return joined("\n") + "\n何も変えていません。";
    case SyncProblem::ListUpdatedOnly:
      return file +
             "は更新種別の列がある一覧（--updated-only の取得）です。\n"
             "sync で最新に保てるのは、全件を取得した 33 列の一覧です。何も変えていません。";
    case SyncProblem::PrefectureLacking:
      // Prefectures are joined with "、": {"A","B"} gives "A、B".
      return file + "には " + joined("、") +
             " の行がありません。\nsync "
             "は一覧にある都道府県を最新に保ちます。ほかの都道府県は、まず全件を取得してください。";
    case SyncProblem::NoRows:
      return file + "には事業所の行がありません。\n最新に保つ一覧を、まず全件の取得で作ってください。";
    case SyncProblem::ResumeMismatch:
      return "前回の sync と条件が違うため、続きを取得できません。\n" + joined("\n") +
             "\n同じ都道府県で実行するか、--resume を付けずに最初から実行してください。";
    case SyncProblem::UpdatesUnreadable:
      return joined("\n") + "\n" + file + "はそのままです。";
    case SyncProblem::ChangeLogUnwritten:
      return "変更の記録" + file + "に書き込めませんでした。";
    case SyncProblem::ListUnwritten:
      return joined("\n") + "\n取得した行は残してあります。pelun-cli sync --resume -o " + PathUtf8(path) +
             " で反映をやり直せます。";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string LargeClosureText(const std::vector<LargeClosure>& closures) {
  std::string out;
  // Each closure gives one line ending in a newline, so the caller can append its own sentence
  // directly.
  for (const LargeClosure& c : closures)
    out += c.prefecture + ": 一覧の " + std::to_string(c.listRows) + "行のうち " + std::to_string(c.closing) +
           "行がサイトの一覧表にありません（廃止）。\n";
  return out;
}

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : "、") + name;
  return out;
}

// "12,345".
std::string Grouped(long n) {
  // A comma goes before a digit when the digits after it, itself included, number a multiple of 3,
  // but never straight after a minus sign: -123456 gives "-123,456".
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// Every failing outcome returns at once with a single line that says the list was left unchanged,
// and Stopped and SiteRefused add the resume command. Only RowsWritten and NothingFound go on to
// the counts and warnings below.
std::vector<EndReport::Line> SyncReport::CommandLineText() const {
  using Kind = EndReport::Line::Kind;
  std::vector<EndReport::Line> out;
  auto add = [&out](Kind kind, std::string text) { out.push_back({kind, std::move(text)}); };
  const std::string file = "「" + PathUtf8(list) + "」";
  const std::string kept = "\n" + file + "はそのままです。";
  const std::string resume = "pelun-cli sync --resume -o " + PathUtf8(list);
  const JobReport& job = run.job;
  switch (job.outcome) {
    case JobOutcome::OutputFailed:
      add(Kind::Error, "sync の取得ファイル「" + PathUtf8(run.output) + "」に書き込めませんでした。\n" +
                           "フォルダに書き込みの権限があるか、空き容量があるかを確かめてください。" + kept);
      return out;
    case JobOutcome::UnexpectedError:
      add(Kind::Error, "予期しないエラーで取得を終えました: " + job.errorText + kept);
      return out;
    case JobOutcome::SiteUnreachable:
      add(Kind::Error,
          UnreachableSentence("\n") + (job.failureCause.empty() ? std::string() : "\n" + job.failureCause) + kept);
      return out;
    case JobOutcome::SiteRefused:
      add(Kind::Error, RefusedSentence("\n") + kept + "\n続きは " + resume + " で取得できます。");
      return out;
    case JobOutcome::Stopped:
      add(Kind::Info, "中断しました。" + file + "はそのままです。\n続きは " + resume + " で取得できます。");
      return out;
    case JobOutcome::RowsWritten:
    case JobOutcome::NothingFound:
      break;
  }
  if (!closuresRefused.empty()) {
    // Too many closures stop the report here: the rows are kept and nothing is replaced until the
    // sync is resumed with --yes.
    add(Kind::Error, LargeClosureText(closuresRefused) +
                         "都道府県の行の1割より多くが廃止になるため、確かめずには置き換えません。" + kept +
                         "\nサイトの一覧表を確かめ、置き換えるときは " + resume +
                         " --yes を実行してください（取得した行は残してあります）。");
    return out;
  }
  const std::string numbers = "新規 " + std::to_string(counts.added) + "件、変更 " + std::to_string(counts.changed) +
                              "件、廃止 " + std::to_string(counts.closed) + "件、変更なし " +
                              std::to_string(counts.unchanged) + "件";
  // Both branches show the same counts, and `replaced` chooses between "updated" and "already up
  // to date".
  if (replaced)
    add(Kind::Info, file + "を更新しました: " + numbers + "。");
  else
    add(Kind::Info, file + "は最新です（" + numbers + "）。");
  // The appended change-log line is shown only when there were entries and no error; an error is
  // shown as a warning instead.
  if (!log.empty() && changeLogError.empty())
    add(Kind::Info, "新規・変更・廃止は「" + PathUtf8(changeLog) + "」に追記しました。");
  if (!changeLogError.empty()) add(Kind::Warning, changeLogError);
  if (!conditionsKnown)
    add(Kind::Info, "一覧の取得条件の記録（「" + PathUtf8(ListRecordOf(list)) +
                        "」）がないため、都道府県全体を条件なしで照合しました。");
  if (!cutShortPrefectures.empty())
    add(Kind::Warning, "一覧表を最後まで読めなかった都道府県: " + Joined(cutShortPrefectures) +
                           "（廃止は判定していません。次の sync で照合します）");
  for (const SyncGap& g : gaps) {
    std::string text = g.prefecture + ": ";
    if (g.previous.empty())
      text += "前回反映した更新一覧の日時が分かりません（今回 " + (g.latest.empty() ? std::string("不明") : g.latest) +
              "）。";
    else
      text += "前回反映した更新一覧（" + g.previous + "）から今回（" +
              (g.latest.empty() ? std::string("不明") : g.latest) + "）までに7日を超える空白があります。";
    text += g.refetched ? "全件を取り直しました。"
                        : "その間の更新は反映できていません。--refetch-stale で全件を取り直せます。";
    // A gap is only Info when its prefecture was fetched again in full; otherwise it is a Warning
    // that suggests --refetch-stale.
    add(g.refetched ? Kind::Info : Kind::Warning, text);
  }
  if (!unreadPrefectures.empty())
    add(Kind::Warning, "更新一覧を読めなかった都道府県: " + Joined(unreadPrefectures) + "（更新は反映していません）");
  if (!job.notUnderstoodUrls.empty())
    add(Kind::Warning, "内容を読み取れなかったページが " + std::to_string(job.notUnderstoodUrls.size()) +
                           "件あります。サイトのページの形式が変わった可能性があります。");
  if (counts.notFetched > 0)
    add(Kind::Warning, "詳細ページを取得できなかった事業所が " + std::to_string(counts.notFetched) +
                           "件あります（反映していません）。");
  if (recordUnwritten)
    add(Kind::Warning, "一覧の取得条件の記録「" + PathUtf8(ListRecordOf(list)) + "」に書き込めませんでした。");
  // Always added: the requests this sync made, grouped with commas, beside the estimate for a full
  // fetch of the same prefectures.
  add(Kind::Info,
      "リクエスト: " + Grouped(requests) + "回（同じ都道府県を全件取得すると約 " + Grouped(fullRunRequests) + "回）");
  // Added last, and only when the run left URLs unfetched.
  if (!run.missing.empty()) add(Kind::Warning, "後で " + resume + " で取り直せます。");
  return out;
}

}  // namespace pelun
