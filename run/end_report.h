// How a run ended, with every count, and the sentences each front end tells
// it with. The sentences the window and pelun-cli share are written here
// once; where the two word an end differently, both forms are here.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job.h"
#include "lists/list_error.h"
#include "base/file_io.h"

namespace pelun {

// The shared sentences.
inline constexpr std::string_view kDoneSentence = "情報の取得処理が完了しました。";
inline constexpr std::string_view kNothingFoundSentence = "該当する事業所情報は見つかりませんでした。";
// Said while a stop asked for winds down.
inline constexpr std::string_view kStoppingSentence = "中断します。書き込み済みの行はファイルに残ります…";
// The site could not be reached; `lineBreak` joins its two sentences.
std::string UnreachableSentence(std::string_view lineBreak);
// The site refused access and the run stopped; `lineBreak` joins its two
// sentences.
std::string RefusedSentence(std::string_view lineBreak);
// The window's words for an output file that could not be written.
std::string OutputFailedSentence(std::string_view lineBreak);

// What a list file was read or written for: the words for its problems
// differ. `List`: a list for sync and diff (or written by them); `Converted`:
// the CSV that becomes a workbook; `Resumed`: an output file a run goes on
// with (`updatedOnly` the run's mode).
enum class ListUse { List, Converted, Resumed };
// The user's sentence for a list file's problem (UTF-8).
std::string ListErrorSentence(const ListError& error, ListUse use = ListUse::List, bool updatedOnly = false);
// A file of the run's record that could not be replaced: its part file not
// written, or not renamed over it (`renameFailure`: "を書き換えられませんでした").
std::string ReplaceFailureSentence(const std::filesystem::path& file, const ReplaceFailure& failure,
                                   std::string_view renameFailure);

// How many listed businesses of other services than the one chosen were left
// out, and why; "" when none was.
std::string OtherServicesNote(const JobReport& job);
// Likewise for businesses of other corporation types than those chosen.
std::string OtherCorporationTypesNote(const JobReport& job);
// Which chosen conditions could not be checked once the listings showed that
// the site applied none, so that the file may hold more than asked for; ""
// when there are none.
std::string UncheckedConditionsNote(const JobReport& job);

// How many businesses' detail pages never arrived, even after the retries:
// their rows hold the defaults.
std::string MissingDetailsSentence(long count);

// The window's notes on what a job could not collect (areas, then pages),
// each line ending with "\n"; empty when there is nothing to say.
std::string WindowNotes(const JobReport& job);

struct SyncCounts;
struct LargeClosure;

// Why sync cannot go on, with what the sentence names.
enum class SyncProblem {
  ListMissing,         // no list at the path
  ListUnreadable,      // detail: the list reader's sentence
  ListUpdatedOnly,     // a list of 34 columns
  PrefectureLacking,   // detail: the prefectures (UTF-8 names) the list holds no row of
  NoRows,              // a list without a business's row
  ResumeMismatch,      // detail: ConditionsDifference's lines
  UpdatesUnreadable,   // detail: the reader's sentence on the run's file
  ChangeLogUnwritten,  // the change log could not be appended
  ListUnwritten,       // detail: the sentence of the failed write; the fetched rows stay for a resume
};
// The sentence for the user (pelun-cli's words; `path` is the list, or the
// change log for ChangeLogUnwritten).
std::string SyncProblemText(SyncProblem problem, const std::filesystem::path& path,
                            const std::vector<std::string>& detail = {});
// The note a workbook's summary sheet gets when sync rewrote the list.
std::string SyncSummaryNote(const SyncCounts& counts);
// What a large closure is, a line per prefecture ("東京都: 一覧の 30行のうち
// 10行がサイトの一覧表にありません（廃止）。"), each ending with "\n"; for the
// question before it and the refusal after it.
std::string LargeClosureText(const std::vector<LargeClosure>& closures);

struct EndReport {
  JobReport job;
  std::filesystem::path output;
  bool resumed = false;      // rows were appended to an earlier run's file
  bool oldFileKept = false;  // no row written: a file already there stays as it was
  long rowsInFile = 0;       // rows the file holds now, earlier runs' included
  // What is still missing (FILE.failed.txt): detail pages, listing pages.
  std::vector<std::string> missing;
  // A workbook's output: where its rows are kept, and why the workbook could
  // not be written ("" when it was, or when there was nothing to write).
  std::filesystem::path rowsFile;
  std::string workbookError;

  // Every count.
  long Rows() const { return job.rowsWritten; }
  long Failed() const { return static_cast<long>(job.failedUrls.size()); }
  long NotUnderstood() const { return static_cast<long>(job.notUnderstoodUrls.size()); }
  long IncompleteAreas() const { return static_cast<long>(job.incompleteAreas.size()); }
  long LeftOut() const { return job.otherServicesLeftOut; }
  long MissingDetails() const;

  // pelun-cli's lines, in order. An Info line is left out when quiet; a
  // Warning is always shown; an Error is shown as pelun-cli's error.
  struct Line {
    enum class Kind { Info, Warning, Error } kind;
    std::string text;
  };
  std::vector<Line> CommandLineText(std::chrono::seconds elapsed) const;
};

}  // namespace pelun
