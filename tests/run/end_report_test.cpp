// The end of a run in words: the sentences both front ends share, the
// window's notes, and pelun-cli's lines for each way a run ends.
#include "run/end_report.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace pelun {
namespace {

using Kind = EndReport::Line::Kind;

// Each shared sentence takes its line break as a parameter; the calls here pass CR LF and a bare
// LF, and the break must appear only between the sentence's two halves, with nothing after the
// second.
TEST(EndReport, SharedSentencesInEachFrontEndsForm) {
  EXPECT_EQ(UnreachableSentence("\r\n"),
            "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。");
  EXPECT_EQ(OutputFailedSentence("\n"), "出力ファイルに書き込むことができませんでした。\n保存先を確認してください。");

  // A default JobReport yields an empty string, so a run with nothing to note adds no text to the
  // window.
  JobReport job;
  EXPECT_EQ(WindowNotes(job), "");
  // Not-understood URLs show only as a count (2 here). Incomplete areas show by their first
  // element, joined with the Japanese comma; the second elements u1 and u2 never appear. Each note
  // ends with its own LF.
  job.notUnderstoodUrls = {"a", "b"};
  job.incompleteAreas = {{"北海道", "u1"}, {"東京都千代田区", "u2"}};
  EXPECT_EQ(WindowNotes(job),
            "一覧を最後まで取得できなかった地域があります: 北海道、東京都千代田区\n"
            "内容を読み取れなかったページが 2件あります。サイトのページの形式が変わった可能性があります。\n");
}

// Rows of other corporation types left out, and the conditions no listing
// could show applied: in the window's notes and pelun-cli's warnings alike.
TEST(EndReport, ConditionsTheSiteDidNotApply) {
  // The 7 in this sentence is the otherCorporationTypesLeftOut value set in each case below.
  const std::string leftOut =
      "サイトが検索条件を反映しなかったため、一覧にあった指定の法人の種類以外の事業所 "
      "7件は取得せず、書き込みませんでした。";
  const std::string tail =
      "の条件は一覧から確かめられないため、ファイルには指定より多くの事業所が含まれている可能性があります。";
  // The expected note is head, then the names of the unchecked conditions, then tail; with both
  // set, the names are joined by a middle dot.
  const std::string head = "サイトが検索条件を反映していない一覧がありました。指定した";
  // One case per combination of the keyword and city flags; with neither set, no note is expected
  // at all.
  const struct {
    bool keyword, city;
    std::string note;
  } cases[] = {
      {false, false, ""},
      {true, false, head + "キーワード" + tail},
      {false, true, head + "市区町村" + tail},
      {true, true, head + "キーワード・市区町村" + tail},
  };
  for (const auto& c : cases) {
    EndReport end;
    end.job.outcome = JobOutcome::RowsWritten;
    end.job.rowsWritten = end.rowsInFile = 1;
    end.job.otherCorporationTypesLeftOut = 7;
    // uncheckedConditions takes the keyword flag first and the city flag second.
    end.job.uncheckedConditions = {c.keyword, c.city};
    end.output = "/d/out.csv";
    EXPECT_EQ(UncheckedConditionsNote(end.job), c.note);
    // The left-out note comes first and the condition note second, each ending in LF; with no
    // condition note only the first line remains.
    EXPECT_EQ(WindowNotes(end.job), leftOut + "\n" + (c.note.empty() ? "" : c.note + "\n"));
    std::vector<std::string> warnings;
    // Only Warning lines are kept; they must be the same two sentences as the window's, without
    // the trailing LF, in the same order.
    for (const auto& line : end.CommandLineText(std::chrono::seconds(1)))
      if (line.kind == Kind::Warning) warnings.push_back(line.text);
    std::vector<std::string> expected = {leftOut};
    if (!c.note.empty()) expected.push_back(c.note);
    EXPECT_EQ(warnings, expected);
  }
  // With no rows left out, the left-out note is empty.
  EXPECT_EQ(OtherCorporationTypesNote(JobReport{}), "");
}

TEST(EndReport, CommandLineLinesPerOutcome) {
  struct Case {
    JobOutcome outcome;
    long rows, rowsInFile;
    bool resumed;
    std::vector<EndReport::Line> lines;
  };
  const std::string f = "/d/out.csv";
  // Sixty-five seconds of elapsed time is written as 1:05. For a resumed run the earlier rows are
  // derived as rowsInFile minus rowsWritten: 5 − 2 = 3. SiteRefused is the only outcome here that
  // yields two lines, an Error followed by a Warning.
  const std::vector<Case> cases = {
      {JobOutcome::RowsWritten,
       3,
       3,
       false,
       {{Kind::Info, "情報の取得処理が完了しました。ファイル「" + f + "」に 3件を書き込みました（経過 1:05）。"}}},
      {JobOutcome::RowsWritten,
       2,
       5,
       true,
       {{Kind::Info, "情報の取得処理が完了しました。ファイル「" + f +
                         "」に 5件（今回取得 2件、前回までの行 3件）を書き込みました（経過 1:05）。"}}},
      {JobOutcome::NothingFound, 0, 0, false, {{Kind::Info, "該当する事業所情報は見つかりませんでした。"}}},
      {JobOutcome::SiteUnreachable,
       0,
       0,
       false,
       {{Kind::Error, "サイトへのアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。"}}},
      {JobOutcome::SiteRefused,
       2,
       4,
       true,
       {{Kind::Error,
         "サイトにアクセスを拒否されたため、取得を中断しました。\n"
         "しばらく時間を置くか、別のネットワークから再度実行してください。"},
        {Kind::Warning,
         "ファイル「" + f + "」は 4件です（今回 2件）。\n続きは pelun-cli --resume -o " + f + " で取得できます。"}}},
      {JobOutcome::Stopped,
       2,
       4,
       true,
       {{Kind::Info, "中断しました。ファイル「" + f + "」は 4件です（今回 2件）。\n続きは pelun-cli --resume -o " + f +
                         " で取得できます。"}}},
      {JobOutcome::OutputFailed,
       0,
       0,
       false,
       {{Kind::Error, "出力ファイル「" + f +
                          "」に書き込めませんでした。\n"
                          "フォルダがあるか、書き込みの権限があるか、空き容量があるかを確かめてください。"}}},
  };
  for (const Case& c : cases) {
    EndReport end;
    end.job.outcome = c.outcome;
    end.job.rowsWritten = c.rows;
    end.rowsInFile = c.rowsInFile;
    end.resumed = c.resumed;
    end.output = f;
    const auto lines = end.CommandLineText(std::chrono::seconds(65));
    // The outcome is printed as its integer so a failing case can be told apart.
    ASSERT_EQ(lines.size(), c.lines.size()) << static_cast<int>(c.outcome);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].kind, c.lines[i].kind);
      EXPECT_EQ(lines[i].text, c.lines[i].text);
    }
  }

  // The transport's cause follows the unreachable sentence on a line of its own.
  {
    EndReport unreachable;
    unreachable.job.outcome = JobOutcome::SiteUnreachable;
    unreachable.job.failure = FetchFailure::Certificate;
    // The cause line is built from the failure kind, the transport's numeric code and its message;
    // the test fixes only that it is appended verbatim.
    unreachable.job.failureCause =
        FailureCauseLine(FetchFailure::Certificate, /*CURLE_PEER_FAILED_VERIFICATION*/ 60, "SSL certificate problem");
    unreachable.output = f;
    const auto told = unreachable.CommandLineText(std::chrono::seconds(1));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Kind::Error);
    // The cause is joined to the sentence with LF inside the same Error line, not given as a
    // separate line.
    EXPECT_EQ(told[0].text, "サイトへのアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。\n" +
                                unreachable.job.failureCause);
  }

  // What is still missing follows the end, shown even when quiet.
  EndReport end;
  end.job.outcome = JobOutcome::RowsWritten;
  end.job.rowsWritten = end.rowsInFile = 1;
  end.job.retriedRequests = 2;
  end.output = f;
  end.missing = {"https://h/01/index.php?action_kouhyou_detail_001_kihon=true", "https://h/01/listing"};
  const auto lines = end.CommandLineText(std::chrono::seconds(1));
  // The four lines are the completion notice, the retry count, the missing-detail warning and the
  // failed-URL file.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].text, "応答のなかった要求を 2回取り直しました。");
  EXPECT_EQ(lines[2].kind, Kind::Warning);
  // Only one of the two missing URLs is a detail page, and the count is 1, so listing URLs are not
  // counted as businesses here.
  EXPECT_EQ(lines[2].text, "詳細ページを取得できなかった事業所が 1件あります（既定値だけの行です）。");
  // The failed-URL file is named after the output by appending .failed.txt.
  EXPECT_EQ(lines[3].text, "URL の一覧: " + f + ".failed.txt\n後で pelun-cli --resume -o " + f + " で取り直せます。");
}

}  // namespace
}  // namespace pelun
