#include "run/sync.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "engine/csv.h"
#include "run/failed_list.h"
#include "run/resume.h"
#include "run/run_error.h"
#include "run/run_session.h"
#include "run/saved_conditions.h"
#include "run/workbook_output.h"
#include "web/catalog.h"
#include "web/text.h"
#include "web/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

fs::path UpdatesFileOf(const fs::path& master) { return fs::path(master) += ".updates.csv"; }
fs::path ChangeLogOf(const fs::path& master) { return fs::path(master) += ".changes.csv"; }

namespace {

// A row of defaults: the page never arrived (engine/csv.h's WithDefaults).
bool IsDefaults(const std::vector<std::string_view>& f) {
  static const std::string nashi = Cp("なし");
  for (int k = 0; k < kCsvBaseColumns; ++k) {
    if (k == kColDetailUrl) continue;
    const bool yesNo = k == kColWelfareAid || k == kColSuction;
    if (yesNo ? f[static_cast<std::size_t>(k)] != nashi : !f[static_cast<std::size_t>(k)].empty()) return false;
  }
  return true;
}

// An update to merge.
struct Update {
  RowOrder order;
  std::string_view head;  // the row up to its 詳細ページURL, the field's opening quote included
  std::string_view url;   // the update's detail URL
  std::size_t row;        // the updates table's row
};

// The part of a row line before the value of its field `column`.
std::string_view HeadBefore(std::string_view line, const std::vector<std::string_view>& f, int column) {
  return line.substr(0, static_cast<std::size_t>(f[static_cast<std::size_t>(column)].data() - line.data()));
}

// A new business's detail URL as a search listing names the page (the
// latest-updates list names it without "&Type=search"), as a full run
// writes it.
std::string ListingFormOf(std::string_view url) {
  std::string out(url);
  if (out.find("Type=") == std::string::npos) out += "&Type=search";
  return out;
}

}  // namespace

SyncMerge MergeUpdates(const ListTable& list, const ListTable& updates) {
  SyncMerge out;
  std::vector<std::string_view> f;

  // The list's rows by key (the first row of a key, as a resume keeps).
  std::vector<RowOrder> orders;
  orders.reserve(list.Size());
  std::unordered_map<std::string, std::size_t> rowOf;
  rowOf.reserve(list.Size());
  for (std::size_t i = 0; i < list.Size(); ++i) {
    orders.push_back(RowOrderOf(DetailUrlOf(list.Row(i), f)));
    rowOf.try_emplace(orders.back().key, i);
  }

  // The updates, each key at its last row.
  std::map<std::string, Update> byKey;
  for (std::size_t i = 0; i < updates.Size(); ++i) {
    const std::string_view line = updates.Row(i);
    if (!ScanRowLine(line, f) || f.size() != kCsvColumnCount) continue;
    if (IsDefaults(f)) {
      ++out.counts.notFetched;
      continue;
    }
    RowOrder order = RowOrderOf(f[kColDetailUrl]);
    std::string key = order.key;
    byKey.insert_or_assign(std::move(key), Update{std::move(order), HeadBefore(line, f, kColDetailUrl),
                                                  f[kColDetailUrl], i});
  }

  // A known key keeps the list's detail URL (the same page, named as the
  // list names it): its row changed when what comes before differs.
  std::vector<std::string_view> replacement(list.Size());
  std::vector<const Update*> added;
  std::unordered_map<std::size_t, const Update*> updateOfRow;  // the changed rows'
  for (const auto& [key, u] : byKey) {
    const auto it = rowOf.find(key);
    if (it == rowOf.end()) {
      added.push_back(&u);
      continue;
    }
    const std::string_view row = list.Row(it->second);
    const bool ours = ScanRowLine(row, f) && f.size() >= kCsvBaseColumns;
    const std::string_view head = ours ? HeadBefore(row, f, kColDetailUrl) : row;
    if (head == u.head) {
      ++out.counts.unchanged;
      continue;
    }
    out.lines.push_back(std::string(u.head).append(row.substr(head.size())));
    replacement[it->second] = out.lines.back();
    updateOfRow.emplace(it->second, &u);
    ++out.counts.changed;
  }
  out.counts.added = static_cast<long>(added.size());
  std::sort(added.begin(), added.end(), [](const Update* a, const Update* b) { return a->order < b->order; });

  auto logOf = [&](const Update& u, bool isNew) {
    ScanRowLine(updates.Row(u.row), f);
    ChangeLogEntry e;
    e.number = FieldValue(f[kColJigyosyoNo]);
    e.service = FieldValue(f[kColServiceKind]);
    e.name = FieldValue(f[kColName]);
    e.updateType = FieldValue(f[kColUpdateType]);
    e.detailUrl = ListingFormOf(FieldValue(f[kColDetailUrl]));
    e.added = isNew;
    out.log.push_back(std::move(e));
  };
  auto addNew = [&](const Update& u) {
    out.lines.push_back(std::string(u.head).append(ListingFormOf(u.url)).append("\""));
    out.rows.push_back(out.lines.back());
    logOf(u, true);
  };

  out.rows.reserve(list.Size() + added.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    while (next < added.size() && added[next]->order < orders[i]) addNew(*added[next++]);
    if (!replacement[i].empty()) {
      out.rows.push_back(replacement[i]);
      logOf(*updateOfRow.at(i), false);
    } else {
      out.rows.push_back(list.Row(i));
    }
  }
  for (; next < added.size(); ++next) addNew(*added[next]);
  return out;
}

void AppendChangeLog(const fs::path& log, std::string_view date, const std::vector<ChangeLogEntry>& entries) {
  std::error_code ec;
  const bool fresh = !fs::exists(log, ec) || fs::file_size(log, ec) == 0;
  std::string text;
  if (fresh) {
    static const std::string header[] = {Cp("日付"),   Cp("介護保険事業所番号"), Cp("介護サービスの種類"),
                                         Cp("事業所名"), Cp("更新種別"),          Cp("反映"),
                                         Cp("詳細ページURL")};
    text = FormCsvLine(header, std::size(header));
  }
  static const std::string kNew = Cp("新規"), kChanged = Cp("変更");
  for (const ChangeLogEntry& e : entries) {
    const std::string fields[] = {std::string(date), e.number, e.service, e.name, e.updateType,
                                  e.added ? kNew : kChanged, e.detailUrl};
    text += FormCsvLine(fields, std::size(fields));
  }
  std::ofstream out(log, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw RunError("変更の記録「" + PathUtf8(log) + "」に書き込めませんでした。", RunError::Kind::OutputFile);
}

namespace {

// Why a list cannot be kept current; "" when it can.
std::string MasterRefusal(const fs::path& master, const ListRead& read) {
  if (read.problem == ListProblem::Missing)
    return "「" + PathUtf8(master) + "」がありません。\n最新に保つ一覧を、まず全件の取得で作ってください（pelun-cli -o " +
           PathUtf8(master) + " --pref …）。";
  if (read.problem != ListProblem::None) return ListProblemSentence(master, read) + "\n何も変えていません。";
  if (read.table.UpdatedOnly())
    return "「" + PathUtf8(master) +
           "」は更新種別の列がある一覧（--updated-only の取得）です。\n"
           "sync で最新に保てるのは、全件を取得した 33 列の一覧です。何も変えていません。";
  return "";
}

// The list, refused when it is not a list of 33 columns of ours.
ListRead ReadMaster(const fs::path& master) {
  ListRead read = ReadListFile(master);
  if (std::string refusal = MasterRefusal(master, read); !refusal.empty()) throw RunError(refusal);
  return read;
}

// The same check row by row, without holding the list: the prefectures its
// rows name, in code order.
std::vector<std::string> CheckMaster(const fs::path& master) {
  std::set<std::string> codes;
  std::vector<std::string_view> f;
  ListRead read;
  read.problem = StreamListFile(
      master, [&](bool updatedOnly) { read.table = ListTable(updatedOnly); },
      [&](std::string_view line) {
        ScanRowLine(line, f);
        if (std::string code = PrefectureOfUrl(f[kColDetailUrl]); !code.empty() && !PrefectureName(code).empty())
          codes.insert(std::move(code));
      },
      &read.badLine, &read.reason);
  if (std::string refusal = MasterRefusal(master, read); !refusal.empty()) throw RunError(refusal);
  return {codes.begin(), codes.end()};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void RemoveRunFiles(const fs::path& updates) {
  std::error_code ec;
  fs::remove(updates, ec);
  fs::remove(ConditionsFileOf(updates), ec);
  fs::remove(FailedListOf(updates), ec);
  fs::remove(fs::path(updates) += ".part", ec);
}

}  // namespace

SyncSession::SyncSession(fs::path master, std::vector<std::string> prefectures, bool resume, SyncOptions options)
    : master_(std::move(master)) {
  const std::vector<std::string> held = CheckMaster(master_);
  const fs::path updates = UpdatesFileOf(master_);
  JobRequest request;
  request.updatedOnly = true;
  request.output = updates;
  std::sort(prefectures.begin(), prefectures.end());
  prefectures.erase(std::unique(prefectures.begin(), prefectures.end()), prefectures.end());
  // Only what the list holds is kept current: the updates of a prefecture
  // it lacks would make a list of only those businesses.
  std::string lacking;
  for (const std::string& code : prefectures)
    if (!std::binary_search(held.begin(), held.end(), code))
      lacking += (lacking.empty() ? "" : "、") + std::string(PrefectureName(code));
  if (!lacking.empty())
    throw RunError("「" + PathUtf8(master_) + "」には " + lacking +
                   " の行がありません。\nsync は一覧にある都道府県を最新に保ちます。ほかの都道府県は、まず全件を取得してください。");
  request.prefectures = prefectures.empty() ? held : prefectures;

  std::error_code ec;
  const fs::path saved = ConditionsFileOf(updates);
  const bool going = resume && fs::exists(saved, ec);
  if (going) {
    JobRequest before = ConditionsFromJson(ReadText(saved));
    if (!prefectures.empty() && !before.SameConditions(request)) {
      std::string message = "前回の sync と都道府県が違うため、続きを取得できません。\n";
      for (const auto& line : ConditionsDifference(before, request)) message += line + "\n";
      throw RunError(message + "同じ都道府県で実行するか、--resume を付けずに最初から実行してください。");
    }
    before.output = updates;
    request = std::move(before);
  } else {
    RemoveRunFiles(updates);  // a stopped sync's run, which a new sync starts over
  }
  if (request.prefectures.empty())
    throw RunError("「" + PathUtf8(master_) + "」には事業所の行がありません。\n最新に保つ一覧を、まず全件の取得で作ってください。");
  run_ = std::make_unique<RunSession>(std::move(request), going, std::move(options.job), RunRecord::Beside,
                                      options.chosenPauseMs);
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

SyncReport SyncSession::Finish(std::string_view date) {
  SyncReport report;
  report.master = master_;
  report.changeLog = ChangeLogOf(master_);
  report.run = run_->Finish();
  const JobReport& job = report.run.job;
  if (job.outcome != JobOutcome::RowsWritten && job.outcome != JobOutcome::NothingFound) return report;

  const fs::path updates = UpdatesFileOf(master_);
  try {
    ListRead fetched = ReadListFile(updates);
    if (fetched.problem == ListProblem::Missing) fetched = ListRead{ListTable(true), ListProblem::None, 0, {}};
    if (fetched.problem != ListProblem::None || !fetched.table.UpdatedOnly())
      throw RunError(ListProblemSentence(updates, fetched) + "\n「" + PathUtf8(master_) + "」はそのままです。",
                     RunError::Kind::OutputFile);
    const ListRead list = ReadMaster(master_);
    const SyncMerge merge = MergeUpdates(list.table, fetched.table);
    report.counts = merge.counts;
    report.updatesListed = static_cast<long>(fetched.table.Size());
    if (merge.counts.added > 0 || merge.counts.changed > 0) {
      // A workbook's sheet 「集計」 tells of this sync; its table counts the merged rows.
      WorkbookSummary summary = SummaryOfRun(run_->Request(), report.run, started_, std::chrono::system_clock::now());
      summary.note = "sync で更新した一覧です（新規 " + std::to_string(merge.counts.added) + "件、変更 " +
                     std::to_string(merge.counts.changed) +
                     "件）。条件・日時・ページの件数は更新された事業所の取得のものです。";
      WriteListFile(master_, false, merge.rows, &summary);
      report.replaced = true;
    }
    report.log = merge.log;
  } catch (const RunError& e) {
    // The rows fetched stay with their conditions: a resume merges them
    // without fetching them again.
    std::ofstream(ConditionsFileOf(updates), std::ios::binary | std::ios::trunc) << ConditionsToJson(run_->Request());
    throw RunError(std::string(e.what()) + "\n取得した更新は残してあります。pelun-cli sync --resume -o " +
                       PathUtf8(master_) + " で反映をやり直せます。",
                   e.kind());
  }
  report.merged = true;
  for (const auto& area : job.incompleteAreas) report.unreadPrefectures.push_back(area.name);
  if (!report.log.empty()) {
    try {
      AppendChangeLog(ChangeLogOf(master_), date, report.log);
    } catch (const RunError& e) {
      report.changeLogError = e.what();
    }
  }
  // What is still missing stays for a resume; else the run's files go.
  if (report.run.missing.empty()) RemoveRunFiles(updates);
  return report;
}

std::vector<EndReport::Line> SyncReport::CommandLineText() const {
  using Kind = EndReport::Line::Kind;
  std::vector<EndReport::Line> out;
  auto add = [&out](Kind kind, std::string text) { out.push_back({kind, std::move(text)}); };
  const std::string file = "「" + PathUtf8(master) + "」";
  const std::string kept = "\n" + file + "はそのままです。";
  const std::string resume = "pelun-cli sync --resume -o " + PathUtf8(master);
  const JobReport& job = run.job;
  switch (job.outcome) {
    case JobOutcome::OutputFailed:
      add(Kind::Error, "更新一覧の取得ファイル「" + PathUtf8(run.output) + "」に書き込めませんでした。\n" +
                           "フォルダに書き込みの権限があるか、空き容量があるかを確かめてください。" + kept);
      return out;
    case JobOutcome::UnexpectedError:
      add(Kind::Error, "予期しないエラーで取得を終えました: " + job.errorText + kept);
      return out;
    case JobOutcome::SiteUnreachable:
      add(Kind::Error, UnreachableSentence("\n") +
                           (job.failureCause.empty() ? std::string() : "\n" + job.failureCause) + kept);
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
  const std::string numbers = "新規 " + std::to_string(counts.added) + "件、変更 " + std::to_string(counts.changed) +
                              "件、変更なし " + std::to_string(counts.unchanged) + "件";
  if (replaced)
    add(Kind::Info, file + "を更新しました: " + numbers + "。");
  else
    add(Kind::Info, file + "は最新です（" + numbers + "）。");
  if (counts.added + counts.changed > 0 && changeLogError.empty())
    add(Kind::Info, "更新種別は「" + PathUtf8(ChangeLogOf(master)) + "」に追記しました。");
  if (!changeLogError.empty()) add(Kind::Warning, changeLogError);
  if (!unreadPrefectures.empty()) {
    std::string names;
    for (const auto& name : unreadPrefectures) names += (names.empty() ? "" : "、") + name;
    add(Kind::Warning, "更新一覧を読めなかった都道府県: " + names + "（反映していません）");
  }
  if (!job.notUnderstoodUrls.empty())
    add(Kind::Warning, "内容を読み取れなかったページが " + std::to_string(job.notUnderstoodUrls.size()) +
                           "件あります。サイトのページの形式が変わった可能性があります。");
  if (counts.notFetched > 0)
    add(Kind::Warning, "詳細ページを取得できなかった事業所が " + std::to_string(counts.notFetched) +
                           "件あります（反映していません）。");
  if (!run.missing.empty()) add(Kind::Warning, "後で " + resume + " で取り直せます。");
  return out;
}

}  // namespace pelun
