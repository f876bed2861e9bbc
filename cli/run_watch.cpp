/*
 * Connects a running job to the progress display and to the stop signal. CliHost passes the job's
 * calls on to a ProgressReporter and wakes the main thread through StopSignals when the job ends.
 * WatchRun keeps the main thread waiting on those wake-ups, forwards the first stop request, and
 * redraws the progress at each wake-up or tick.
 */
#include "cli/run_watch.h"

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/stop.h"
#include "run/end_report.h"
#include "site/catalog.h"
#include "base/text.h"

namespace pelun::cli {

// Called from the job's side; the wake byte ends WatchRun's wait.
void CliHost::OnEnded(const JobReport&) { StopSignals::Wake(kWakeJobEnded); }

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

ProgressReporter::Mode ReporterMode(bool quiet) {
  return quiet ? ProgressReporter::Mode::Quiet
               : (IsTerminal(stderr) ? ProgressReporter::Mode::Terminal : ProgressReporter::Mode::Plain);
}

void WatchRun(ProgressReporter& reporter, const std::function<void(JobHost&)>& start,
              const std::function<void()>& stop) {
  StopSignals signals;
  CliHost host(reporter);
  start(host);
  // The terminal line is redrawn more often than plain output.
  const auto tick = reporter.mode() == ProgressReporter::Mode::Terminal ? std::chrono::milliseconds(500)
                                                                        : std::chrono::milliseconds(2000);
  for (bool ended = false, stopAsked = false; !ended;) {
    const std::string woke = StopSignals::Wait(tick);
    // stopAsked makes sure stop is called only once, even if Ctrl-C is pressed again.
    if (g_stopRequested.load() && !stopAsked) {
      stopAsked = true;
      stop();
      reporter.Note(std::string(kStoppingSentence));
    }
    // One wake-up may carry both a signal byte and the job-ended byte, so the stop check runs
    // first.
    ended = woke.find(kWakeJobEnded) != std::string::npos;
    reporter.Tick();
  }
}

int ExitStatusOf(JobOutcome outcome, long rowsInFile) {
  switch (outcome) {
    case JobOutcome::RowsWritten:
    case JobOutcome::NothingFound:
      // The rows in the file decide, so a resumed run that finds nothing new but already has rows
      // exits as rows written.
      return rowsInFile > 0 ? kExitRowsWritten : kExitNothingFound;
    case JobOutcome::OutputFailed:
      return kExitOutputFile;
    case JobOutcome::SiteUnreachable:
      return kExitSiteUnreachable;
    case JobOutcome::SiteRefused:
      return kExitSiteRefused;
    case JobOutcome::Stopped:
      return kExitInterrupted;
    case JobOutcome::UnexpectedError:
      return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace pelun::cli
