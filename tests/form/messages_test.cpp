// The end of a job as the window tells it, with what could not be collected.
#include "form/messages.h"

#include <gtest/gtest.h>

namespace pelun {
namespace {

// For RowsWritten the notes come between the completion sentence and the question about opening
// the file, whose default answer is No; the areas are joined by "、" and the unread pages are given
// as a count.
TEST(EndOfRun, EachOutcomeWithItsNotes) {
  JobReport report;
  report.incompleteAreas = {{"東京都", "u1"}, {"東京都千代田区", "u2"}};
  report.notUnderstoodUrls = {"a", "b"};
  const std::string notes =
      "一覧を最後まで取得できなかった地域があります: 東京都、東京都千代田区\n"
      "内容を読み取れなかったページが 2件あります。サイトのページの形式が変わった可能性があります。";

  report.outcome = JobOutcome::RowsWritten;
  const EndOfRun done = EndOfRunFor(report);
  EXPECT_TRUE(done.alert);
  EXPECT_TRUE(done.offersToOpen);
  EXPECT_EQ(done.message, (Message{"情報の取得処理が完了しました。\n" + notes + "\n保存したファイルを開きますか？",
                                   "処理確認", MessageIcon::Question, MessageButtons::YesNo, Answer::No}));

  report.outcome = JobOutcome::NothingFound;
  // NothingFound keeps the same notes but asks nothing: one OK button, with the information icon.
  EXPECT_EQ(EndOfRunFor(report).message, (Message{"該当する事業所情報は見つかりませんでした。\n" + notes, "検索終了",
                                                  MessageIcon::Information, MessageButtons::Ok, Answer::Ok}));
  // With no notes the message is the sentence alone, with no trailing line break.
  EXPECT_EQ(EndOfRunFor(JobReport{}).message->text, "該当する事業所情報は見つかりませんでした。");

  report.outcome = JobOutcome::Stopped;
  // The message is optional: a stopped job ends with no box at all.
  EXPECT_FALSE(EndOfRunFor(report).message);
  report.outcome = JobOutcome::SiteRefused;
  // This message keeps CR LF inside its text and, like every failure here, does not offer to open
  // a file.
  EXPECT_EQ(EndOfRunFor(report).message, (Message{"サイトにアクセスを拒否されたため、取得を中断しました。\r\n"
                                                  "しばらく時間を置くか、別のネットワークから再度実行してください。",
                                                  "Error", MessageIcon::Information, MessageButtons::Ok, Answer::Ok}));
  EXPECT_FALSE(EndOfRunFor(report).offersToOpen);
  report.outcome = JobOutcome::UnexpectedError;
  report.errorText = "boom";
  EXPECT_EQ(EndOfRunFor(report).message, ErrorMessage("boom"));
  EXPECT_EQ(ErrorMessage("boom").caption, "Pelun");
}

// The unreachable site: the sentence as it always was, then the cause the
// transport gave on a line of its own; an open that failed names the file.
TEST(EndOfRun, TheUnreachableSentenceThenItsCause) {
  const std::string sentence =
      "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。";
  JobReport report;
  report.outcome = JobOutcome::SiteUnreachable;
  EXPECT_EQ(EndOfRunFor(report).message,
            (Message{sentence, "Error", MessageIcon::Information, MessageButtons::Ok, Answer::Ok}));
  report.failure = FetchFailure::Certificate;
  report.failureCause =
      FailureCauseLine(FetchFailure::Certificate, /*CURLE_PEER_FAILED_VERIFICATION*/ 60, "SSL certificate problem");
  const EndOfRun end = EndOfRunFor(report);
  EXPECT_FALSE(end.offersToOpen);
  // The transport's cause line is added after a CR LF, below the unchanged sentence; the caption
  // stays "Error".
  EXPECT_EQ(end.message->text, sentence + "\r\n" + report.failureCause);
  EXPECT_EQ(end.message->caption, "Error");

  EXPECT_EQ(OpenFailedMessage("/home/a/介護事業所一覧.csv"),
            (Message{"ファイル「/home/a/介護事業所一覧.csv」を開くことができませんでした。\n"
                     "CSV ファイルを開くプログラムを確認してください。",
                     "Error", MessageIcon::Information, MessageButtons::Ok, Answer::Ok}));
}

// The type's extension is added unless the name already ends with it in any case: ".txt" does not
// count, a bare "csv" with no dot gets ".csv", and "*.*" adds nothing.
TEST(SaveDialog, TheNameGetsTheTypesExtensionUnlessItEndsSoInAnyCase) {
  const FileType csv = SaveDialog().types.at(0);
  EXPECT_EQ(csv, (FileType{"CSVファイル (*.csv)", "*.csv"}));
  EXPECT_EQ(WithExtensionOf("/a/list", csv), "/a/list.csv");
  EXPECT_EQ(WithExtensionOf("/a/list.txt", csv), "/a/list.txt.csv");
  EXPECT_EQ(WithExtensionOf("/a/list.CsV", csv), "/a/list.CsV");
  EXPECT_EQ(WithExtensionOf("csv", csv), "csv.csv");
  EXPECT_EQ(WithExtensionOf("/a/book", FileType{"Excel ブック (*.xlsx)", "*.xlsx"}), "/a/book.xlsx");
  EXPECT_EQ(WithExtensionOf("/a/any", FileType{"すべて", "*.*"}), "/a/any");
}

TEST(ErrorMessage, NeverAnEmptyBox) {
  // An empty text gives a fixed sentence, so the box is never blank.
  EXPECT_EQ(ErrorMessage("").text, "予期しないエラーが発生しました。");
  EXPECT_EQ(ErrorMessage("").caption, "Pelun");
}

}  // namespace
}  // namespace pelun
