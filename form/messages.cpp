/*
 * Words each dialog and status line of the window as a Message (text, caption, icon, buttons,
 * default answer) or as plain text; the window decides when to show them. Info and Question fix
 * the icon and the buttons. EndOfRunFor turns a job's report into its closing message, and its
 * EndReport overload adds lines about missing details and how to continue. EndOfSyncFor words the
 * end of a run that brings an existing list up to date.
 */
#include "form/messages.h"

#include "run/end_report.h"
#include "base/utf8_path.h"

namespace pelun {
namespace {

// Kept as a constant because the EndReport overload inserts lines in front of it by its byte
// length; it must stay at the very end of the RowsWritten text.
constexpr std::string_view kOpenQuestion = "保存したファイルを開きますか？";

Message Info(std::string text, std::string caption) {
  return {std::move(text), std::move(caption), MessageIcon::Information, MessageButtons::Ok, Answer::Ok};
}

// Defaults to Yes unless a caller passes another default answer.
Message Question(std::string text, std::string caption, Answer defaultAnswer = Answer::Yes) {
  return {std::move(text), std::move(caption), MessageIcon::Question, MessageButtons::YesNo, defaultAnswer};
}

}  // namespace

Message RefusalMessage(RequestProblem problem) {
  switch (problem) {
    case RequestProblem::UpdatedOnlyWithCities:
      return Info(
          "更新された介護情報の取得は市区町村ごとにはできません。\r\n"
          "全都道府県一覧から都道府県を指定してください。",
          "Error");
    case RequestProblem::NoArea:
      return Info("取得する地域は1つ以上を指定してください。", "Error");
    case RequestProblem::KeywordTooLong:
      return Info("キーワードは全角25文字（半角50文字）までで指定してください。", "Error");
  }
  return ErrorMessage(std::string());  // not a problem the checks give: no refusal to word
}

Message FileInUseMessage() {
  return Info("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。", "Error");
}

Message StopQuestion() { return Question("取得処理を中断します。\nよろしいですか？", "中断確認"); }
Message CloseQuestion() { return Question("取得処理の実行中ですが終了しますか？", "終了確認"); }
Message ClearQuestion() { return Question("設定した条件を初期化します。\nよろしいですか？", "変更確認"); }

// Only when the conditions differ does the text list them and say that Yes restores the previous
// ones.
Message ContinueQuestion(const std::string& file, long businesses, const std::vector<std::string>& differences) {
  std::string text =
      "「" + file + "」は途中で終わった取得のファイルです（取得済み " + std::to_string(businesses) + "件）。\n";
  if (!differences.empty()) {
    text += "前回の取得と条件が違います。\n";
    for (const std::string& line : differences) text += line + "\n";
    text += "「はい」で前回の条件に戻して続きを取得します。\n";
  }
  return Question(text + "続きから取得しますか？\n（「いいえ」で最初から取得し直します）", "処理確認");
}

Message ContinueSyncQuestion(const std::string& file, long businesses) {
  return Question("「" + file + "」を最新にする取得が途中で終わっています（更新された事業所 " +
                      std::to_string(businesses) + "件を取得済み）。\n続きから取得して一覧に反映しますか？",
                  "処理確認");
}

Message MergeQuestion(const std::string& file) {
  return Question("「" + file +
                      "」は Pelun で取得した一覧です。\n"
                      "更新された介護事業所を取得して、この一覧を最新にしますか？\n"
                      "（一覧の行はそのままに、新しい事業所を加え、変わった事業所の行を置き換えます。"
                      "「いいえ」で更新された事業所だけのファイルに置き換えます）",
                  "処理確認");
}

Message LargeClosureQuestion(const std::string& file, const std::vector<LargeClosure>& closures) {
  std::string text =
      "「" + file + "」に反映すると、次の都道府県の行の 1 割より多くが廃止として一覧からなくなります。\n";
  for (const LargeClosure& c : closures)
    text += "  " + c.prefecture + ": " + std::to_string(c.listRows) + "件のうち " + std::to_string(c.closing) + "件\n";
  // Defaults to No, so pressing Enter leaves the list as it is.
  return Question(text + "一覧を置き換えますか？（「いいえ」で一覧はそのままです）", "処理確認", Answer::No);
}

Message DatabaseMissingMessage() {
  return Info("DBファイルの設定が正しくありません。\n管理者に確認してください。", "設定エラー");
}
std::string WindowNotMadeText() { return "ウィンドウを作成できませんでした。"; }
Message SettingsWarning(const std::string& text) { return Info(text, "設定エラー"); }

// An empty text gets a generic sentence in its place, so the dialog is never blank.
Message ErrorMessage(const std::string& text) {
  return {text.empty() ? std::string("予期しないエラーが発生しました。") : text, "Pelun", MessageIcon::Error,
          MessageButtons::Ok, Answer::Ok};
}

Message SettingsSaveFailedMessage(const std::string& file) {
  return Info("設定ファイル「" + file +
                  "」に書き込むことができませんでした。\n"
                  "今回の条件は次回に引き継がれません。",
              "設定エラー");
}

EndOfRun EndOfRunFor(const JobReport& report) {
  EndOfRun end;
  switch (report.outcome) {
    // Only this outcome raises the alert and offers to open the file, with No as the default.
    case JobOutcome::RowsWritten:
      end.alert = true;
      end.offersToOpen = true;
      end.message = Question(std::string(kDoneSentence) + "\n" + WindowNotes(report) + std::string(kOpenQuestion),
                             "処理確認", Answer::No);
      break;
    case JobOutcome::NothingFound: {
      std::string text(kNothingFoundSentence);
      if (const std::string notes = WindowNotes(report); !notes.empty()) {
        text += '\n';
        text.append(notes, 0, notes.size() - 1);  // without its last line break
      }
      end.message = Info(std::move(text), "検索終了");
      break;
    }
    case JobOutcome::OutputFailed:
      end.message = Info(OutputFailedSentence("\n"), "Error");
      break;
    case JobOutcome::UnexpectedError:
      end.message = ErrorMessage(report.errorText);
      break;
    case JobOutcome::SiteUnreachable:
      // The sentence as it always was; then, when the transport said why,
      // one line of cause (no connection, or a certificate not verified).
      end.message = Info(
          UnreachableSentence("\r\n") + (report.failureCause.empty() ? std::string() : "\r\n" + report.failureCause),
          "Error");
      break;
    case JobOutcome::SiteRefused:
      end.message = Info(RefusedSentence("\r\n"), "Error");
      break;
    // No message is set, so the caller shows nothing unless the EndReport overload adds one.
    case JobOutcome::Stopped:  // nothing to say
      break;
  }
  return end;
}

namespace {

std::string ContinueSentence(const std::string& file) {
  return "続きは、同じファイル「" + file + "」を保存先に選んで取得開始を押すと取得できます。";
}

// `text` with `more` (lines ending "\n") after it, on lines of their own.
std::string WithLines(std::string text, const std::string& more) {
  if (more.empty()) return text;
  // Drops the final "\n" of `more`, so the text does not end with an empty line.
  return text + "\n" + more.substr(0, more.size() - 1);
}

}  // namespace

// `more` collects lines that each end in "\n"; when there are none, the job's own message is
// returned unchanged.
EndOfRun EndOfRunFor(const EndReport& end, bool continuable) {
  EndOfRun said = EndOfRunFor(end.job);
  const std::string file = PathUtf8(end.output);
  std::string more;
  if (end.MissingDetails() > 0) more += MissingDetailsSentence(end.MissingDetails()) + "\n";
  if (continuable) more += ContinueSentence(file) + "\n";
  if (more.empty()) return said;
  switch (end.job.outcome) {
    case JobOutcome::RowsWritten: {
      std::string& text = said.message->text;
      // Inserts just before the open question. The RowsWritten text always ends with
      // kOpenQuestion, so the result reads "done, notes, more lines, open?".
      text.insert(text.size() - kOpenQuestion.size(), more);
      break;
    }
    case JobOutcome::Stopped:
      // A stopped run has a message only when there is something to add, and then it names the row
      // count the file holds.
      said.message = Info(
          WithLines("取得を中断しました。ファイル「" + file + "」は " + std::to_string(end.rowsInFile) + "件です。",
                    more),
          "処理中断");
      break;
    default:
      if (said.message) said.message->text = WithLines(said.message->text, more);
      break;
  }
  return said;
}

// When nothing was merged the list is unchanged, so even a finished or empty fetch is worded as an
// interruption. Any other outcome keeps the job's message but loses the offer to open, and the
// lines "file kept" and "how to continue" go after it.
EndOfRun EndOfSyncFor(const SyncReport& r, bool continuable) {
  const std::string file = PathUtf8(r.list);
  const std::string again = continuable
                                ? "続きは、同じファイル「" + file +
                                      "」を保存先に選び、「更新された介護事業所のみを取得する」で取得開始を押すと"
                                      "取得して反映できます。\n"
                                : std::string();
  const std::string kept = "「" + file + "」はそのままです。\n";
  EndOfRun end;
  if (!r.merged) {
    switch (r.run.job.outcome) {
      case JobOutcome::RowsWritten:
      case JobOutcome::NothingFound:
      case JobOutcome::Stopped:
        end.message = Info(WithLines("一覧を最新にする取得を中断しました。", kept + again), "処理中断");
        break;
      default:
        end = EndOfRunFor(r.run.job);
        end.offersToOpen = false;
        if (end.message) end.message->text = WithLines(end.message->text, kept + again);
        break;
    }
    return end;
  }
  const SyncCounts& c = r.counts;
  // "Updated" or "already current" depends on whether the list was replaced. The closed count
  // appears only when closures are known.
  std::string text = "「" + file + (r.replaced ? "」を最新にしました: " : "」は最新です: ") + "新規 " +
                     std::to_string(c.added) + "件、変更 " + std::to_string(c.changed) + "件、" +
                     (r.closuresKnown ? "廃止 " + std::to_string(c.closed) + "件、" : std::string()) + "変更なし " +
                     std::to_string(c.unchanged) + "件。\n";
  // A change-log error takes the place of the log's path. The path is named only when something
  // was added, changed or closed, and the list's default log is used when none is given.
  if (!r.changeLogError.empty()) {
    text += r.changeLogError + "\n";
  } else if (c.added + c.changed + c.closed > 0) {
    text += "更新種別は「" + PathUtf8(r.changeLog.empty() ? ChangeLogOf(r.list) : r.changeLog) + "」に記録しました。\n";
  }
  if (!r.unreadPrefectures.empty()) {
    std::string names;
    for (const auto& name : r.unreadPrefectures) names += (names.empty() ? "" : "、") + name;
    text += "更新一覧を読めなかった都道府県: " + names + "（反映していません）\n";
  }
  if (c.notFetched > 0)
    text +=
        "詳細ページを取得できなかった事業所が " + std::to_string(c.notFetched) + "件あります（反映していません）。\n";
  // The merged case offers to open the list, with No as the default.
  end.alert = true;
  end.offersToOpen = true;
  end.message =
      Question(text + again + std::string(kDoneSentence) + "\n" + std::string(kOpenQuestion), "処理確認", Answer::No);
  return end;
}

Message FileMissingMessage() { return Info("該当するファイルが見つかりませんでした。", "Error"); }

Message OpenFailedMessage(const std::string& file) {
  return Info("ファイル「" + file +
                  "」を開くことができませんでした。\n"
                  "CSV ファイルを開くプログラムを確認してください。",
              "Error");
}

Message RefreshDoneMessage() { return {"完了", "Pelun", MessageIcon::None, MessageButtons::Ok, Answer::Ok}; }
Message RefreshFailedMessage(const std::string& text) { return Info(text, "Pelun"); }

std::string StartStatusText() { return "ページ情報を取得中です。しばらくお待ちください。"; }

std::string BusinessStatusText(const std::string& areaName, int done, int total) {
  return "[" + areaName + "] 事業所情報 取得中 " + std::to_string(done) + "件/" + std::to_string(total) + "件";
}

// `prefecture` is the count done out of Japan's 47 prefectures, e.g. "12/47 取得".
std::string RefreshStatusText(int prefecture) { return std::to_string(prefecture) + "/47 取得"; }

SaveDialogTexts SaveDialog() {
  return {"取得情報の保存先を指定してください",
          "介護事業所一覧.csv",
          {{"CSVファイル (*.csv)", "*.csv"}, {"Excel ブック (*.xlsx)", "*.xlsx"}}};
}

// Pattern "*.csv" gives ".csv": "list.CSV" stays as it is and "list" becomes "list.csv". An empty
// pattern or one with another '*' (such as "*.*") leaves the path untouched. The comparison folds
// ASCII case only.
std::string WithExtensionOf(const std::string& path, const FileType& type) {
  const std::string extension = type.pattern.starts_with("*") ? type.pattern.substr(1) : type.pattern;
  if (extension.empty() || extension.find('*') != std::string::npos) return path;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string tail = path.size() >= extension.size() ? path.substr(path.size() - extension.size()) : std::string();
  std::string want = extension;
  for (char& c : tail) c = lower(c);
  for (char& c : want) c = lower(c);
  return tail == want ? path : path + extension;
}

}  // namespace pelun
