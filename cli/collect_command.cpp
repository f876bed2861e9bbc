// The collecting command: resolves the names, starts the run, shows its
// progress and maps its end to an exit status. The run itself, with its
// record beside the file, is run/run_session.h's.
#include <cstdio>
#include <optional>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/run_watch.h"
#include "run/run_error.h"
#include "run/run_session.h"
#include "run/saved_conditions.h"
#include "site/catalog.h"
#include "base/text.h"
#include "base/file_io.h"
#include "base/utf8_path.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

bool GivesConditions(const Arguments& a) {
  return !a.prefs.empty() || !a.cities.empty() || a.service || a.keyword || a.andSearch || !a.corps.empty() ||
         a.updatedOnly;
}

// The pause the user chose (milliseconds, 0: the usual one): on the command
// line, else on --resume the one saved beside the file.
int ChosenPauseMs(const Arguments& args, const fs::path& output) {
  if (args.pauseMs > 0 || !args.resume) return args.pauseMs;
  return SavedPauseMsBeside(output);
}

// The request: from the command line, or on --resume from the conditions
// saved beside the file (which the command line must not contradict).
JobRequest RequestFor(const Arguments& args, const fs::path& output) {
  std::unique_ptr<AreaDb> db;
  if (!args.resume) return ResolveRequest(args, ListerOver(db), CityCodesOver(db));
  std::optional<JobRequest> given;
  if (GivesConditions(args)) given = ResolveRequest(args, ListerOver(db), CityCodesOver(db));
  auto saved = ConditionsToResume(output, given ? &*given : nullptr, CityCodesOver(db));
  if (!saved) {
    if (saved.error().unreadable) throw RefusalOf(*saved.error().unreadable);
    std::string message = "前回と条件が違うため、続きを取得できません。\n";
    for (const auto& line : saved.error().differences) message += line + "\n";
    message += "同じ条件で実行するか、--resume を付けずに最初から取得してください。";
    throw CliError(message);
  }
  if (given) return *given;
  if (!*saved)
    throw CliError("前回の条件が見つかりません（「" + PathUtf8(ConditionsFileOf(output)) +
                   "」がありません）。\n--pref などの条件も指定してください。");
  CheckConditions(**saved);
  return std::move(**saved);
}

// The exit status of each way a run ends. A run that wrote nothing new
// still ends as "rows written" when the file holds rows of earlier runs.

}  // namespace

int CollectCommand(const Arguments& args) {
  std::error_code ec;
  const fs::path output = fs::absolute(Utf8Path(args.output), ec);
  const JobRequest request = RequestFor(args, output);
  const bool quiet = args.quiet;
  auto info = [&](const std::string& line) {
    if (!quiet) Write(stderr, line + "\n");
  };

  const int pauseMs = ChosenPauseMs(args, output);
  JobOptions options;
  options.politeness = Politeness::ForJob(args.retries, std::chrono::milliseconds(pauseMs));
  auto opened = RunSession::Open(request, args.resume, options, RunRecord::Beside, pauseMs);
  if (!opened) throw RefusalOf(opened.error());
  RunSession& run = **opened;
  if (run.Resuming()) {
    info("「" + PathUtf8(output) + "」の続きを取得します（取得済み " + std::to_string(run.KeptBusinesses()) + "件）。");
  } else {
    if (args.resume) info("「" + PathUtf8(output) + "」がないため、最初から取得します。");
    CheckOutputFile(output);
  }

  ProgressReporter reporter(ReporterMode(quiet), stderr, AreaDisplayNames(request));
  WatchRun(
      reporter, [&](JobHost& host) { run.Start(host); }, [&] { run.Stop(); });
  run.Wait();
  reporter.Finish();

  const auto finished = run.Finish();
  if (!finished) throw RefusalOf(finished.error());
  const EndReport& end = *finished;
  for (const EndReport::Line& line : end.CommandLineText(reporter.Elapsed())) {
    if (line.kind == EndReport::Line::Kind::Error) PrintError(line.text);
    if (line.kind == EndReport::Line::Kind::Warning) Write(stderr, line.text + "\n");
    if (line.kind == EndReport::Line::Kind::Info) info(line.text);
  }
  if (!end.workbookError.empty()) return kExitOutputFile;
  return ExitStatusOf(end.job.outcome, end.rowsInFile);
}

}  // namespace pelun::cli
