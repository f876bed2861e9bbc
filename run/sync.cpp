#include "run/sync.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "lists/row.h"
#include "run/end_report.h"
#include "engine/latest.h"
#include "site/site_urls.h"
#include "run/failed_list.h"
#include "run/list_record.h"
#include "run/resume.h"
#include "run/run_error.h"
#include "run/run_session.h"
#include "run/saved_conditions.h"
#include "run/workbook_output.h"
#include "base/file_io.h"
#include "site/catalog.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// Why a list cannot be kept current; "" when it can.
std::string ListRefusal(const fs::path& list, const ListError* error, bool updatedOnly) {
  if (error && error->problem == ListProblem::Missing) return SyncProblemText(SyncProblem::ListMissing, list);
  if (error) return SyncProblemText(SyncProblem::ListUnreadable, list, {ListErrorSentence(*error)});
  if (updatedOnly) return SyncProblemText(SyncProblem::ListUpdatedOnly, list);
  return "";
}

// The list, refused when it is not a list of 33 columns of ours.
ListTable ReadList(const fs::path& list) {
  auto read = ReadListFile(list);
  if (std::string refusal = ListRefusal(list, read ? nullptr : &read.error(), read && read->UpdatedOnly());
      !refusal.empty())
    throw RunError(refusal);
  return std::move(*read);
}

// A name as a listing and a detail page may both write it: code page 932,
// half-width, without blanks, "&amp;" as "&".
std::string NameForm(std::string_view cp932) {
  std::string out;
  for (char c : ReplaceAll(ToHalfWidth(std::string(cp932)), "&amp;", "&"))
    if (c != ' ' && c != '\t') out += c;
  return out;
}

void RemoveRunFiles(const fs::path& updates) {
  std::error_code ec;
  fs::remove(updates, ec);
  fs::remove(ConditionsFileOf(updates), ec);
  fs::remove(FailedListOf(updates), ec);
  fs::remove(fs::path(updates) += ".part", ec);
}

constexpr std::int64_t kWindowMinutes = 7 * 24 * 60;

}  // namespace

// One prefecture's roll call as the sync saw it.
struct PrefectureCall {
  std::string name;  // UTF-8
  bool called = false;
  bool latestRead = false;
  std::optional<std::int64_t> latestTime;
  std::optional<std::int64_t> previousTime;  // of the list last merged, or the gap left open since
  bool gap = false;
  bool refetched = false;
  bool whole = false;
  long total = 0;
  long pages = 0;
  std::unordered_set<std::string> listed;  // BusinessKey
};

struct SyncSession::State {
  // The list's keys with their names (NameForm), and its rows per prefecture.
  std::unordered_map<std::string, std::string> names;
  std::map<std::string, long> rowsOf;
  std::optional<ListRecord> record;
  std::map<std::string, PrefectureCall> calls;
};

SyncSession::SyncSession(fs::path list, std::vector<std::string> prefectures, bool resume, SyncOptions options)
    : list_(std::move(list)), options_(std::move(options)), state_(std::make_unique<State>()) {
  State& state = *state_;
  {
    std::vector<std::string_view> f;
    bool updatedOnly = false;
    const auto read = StreamListFile(
        list_, [&](bool mode) { updatedOnly = mode; },
        [&](std::string_view line) {
          if (!ScanRowLine(line, f) || f.size() < kCsvBaseColumns) return;
          const std::string_view url = f[kColDetailUrl];
          std::string code = PrefectureOfUrl(url);
          if (code.empty() || PrefectureName(code).empty()) return;
          ++state.rowsOf[code];
          state.names.try_emplace(BusinessKey(FieldValue(url)), NameForm(FieldValue(f[kColName])));
        });
    if (std::string refusal = ListRefusal(list_, read ? nullptr : &read.error(), updatedOnly); !refusal.empty())
      throw RunError(refusal);
  }
  std::vector<std::string> held;
  for (const auto& [code, rows] : state.rowsOf) held.push_back(code);

  // The conditions the list was collected with, when its record is there
  // and speaks of prefectures the list holds.
  if (auto record = ReadListRecord(list_)) {
    const JobRequest& c = record->conditions;
    const std::vector<std::string> named = c.CityMode() ? std::vector<std::string>{c.cityPrefecture} : c.prefectures;
    bool fits = true;
    for (const std::string& code : held) fits = fits && std::find(named.begin(), named.end(), code) != named.end();
    if (fits) state.record = std::move(*record);
  }

  const fs::path updates = UpdatesFileOf(list_);
  std::sort(prefectures.begin(), prefectures.end());
  prefectures.erase(std::unique(prefectures.begin(), prefectures.end()), prefectures.end());
  // Only what the list holds is kept current: the updates of a prefecture
  // it lacks would make a list of only those businesses.
  std::vector<std::string> lacking;
  for (const std::string& code : prefectures)
    if (!std::binary_search(held.begin(), held.end(), code)) lacking.emplace_back(PrefectureName(code));
  if (!lacking.empty()) throw RunError(SyncProblemText(SyncProblem::PrefectureLacking, list_, lacking));
  if (held.empty()) throw RunError(SyncProblemText(SyncProblem::NoRows, list_));

  JobRequest request;
  if (state.record) {
    request = state.record->conditions;
    // The prefectures chosen, of a list of several.
    if (!request.CityMode() && !prefectures.empty()) request.prefectures = prefectures;
  } else {
    request.prefectures = prefectures.empty() ? held : prefectures;
  }
  request.updatedOnly = true;
  request.output = updates;

  const JobRequest* given = prefectures.empty() ? nullptr : &request;
  auto saved = resume ? ConditionsToResume(updates, given) : std::optional<JobRequest>();
  if (!saved) {
    if (saved.error().unreadable) throw *saved.error().unreadable;
    throw RunError(SyncProblemText(SyncProblem::ResumeMismatch, list_, saved.error().differences));
  }
  const bool going = saved->has_value();
  if (going) {
    request = std::move(**saved);
  } else {
    RemoveRunFiles(updates);  // a stopped sync's run, which a new sync starts over
  }

  JobOptions job = options_.job;
  job.rollCall = [this](const RollCall& call) { return Decide(call); };
  auto opened = RunSession::Open(std::move(request), going, std::move(job), RunRecord::Beside, options_.chosenPauseMs);
  if (!opened) throw opened.error();
  run_ = std::move(*opened);
}

SyncSession::~SyncSession() = default;

const JobRequest& SyncSession::Request() const { return run_->Request(); }
bool SyncSession::Resuming() const { return run_->Resuming(); }
void SyncSession::Start(JobHost& host) {
  started_ = std::chrono::system_clock::now();
  run_->Start(host);
}
void SyncSession::Stop() { run_->Stop(); }
void SyncSession::Wait() { run_->Wait(); }

std::vector<DetailOrder> SyncSession::Decide(const RollCall& call) {
  State& state = *state_;
  PrefectureCall& p = state.calls[call.prefCode];
  p = PrefectureCall{};
  p.name = call.prefName;
  p.called = true;
  p.latestRead = call.latestRead;
  p.latestTime = call.latestTime;
  // A listing that names no business at all, where the list holds some,
  // is more likely a search the site did not answer than a prefecture
  // emptied: it closes nothing.
  const auto rows = state.rowsOf.find(call.prefCode);
  p.whole = call.whole && !(call.listed.empty() && rows != state.rowsOf.end() && rows->second > 0);
  p.total = call.total;
  p.pages = call.listingPages;

  // The gap: a gap told before and not mended yet stays open.
  bool stale = false;
  if (state.record) {
    if (auto it = state.record->staleSince.find(call.prefCode); it != state.record->staleSince.end()) {
      stale = true;
      if (it->second >= 0) p.previousTime = it->second;
    } else if (auto at = state.record->latestTimes.find(call.prefCode); at != state.record->latestTimes.end()) {
      p.previousTime = at->second;
    }
  }
  if (call.latestRead)
    p.gap = stale || !p.previousTime || !p.latestTime || *p.latestTime - *p.previousTime > kWindowMinutes;
  const bool refetchAll = options_.refetchStale && p.gap;
  p.refetched = refetchAll;

  std::unordered_map<std::string, const LatestEntry*> latest;
  for (const LatestEntry& e : call.latest) latest.try_emplace(BusinessKey(DetailUrl(e.link)), &e);

  std::vector<DetailOrder> orders;
  std::unordered_set<std::string> ordered;
  for (const RollCall::Listed& l : call.listed) {
    std::string key = BusinessKey(DetailUrl(l.detailPath));
    const auto known = state.names.find(key);
    const auto update = latest.find(key);
    const bool fetch = refetchAll || known == state.names.end() || update != latest.end() ||
                       known->second != NameForm(Utf8ToCp932(l.business.name));
    p.listed.insert(key);
    if (fetch && ordered.insert(key).second)
      orders.push_back({l.detailPath, update != latest.end() ? update->second->updateType : std::string()});
  }
  // The latest-updates list's businesses the listing did not name: those the
  // list holds, unless a whole listing shows them gone; new ones only where
  // no condition could leave them out.
  for (const LatestEntry& e : call.latest) {
    std::string key = BusinessKey(DetailUrl(e.link));
    if (ordered.count(key) || p.listed.count(key)) continue;
    const bool known = state.names.count(key) > 0;
    if ((known && !p.whole) || (!known && !p.whole && !state.record)) {
      if (ordered.insert(key).second) orders.push_back({e.link, e.updateType});
    }
  }
  return orders;
}

SyncReport SyncSession::Finish(std::string_view date) {
  State& state = *state_;
  SyncReport report;
  report.list = list_;
  report.changeLog = ChangeLogOf(list_);
  auto finished = run_->Finish();
  if (!finished) throw finished.error();
  report.run = std::move(*finished);
  report.conditionsKnown = state.record.has_value();
  report.refetchStale = options_.refetchStale;
  const JobReport& job = report.run.job;
  report.requests = job.requestsMade;
  report.closuresKnown = !state.calls.empty();
  for (const auto& [code, p] : state.calls) {
    report.fullRunRequests += p.pages + p.total;
    if (!p.whole) {
      report.cutShortPrefectures.push_back(p.name);
      report.closuresKnown = false;
    }
    if (p.gap)
      report.gaps.push_back({p.name, p.previousTime ? LatestTimeText(*p.previousTime) : std::string(),
                             p.latestTime ? LatestTimeText(*p.latestTime) : std::string(), p.refetched});
  }
  if (job.outcome != JobOutcome::RowsWritten && job.outcome != JobOutcome::NothingFound) return report;

  const fs::path updates = UpdatesFileOf(list_);
  auto keepForResume = [&] {
    // The rows fetched stay with their conditions: a resume merges them
    // without fetching them again.
    (void)ReplaceFileWith(ConditionsFileOf(updates), ConditionsToJson(run_->Request()));
  };
  try {
    auto fetched = ReadListFile(updates);
    if (!fetched && fetched.error().problem == ListProblem::Missing) fetched = ListTable(true);
    if (!fetched || !fetched->UpdatedOnly())
      throw RunError(SyncProblemText(SyncProblem::UpdatesUnreadable, list_,
                                     {fetched ? std::string() : ListErrorSentence(fetched.error())}),
                     RunError::Kind::OutputFile);
    const ListTable list = ReadList(list_);
    SyncMerge merge = MergeUpdates(list, *fetched);
    report.updatesListed = static_cast<long>(fetched->Size());

    // The closures: the rows of a prefecture read whole whose key its
    // listing no longer holds.
    std::vector<std::string_view> f;
    std::vector<std::string_view> kept;
    kept.reserve(merge.rows.size());
    std::vector<ChangeLogEntry> closed;
    std::map<std::string, long> closing;
    std::unordered_set<std::string> closedKeys;
    for (const std::string_view row : merge.rows) {
      const std::string_view url = DetailUrlOf(row, f);
      const std::string code = PrefectureOfUrl(url);
      const auto call = state.calls.find(code);
      std::string key = BusinessKey(FieldValue(url));
      if (call == state.calls.end() || !call->second.whole || call->second.listed.count(key)) {
        kept.push_back(row);
        continue;
      }
      ++closing[code];
      ChangeLogEntry e;
      ScanRowLine(row, f);
      e.number = FieldValue(f[kColJigyosyoNo]);
      e.service = FieldValue(f[kColServiceKind]);
      e.name = FieldValue(f[kColName]);
      e.detailUrl = FieldValue(f[kColDetailUrl]);
      e.closed = true;
      e.lastRow = std::string(row);
      closed.push_back(std::move(e));
      closedKeys.insert(std::move(key));
    }
    // A business closed is neither new nor changed.
    std::erase_if(merge.log, [&](const ChangeLogEntry& e) { return closedKeys.count(BusinessKey(e.detailUrl)) > 0; });
    report.counts = merge.counts;
    report.counts.closed = static_cast<long>(closed.size());
    if (!closedKeys.empty()) {
      report.counts.added = report.counts.changed = 0;
      for (const ChangeLogEntry& e : merge.log) ++(e.added ? report.counts.added : report.counts.changed);
    }

    // More than a tenth of a prefecture's rows closing is asked about first.
    std::vector<LargeClosure> large;
    for (const auto& [code, n] : closing) {
      const long rows = state.rowsOf[code];
      if (n * 10 > rows) large.push_back({std::string(PrefectureName(code)), rows, n});
    }
    if (!large.empty() && !(options_.confirmLargeClosures && options_.confirmLargeClosures(large))) {
      report.closuresRefused = std::move(large);
      keepForResume();
      return report;
    }

    if (report.counts.added > 0 || report.counts.changed > 0 || report.counts.closed > 0) {
      // A workbook's sheet 「集計」 tells of this sync; its table counts the merged rows.
      WorkbookSummary summary = SummaryOfRun(run_->Request(), report.run, started_, std::chrono::system_clock::now());
      summary.note = SyncSummaryNote(report.counts);
      if (auto written = WriteListFile(list_, false, kept, &summary); !written)
        throw RunError(ListErrorSentence(written.error()), RunError::Kind::OutputFile);
      report.replaced = true;
    }
    report.log = std::move(merge.log);
    report.log.insert(report.log.end(), std::make_move_iterator(closed.begin()), std::make_move_iterator(closed.end()));
  } catch (const RunError& e) {
    keepForResume();
    throw RunError(SyncProblemText(SyncProblem::ListUnwritten, list_, {e.what()}), e.kind());
  }
  report.merged = true;
  for (const auto& [code, p] : state.calls)
    if (!p.latestRead) report.unreadPrefectures.push_back(p.name);

  // The record beside the list: its conditions, each prefecture's latest
  // list merged, the gaps still open.
  ListRecord record;
  if (state.record) {
    record = *state.record;
  } else {
    for (const auto& [code, rows] : state.rowsOf) record.conditions.prefectures.push_back(code);
  }
  const bool nothingMissing = report.run.missing.empty();
  for (const auto& [code, p] : state.calls) {
    if (!p.latestRead) continue;
    if (p.latestTime) record.latestTimes[code] = *p.latestTime;
    if (p.gap && !(p.refetched && p.whole && nothingMissing))
      record.staleSince.try_emplace(code, p.previousTime ? *p.previousTime : -1);
    else
      record.staleSince.erase(code);
  }
  report.recordUnwritten = !WriteListRecord(list_, record);

  if (!report.log.empty() || !report.gaps.empty()) {
    try {
      AppendChangeLog(report.changeLog, date, report.log, report.gaps);
    } catch (const RunError& e) {
      report.changeLogError = e.what();
    }
  }
  // What is still missing stays for a resume; else the run's files go.
  if (nothingMissing) RemoveRunFiles(updates);
  return report;
}

}  // namespace pelun
