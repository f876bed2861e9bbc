// One run of a job with its record beside the output file: the conditions
// saved for a later resume (FILE.pelun.json), the rows of an earlier run
// kept and put in order (--resume), and the pages still missing
// (FILE.failed.txt). Both front ends start their runs here; the window's
// runs keep no record beside the file (RunRecord::None).
//
// A workbook (FILE.xlsx, run/workbook_output.h) keeps its rows in a CSV
// beside it (FILE.xlsx.rows.csv) while runs go on; the workbook is written
// from them at Finish() whenever the run has rows to show (it ended, was
// stopped or failed), beside the old one and renamed over it. The rows file
// goes with the record once nothing is left to resume.
//
//   auto run = RunSession::Open(request, resume);  // reads an existing file on resume
//   (*run)->Start(host);                           // the job on its own thread
//   ... host.OnEnded ... (*run)->Wait();
//   auto end = (*run)->Finish();                   // the record put in order
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "engine/job.h"
#include "run/end_report.h"
#include "run/resume.h"
#include "run/run_error.h"
#include "base/expected.h"

namespace pelun {

// Whether a run keeps its record beside the file (the saved conditions and
// the failed list, for a later resume).
enum class RunRecord { Beside, None };

// How many times a run tries a request again that got no answer, a body
// cut off or a 5xx, unless told otherwise (pelun-cli's --retries, the
// window's runs).
inline constexpr int kDefaultRetries = 2;

class RunSession {
 public:
  // `request.output` is the file. With `resume`, an existing file is read
  // and put in order first (refused when it is not ours, leaving it alone);
  // without, an existing file stays until the run's first row.
  // `chosenPauseMs` (> 0): the pause the user chose, kept with the
  // conditions for a later resume.
  static Expected<std::unique_ptr<RunSession>, RunError> Open(JobRequest request, bool resume, JobOptions options = {},
                                                              RunRecord record = RunRecord::Beside,
                                                              int chosenPauseMs = 0);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  const JobRequest& Request() const { return request_; }
  // The output is a workbook, written from the rows file at Finish().
  bool WritesWorkbook() const { return workbook_; }
  // Rows are appended to the existing file.
  bool Resuming() const { return plan_.resuming; }
  // Businesses whose rows the file keeps as they are.
  std::size_t KeptBusinesses() const { return plan_.keep.size(); }

  // Starts the job, whose calls go to `host`. The conditions are saved
  // beside the file at once on a resume, else when the new file is in place
  // (an old file kept keeps its own record).
  void Start(JobHost& host);
  void Stop();
  bool StopRequested() const;
  // Waits for the job's thread (not from inside a host call).
  void Wait();

  // Once the job has ended (after Wait): rows fetched again put in their
  // places, the pages still missing listed, the workbook written, the saved
  // conditions dropped when nothing is left to resume. The error, when the
  // file cannot be read back or rewritten; a workbook that cannot be written
  // is told in the report (EndReport::workbookError), its rows kept.
  Expected<EndReport, RunError> Finish();

 private:
  RunSession(JobRequest request, JobOptions options, RunRecord record, int chosenPauseMs);
  // The existing file read and put in order for a resume.
  Expected<void, RunError> PlanResumeOfFile();
  // The job's options that follow the plan and keep the record.
  void PrepareJob();
  void SaveConditions() const;
  // The rows file put in order; true when nothing is left to resume.
  Expected<bool, RunError> FinishRows(EndReport& end);
  void WriteWorkbook(EndReport& end) const;

  JobRequest request_;  // the output the user named
  JobRequest rows_;     // the job's: the same, or the workbook's rows file
  bool workbook_ = false;
  bool hadWorkbook_ = false;  // a workbook was at the path before the run
  std::chrono::system_clock::time_point started_{};
  JobOptions options_;
  RunRecord record_;
  int chosenPauseMs_ = 0;
  ResumePlan plan_;
  std::set<std::string> attempted_;  // job's thread until it has ended
  bool inPlace_ = false;             // likewise: the new file is at the output path
  std::unique_ptr<Job> job_;
};

}  // namespace pelun
