// sync: a roll call of a list's prefectures merged into the list
// (run/sync.h), with the run's progress, the merge's counts, and the
// question before a large closure.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_file.h"
#include "cli/run_watch.h"
#include "run/run_error.h"
#include "run/saved_conditions.h"
#include "run/sync.h"
#include "site/catalog.h"
#include "base/utf8_path.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

// Today's local date, "2026/12/13".
std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16] = "";
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, "%Y/%m/%d", t);
  return text;
}

// A merge is rows written (a gap told or not); a large closure not
// confirmed says so; a run that ended without one says what stopped it, and
// a finished run that merged nothing is an error.
int ExitStatusOf(const SyncReport& report) {
  if (report.merged) return kExitRowsWritten;
  if (!report.closuresRefused.empty()) return kExitClosureRefused;
  const int status = cli::ExitStatusOf(report.run.job.outcome, 0);
  return status == kExitNothingFound ? kExitUsage : status;
}

}  // namespace

int SyncCommand(const Arguments& args) try {
  std::error_code ec;
  const fs::path list = fs::absolute(Utf8Path(args.output), ec);
  const bool quiet = args.quiet;
  auto info = [&](const std::string& line) {
    if (!quiet) Write(stderr, line + "\n");
  };
  const std::vector<std::string> prefectures = ResolvePrefectures(args.prefs);
  SyncOptions options;
  // The pause the user chose, else on --resume the one the run saved.
  int pauseMs = args.pauseMs;
  if (pauseMs <= 0 && args.resume) pauseMs = SavedPauseMsBeside(UpdatesFileOf(list));
  options.job.politeness = Politeness::ForJob(args.retries, std::chrono::milliseconds(pauseMs));
  options.chosenPauseMs = pauseMs;
  options.refetchStale = args.refetchStale;
  // More than a tenth of a prefecture's rows closing: --yes, else the
  // answer on a terminal, else no.
  options.confirmLargeClosures = [&args](const std::vector<LargeClosure>& closures) {
    if (args.yes) return true;
    if (!InputIsTerminal()) return false;
    Write(stderr, LargeClosureText(closures) + "1割より多くが廃止になります。一覧から外して置き換えますか？ [y/N]: ");
    std::fflush(stderr);
    return AnsweredYes();
  };
  SyncSession sync(list, prefectures, args.resume, options);
  CheckOutputFile(list);
  if (sync.Resuming())
    info("「" + PathUtf8(list) + "」の sync の続きを取得します。");
  else if (args.resume)
    info("中断した sync がないため、最初から取得します。");
  // The roll call's areas are prefectures: a list of cities is its one
  // prefecture's, whose cities' listings it reads.
  const JobRequest& request = sync.Request();
  std::string areas;
  for (const auto& name : AreaDisplayNames(request)) areas += (areas.empty() ? "" : "、") + name;
  info("一覧表と更新一覧を照合します: " + areas);
  const std::vector<std::string> names =
      request.CityMode() ? std::vector<std::string>{std::string(PrefectureName(request.cityPrefecture))}
                         : AreaDisplayNames(request);

  ProgressReporter reporter(ReporterMode(quiet), stderr, names);
  WatchRun(
      reporter, [&](JobHost& host) { sync.Start(host); }, [&] { sync.Stop(); });
  sync.Wait();
  reporter.Finish();

  const SyncReport report = sync.Finish(Today());
  for (const EndReport::Line& line : report.CommandLineText()) {
    if (line.kind == EndReport::Line::Kind::Error) PrintError(line.text);
    if (line.kind == EndReport::Line::Kind::Warning) Write(stderr, line.text + "\n");
    if (line.kind == EndReport::Line::Kind::Info) info(line.text);
  }
  return ExitStatusOf(report);
} catch (const RunError& e) {
  throw RefusalOf(e);
}

}  // namespace pelun::cli
