#include "form/messages.h"

#include "run/end_report.h"

namespace pelun {
namespace {

Message Info(std::string text, std::string caption) {
  return {std::move(text), std::move(caption), MessageIcon::Information, MessageButtons::Ok, Answer::Ok};
}

Message Question(std::string text, std::string caption, Answer defaultAnswer = Answer::Yes) {
  return {std::move(text), std::move(caption), MessageIcon::Question, MessageButtons::YesNo, defaultAnswer};
}

}  // namespace

Message RefusalMessage(RequestProblem problem) {
  switch (problem) {
    case RequestProblem::UpdatedOnlyWithCities:
      return Info("更新された介護情報の取得は市区町村ごとにはできません。\r\n"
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

Message DatabaseMissingMessage() {
  return Info("DBファイルの設定が正しくありません。\n管理者に確認してください。", "設定エラー");
}
std::string WindowNotMadeText() { return "ウィンドウを作成できませんでした。"; }
Message SettingsWarning(const std::string& text) { return Info(text, "設定エラー"); }

Message ErrorMessage(const std::string& text) {
  return {text.empty() ? std::string("予期しないエラーが発生しました。") : text, "Pelun", MessageIcon::Error,
          MessageButtons::Ok, Answer::Ok};
}

Message SettingsSaveFailedMessage(const std::string& file) {
  return Info("設定ファイル「" + file + "」に書き込むことができませんでした。\n"
              "今回の条件は次回に引き継がれません。",
              "設定エラー");
}

EndOfRun EndOfRunFor(const JobReport& report) {
  EndOfRun end;
  switch (report.outcome) {
    case JobOutcome::RowsWritten:
      end.alert = true;
      end.offersToOpen = true;
      end.message = Question(std::string(kDoneSentence) + "\n" + WindowNotes(report) + "保存したファイルを開きますか？",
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
      end.message = Info(UnreachableSentence("\r\n") +
                             (report.failureCause.empty() ? std::string() : "\r\n" + report.failureCause),
                         "Error");
      break;
    case JobOutcome::SiteRefused:
      end.message = Info(RefusedSentence("\r\n"), "Error");
      break;
    case JobOutcome::Stopped:  // nothing to say
      break;
  }
  return end;
}

Message FileMissingMessage() { return Info("該当するファイルが見つかりませんでした。", "Error"); }

Message OpenFailedMessage(const std::string& file) {
  return Info("ファイル「" + file + "」を開くことができませんでした。\n"
              "CSV ファイルを開くプログラムを確認してください。",
              "Error");
}

Message RefreshDoneMessage() { return {"完了", "Pelun", MessageIcon::None, MessageButtons::Ok, Answer::Ok}; }
Message RefreshFailedMessage(const std::string& text) { return Info(text, "Pelun"); }

std::string StartStatusText() { return "ページ情報を取得中です。しばらくお待ちください。"; }

std::string BusinessStatusText(const std::string& areaName, int done, int total) {
  return "[" + areaName + "] 事業所情報 取得中 " + std::to_string(done) + "件/" + std::to_string(total) + "件";
}

std::string RefreshStatusText(int prefecture) { return std::to_string(prefecture) + "/47 取得"; }

SaveDialogTexts SaveDialog() {
  return {"取得情報の保存先を指定してください", "介護事業所一覧.csv", {{"CSVファイル (*.csv)", "*.csv"}, {"Excel ブック (*.xlsx)", "*.xlsx"}}};
}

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
