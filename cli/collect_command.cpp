// The collecting command: a job over the conditions, with --resume.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/resume.h"
#include "cli/saved_conditions.h"
#include "cli/stop.h"
#include "engine/job.h"
#include "web/catalog.h"
#include "web/text.h"
#include "web/utf8_path.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

class CliHost : public JobHost {
 public:
  explicit CliHost(ProgressReporter& reporter) : reporter_(reporter) {}

  void OnAreaCount(int) override {}
  void OnAreaStarted() override { reporter_.StepProgress(); }
  void OnStatus(const std::string& areaName, int done, int total) override {
    reporter_.ShowStatus(areaName, done, total);
  }
  void OnEnded(const JobReport&) override { StopSignals::Wake(kWakeJobEnded); }

 private:
  ProgressReporter& reporter_;
};

std::vector<std::string> AreaDisplayNames(const JobRequest& r) {
  std::vector<std::string> names;
  if (r.CityMode()) {
    const std::string pref(PrefectureName(r.cityPrefecture));
    for (const City& city : r.cities) names.push_back(pref + TrimText(city.name));
  } else {
    for (const std::string& code : r.prefectures) names.emplace_back(PrefectureName(code));
  }
  return names;
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool GivesConditions(const Arguments& a) {
  return !a.prefs.empty() || !a.cities.empty() || a.service || a.keyword || a.andSearch || !a.corps.empty() ||
         a.updatedOnly;
}

// What a resumed run starts from.
struct ResumePlan {
  bool resuming = false;           // rows are appended to the existing file
  std::set<std::string> keep;      // BusinessKey of the businesses whose rows stay as they are
  std::vector<std::string> previousFailed;
  long keptRows = 0;
};

// Reads the existing file (refusing a foreign one), drops a cut-off last
// line, puts rows fetched again in the places of the rows they replace.
ResumePlan PlanResume(const JobRequest& c) {
  ResumePlan plan;
  const fs::path& file = c.output;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return plan;
  plan.resuming = true;
  const ExistingOutput existing = ReadExistingOutput(file, c.updatedOnly);
  const std::vector<std::string> merged = MergeRows(existing.rows);
  if (existing.cutOff || merged.size() != existing.rows.size()) RewriteOutput(file, c.updatedOnly, merged);
  // Listing pages that did not arrive are not kept: the areas are walked
  // again anyway, and what is still missing is listed anew.
  for (auto& url : ReadFailedList(file))
    if (url.find("action_kouhyou_detail_") != std::string::npos) plan.previousFailed.push_back(std::move(url));
  std::set<std::string> failed;
  for (const auto& url : plan.previousFailed) failed.insert(BusinessKey(url));
  // A business whose rows are all rows of defaults is fetched again, whether
  // the failed list names it or not (a run killed before writing the list).
  std::map<std::string, bool> defaultsByKey;  // of the rows kept by the merge
  for (const auto& r : existing.rows) {
    auto [it, fresh] = defaultsByKey.try_emplace(BusinessKey(r.url), r.defaults);
    if (!fresh && !r.defaults) it->second = false;
  }
  for (const auto& [key, defaults] : defaultsByKey)
    if (!defaults && !failed.count(key)) plan.keep.insert(key);
  plan.keptRows = static_cast<long>(merged.size());
  return plan;
}

// The exit status of each way a run ends. A run that wrote nothing new
// still ends as "rows written" when the file holds rows of earlier runs.
int ExitStatusOf(JobOutcome outcome, long rowsInFile) {
  switch (outcome) {
    case JobOutcome::RowsWritten:
    case JobOutcome::NothingFound:
      return rowsInFile > 0 ? kExitRowsWritten : kExitNothingFound;
    case JobOutcome::OutputFailed:
      return kExitOutputFile;
    case JobOutcome::SiteUnreachable:
      return kExitSiteUnreachable;
    case JobOutcome::Stopped:
      return kExitInterrupted;
    case JobOutcome::UnexpectedError:
      return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace

int CollectCommand(const Arguments& given) {
  Arguments args = given;
  std::unique_ptr<AreaDb> db;
  std::error_code ec;
  const fs::path output = fs::absolute(Utf8Path(args.output), ec);
  const fs::path savedFile = ConditionsFileOf(output);

  // --resume -o FILE alone: the conditions saved beside the file.
  std::optional<JobRequest> saved;
  if (args.resume && fs::exists(savedFile, ec)) {
    saved = ConditionsFromJson(ReadFileText(savedFile));
    FillCityCodes(*saved, CityCodesOver(db));
  }
  JobRequest request;
  if (args.resume && !GivesConditions(args)) {
    if (!saved)
      throw CliError("前回の条件が見つかりません（「" + PathUtf8(savedFile) +
                     "」がありません）。\n--pref などの条件も指定してください。");
    request = *saved;
    CheckConditions(request);
    request.output = output;
  } else {
    request = ResolveRequest(args, ListerOver(db), CityCodesOver(db));
  }
  if (args.resume && saved) {
    const std::vector<std::string> differences = ConditionsDifference(*saved, request);
    if (!differences.empty()) {
      std::string message = "前回と条件が違うため、続きを取得できません。\n";
      for (const auto& line : differences) message += line + "\n";
      message += "同じ条件で実行するか、--resume を付けずに最初から取得してください。";
      throw CliError(message);
    }
  }

  const bool quiet = args.quiet;
  auto info = [&](const std::string& line) {
    if (!quiet) Write(stderr, line + "\n");
  };

  ResumePlan plan;
  if (args.resume) plan = PlanResume(request);
  if (!plan.resuming) {
    if (args.resume) info("「" + PathUtf8(output) + "」がないため、最初から取得します。");
    PrepareOutputFile(request.output);
    fs::remove(FailedListOf(output), ec);
  } else {
    info("「" + PathUtf8(output) + "」の続きを取得します（取得済み " + std::to_string(plan.keep.size()) + "件）。");
  }
  // Saved before the first request, so that even a killed run can go on.
  WriteFileText(savedFile, ConditionsToJson(request));

  const auto mode = quiet ? ProgressReporter::Mode::Quiet
                          : (IsTerminal(stderr) ? ProgressReporter::Mode::Terminal : ProgressReporter::Mode::Plain);
  ProgressReporter reporter(mode, stderr, AreaDisplayNames(request));

  JobOptions options;
  options.politeness = Politeness::ForJob(args.retries);
  options.appendToOutput = plan.resuming;
  std::set<std::string> attempted;
  options.skipDetail = [&](const std::string& url) {
    std::string key = BusinessKey(url);
    if (plan.keep.count(key)) return true;
    attempted.insert(std::move(key));
    return false;
  };

  StopSignals signals;
  CliHost host(reporter);
  bool ended = false, stopAsked = false;
  Job job(request, host, options);
  job.Start();
  const auto tick = mode == ProgressReporter::Mode::Terminal ? std::chrono::milliseconds(500)
                                                             : std::chrono::milliseconds(2000);
  while (!ended) {
    const std::string woke = StopSignals::Wait(tick);
    if (g_stopRequested.load() && !stopAsked) {
      stopAsked = true;
      job.Stop();
      reporter.Note("中断します。書き込み済みの行はファイルに残ります…");
    }
    if (woke.find(kWakeJobEnded) != std::string::npos) ended = true;
    reporter.Tick();
  }
  job.Wait();
  reporter.Finish();

  const JobReport& stats = job.Report();
  const std::string file = PathUtf8(output);
  // The file itself failed, or the run: nothing more to put in order.
  if (stats.outcome == JobOutcome::OutputFailed) {
    PrintError("出力ファイル「" + file + "」に書き込めませんでした。\n" +
               "フォルダがあるか、書き込みの権限があるか、空き容量があるかを確かめてください。");
    return ExitStatusOf(stats.outcome, 0);
  }
  if (stats.outcome == JobOutcome::UnexpectedError) {
    PrintError("予期しないエラーで取得を終えました: " + stats.errorText + "\n書き込み済みの " +
               std::to_string(stats.rowsWritten) + "件はファイル「" + file + "」に残っています。");
    return ExitStatusOf(stats.outcome, 0);
  }

  // Rows fetched again now stand after the rows they replace: put them in
  // their places, and list the pages still missing.
  long rowsInFile = stats.rowsWritten;
  std::vector<std::string> failed;
  std::set<std::string> listed;
  auto addFailed = [&](const std::string& url) {
    if (listed.insert(url).second) failed.push_back(url);
  };
  for (const auto& url : plan.previousFailed)
    if (!attempted.count(BusinessKey(url))) addFailed(url);
  for (const auto& url : stats.failedUrls) addFailed(url);
  for (const auto& url : stats.notUnderstoodUrls) addFailed(url);
  for (const auto& area : stats.incompleteAreas) addFailed(area.url);
  if (plan.resuming) {
    const ExistingOutput after = ReadExistingOutput(request.output, request.updatedOnly);
    const std::vector<std::string> merged = MergeRows(after.rows);
    if (merged.size() != after.rows.size()) RewriteOutput(request.output, request.updatedOnly, merged);
    rowsInFile = static_cast<long>(merged.size());
    std::set<std::string> goodNow;
    for (const auto& r : after.rows)
      if (!r.defaults) goodNow.insert(BusinessKey(r.url));
    for (const auto& r : after.rows)
      if (r.defaults && !goodNow.count(BusinessKey(r.url))) addFailed(r.url);
  }
  WriteFailedList(output, failed);

  const long missing = static_cast<long>(failed.size());
  const long missingDetails = static_cast<long>(std::count_if(failed.begin(), failed.end(), [](const std::string& url) {
    return url.find("action_kouhyou_detail_") != std::string::npos;
  }));
  auto reportMissing = [&] {
    if (!stats.notUnderstoodUrls.empty())
      Print(stderr,
            "内容を読み取れなかったページが %zu件あります。サイトのページの形式が変わった可能性があります。\n",
            stats.notUnderstoodUrls.size());
    if (!stats.incompleteAreas.empty()) {
      std::string names;
      for (const auto& area : stats.incompleteAreas) names += (names.empty() ? "" : "、") + area.name;
      Print(stderr, "一覧を最後まで取得できなかった地域があります: %s\n", names.c_str());
    }
    if (missing == 0) return;
    if (missingDetails > 0)
      Print(stderr, "詳細ページを取得できなかった事業所が %ld件あります（既定値だけの行です）。\n", missingDetails);
    Print(stderr, "URL の一覧: %s\n後で pelun-cli --resume -o %s で取り直せます。\n",
          PathUtf8(FailedListOf(output)).c_str(), file.c_str());
  };

  switch (stats.outcome) {
    case JobOutcome::Stopped:
      info("中断しました。ファイル「" + file + "」は " + std::to_string(rowsInFile) + "件です（今回 " +
           std::to_string(stats.rowsWritten) + "件）。\n続きは pelun-cli --resume -o " + file + " で取得できます。");
      break;
    case JobOutcome::SiteUnreachable:
      PrintError("サイトへのアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。");
      break;
    default:  // rows written or nothing found, counting the rows of earlier runs
      if (missing == 0) fs::remove(savedFile, ec);  // nothing left to resume
      if (rowsInFile > 0) {
        std::string done = "情報の取得処理が完了しました。ファイル「" + file + "」に " + std::to_string(rowsInFile) + "件";
        if (plan.resuming)
          done += "（今回取得 " + std::to_string(stats.rowsWritten) + "件、前回までの行 " +
                  std::to_string(rowsInFile - stats.rowsWritten) + "件）";
        info(done + "を書き込みました（経過 " + FormatDuration(reporter.Elapsed()) + "）。");
        if (stats.retriedRequests > 0)
          info("応答のなかった要求を " + std::to_string(stats.retriedRequests) + "回取り直しました。");
      } else {
        info("該当する事業所情報は見つかりませんでした。");
      }
      reportMissing();
      break;
  }
  return ExitStatusOf(stats.outcome, rowsInFile);
}

}  // namespace pelun::cli
