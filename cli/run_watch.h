// What the commands that run a job share: the progress on stderr while it
// runs, and Ctrl-C as its stop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "engine/job.h"

namespace pelun::cli {

// The job's calls shown by a ProgressReporter.
class CliHost : public JobHost {
 public:
  explicit CliHost(ProgressReporter& reporter) : reporter_(reporter) {}
  void OnAreaCount(int) override {}
  void OnAreaStarted() override { reporter_.StepProgress(); }
  void OnStatus(const std::string& areaName, int done, int total) override {
    reporter_.ShowStatus(areaName, done, total);
  }
  void OnEnded(const JobReport&) override;

 private:
  ProgressReporter& reporter_;
};

// The display names (UTF-8) of a request's areas, in order.
std::vector<std::string> AreaDisplayNames(const JobRequest& request);

// The reporter's mode for stderr.
ProgressReporter::Mode ReporterMode(bool quiet);

// The exit status of a run that ended so, with `rowsInFile` rows in its
// file: rows written or nothing found, or the status of what stopped it.
int ExitStatusOf(JobOutcome outcome, long rowsInFile);

// Starts a run with `start(host)` and waits for its end, drawing the
// progress; Ctrl-C calls `stop` once. Returns when the job has ended (the
// caller then waits for its thread).
void WatchRun(ProgressReporter& reporter, const std::function<void(JobHost&)>& start,
              const std::function<void()>& stop);

}  // namespace pelun::cli
