// Keeping a list current (pelun-cli sync). For each prefecture of the list
// (the ones chosen, else all it holds), one run (RunSession, its own record
// for --resume, into LIST.updates.csv beside the list) reads a roll call:
// the latest-updates list and the whole search listing under the conditions
// the list was collected with (run/list_record.h; none known: whole
// prefectures). It compares the listing's keys (business number and
// service, BusinessKey) with the list's and fetches, each business at most
// once:
//
//   - a key listed that the list lacks (新規);
//   - a key whose listed name is not the list's 事業所名 (変更, if its row
//     differs);
//   - every business of the latest-updates list that the list holds or the
//     listing names;
//   - with refetchStale, every listed business of a prefecture whose
//     latest-updates lists left a gap (more than seven days between the one
//     last merged and this one, or no earlier one known).
//
// Then the merge: fetched rows of new keys are added in the list's order
// (prefecture, then business number and service), rows of known keys are
// replaced, and the list's keys that a listing read whole no longer holds
// leave it (廃止); every other row keeps its bytes. A prefecture whose
// listing was cut short closes nothing. More than a tenth of a prefecture's
// rows closing is asked about first (SyncOptions::confirmLargeClosures).
//
// The list keeps its format and its 33 columns; what changed goes to the
// change log beside it (LIST.changes.csv, appended), a closed business with
// its last row. The list is replaced only once the merge is complete
// (written beside, then renamed), and only after a run that finished: a
// stopped or failed sync changes nothing.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job.h"
#include "run/end_report.h"
#include "lists/list_file.h"
#include "lists/csv_line.h"
#include "lists/business_key.h"

namespace pelun {

class RunSession;

// The sync's run's file beside the list: "LIST.updates.csv".
std::filesystem::path UpdatesFileOf(const std::filesystem::path& list);
// The change log beside the list: "LIST.changes.csv".
std::filesystem::path ChangeLogOf(const std::filesystem::path& list);

struct SyncCounts {
  long added = 0;       // keys the list did not hold (新規)
  long changed = 0;     // keys it held, with another row now (変更)
  long closed = 0;      // keys a whole listing no longer holds (廃止): their rows left the list
  long unchanged = 0;   // keys the updates named whose row is the same
  long notFetched = 0;  // rows of defaults (the page never arrived): not merged
};

// One prefecture whose roll call would close more than a tenth of its rows.
struct LargeClosure {
  std::string prefecture;  // its name, UTF-8
  long listRows = 0;       // the list's rows of the prefecture
  long closing = 0;        // those its listing no longer holds
};

// How a sync runs.
struct SyncOptions {
  JobOptions job;
  // The pause the user chose (> 0), kept with the run's record as a
  // RunSession keeps it.
  int chosenPauseMs = 0;
  // Also fetch every business of a prefecture whose latest-updates lists
  // left a gap (more than seven days, or no earlier time known).
  bool refetchStale = false;
  // Asked, from Finish() on the thread that calls it, before a list that
  // would lose more than a tenth of a prefecture's rows is replaced; false
  // keeps the list byte for byte (the fetched rows stay for a --resume).
  // Unset: a large closure is refused.
  std::function<bool(const std::vector<LargeClosure>&)> confirmLargeClosures;
};

// One line of the change log (code page 932 values).
struct ChangeLogEntry {
  std::string number;      // 介護保険事業所番号
  std::string service;     // 介護サービスの種類
  std::string name;        // 事業所名
  std::string updateType;  // 更新種別
  std::string detailUrl;   // 詳細ページURL
  bool added = false;      // 新規, else 変更 (or 廃止)
  bool closed = false;     // 廃止
  std::string lastRow{};   // 廃止: the list's row as it was (its fields follow the entry's)
};

// A prefecture whose latest-updates lists left a gap: updates in between
// could not be seen. Times as "2021/12/02 00:40" (the site's clock).
struct SyncGap {
  std::string prefecture;  // UTF-8
  std::string previous;    // the list last merged; "" when none is known
  std::string latest;      // this one's; "" when its page named no time
  bool refetched = false;  // every business fetched again (--refetch-stale)
};

struct SyncMerge {
  std::vector<std::string_view> rows;  // the merged list's rows (into the list and `lines`)
  std::deque<std::string> lines;       // the new rows' lines, 33 columns
  SyncCounts counts;
  std::vector<ChangeLogEntry> log;  // new and changed keys, in the list's order
};

// Merges the rows of an updated-only run (34 columns) into a list of 33.
// Rows of defaults are left out; a key named twice counts at its last row.
// The result points into `list`, which must outlive it.
SyncMerge MergeUpdates(const ListTable& list, const ListTable& updates);

// Appends the entries to the change log, the header first when the log is
// new; `date` is written in each line ("2026/12/13"). A gap is a line of
// its own (反映 "更新の空白", the prefecture in 事業所名, both times in
// 更新種別). Throws RunError (output file) when it cannot be written.
void AppendChangeLog(const std::filesystem::path& log, std::string_view date,
                     const std::vector<ChangeLogEntry>& entries, const std::vector<SyncGap>& gaps = {});

// How a sync ended.
struct SyncReport {
  EndReport run;  // the updated-only run's
  std::filesystem::path list;
  std::filesystem::path changeLog;  // the change log beside the list
  bool merged = false;              // the run finished and its rows are in the list
  bool replaced = false;            // the list was rewritten (something new, changed or closed)
  // Every prefecture's listing was read whole, so closures were looked for
  // in all of them.
  bool closuresKnown = false;
  // The large closures asked about and refused: the list is as it was.
  std::vector<LargeClosure> closuresRefused;
  SyncCounts counts;
  long updatesListed = 0;                        // rows the run wrote
  std::vector<std::string> unreadPrefectures;    // whose latest-updates list did not arrive (UTF-8 names)
  std::vector<std::string> cutShortPrefectures;  // whose listing was not read whole: nothing closed (UTF-8)
  bool conditionsKnown = false;                  // the list's record named its conditions (else whole prefectures)
  std::vector<SyncGap> gaps;
  bool refetchStale = false;
  long requests = 0;                // requests the sync made (retries included)
  long fullRunRequests = 0;         // what a full run of the same prefectures would make, from the listings' totals
  std::vector<ChangeLogEntry> log;  // what went to the change log
  std::string changeLogError;       // the log could not be appended (UTF-8), the list is merged
  bool recordUnwritten = false;     // the record beside the list could not be written

  // pelun-cli's lines (as EndReport's; run/end_report.cpp).
  std::vector<EndReport::Line> CommandLineText() const;
};

class SyncSession {
 public:
  // Reads the list and its record (run/list_record.h): throws RunError when
  // the list is missing, not a list of ours, a list of 34 columns or cut
  // off, or without rows. The roll call asks for the record's conditions;
  // without a record (or one naming other prefectures), whole prefectures
  // without a condition. `prefectures` (codes): those to sync, each one the
  // list holds; empty, the list's own. With `resume`, the run of a stopped
  // sync goes on (its conditions saved beside its file, which `prefectures`
  // must not contradict), the pages it fetched kept; without, a stopped
  // sync's file is dropped and it starts over.
  SyncSession(std::filesystem::path list, std::vector<std::string> prefectures, bool resume, SyncOptions options = {});
  ~SyncSession();
  SyncSession(const SyncSession&) = delete;
  SyncSession& operator=(const SyncSession&) = delete;

  const JobRequest& Request() const;
  bool Resuming() const;
  void Start(JobHost& host);
  void Stop();
  void Wait();
  // After Wait: the run's end; when the run finished, the list merged and
  // replaced (a large closure confirmed first), its record written and the
  // change log appended (`date` in its lines). A large closure refused
  // leaves the list byte for byte and the fetched rows for a resume. Throws
  // RunError when the list cannot be read or replaced: it is then as it
  // was, and the rows fetched stay for a resume, which merges them without
  // fetching them again.
  SyncReport Finish(std::string_view date);

 private:
  std::vector<DetailOrder> Decide(const RollCall& call);

  std::filesystem::path list_;
  SyncOptions options_;
  // What the list holds and its record; each prefecture's roll call as it
  // went (filled on the run's thread, read after Wait).
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<RunSession> run_;
  std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
};

}  // namespace pelun
