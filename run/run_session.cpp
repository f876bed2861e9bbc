#include "run/run_session.h"

#include <fstream>
#include <system_error>

#include "lists/csv_to_workbook.h"
#include "lists/workbook_writer.h"
#include "run/failed_list.h"
#include "run/list_record.h"
#include "run/saved_conditions.h"
#include "run/workbook_output.h"
#include "base/file_io.h"

namespace pelun {

namespace fs = std::filesystem;

Expected<std::unique_ptr<RunSession>, RunError> RunSession::Open(JobRequest request, bool resume, JobOptions options,
                                                                 RunRecord record, int chosenPauseMs) {
  std::unique_ptr<RunSession> run(new RunSession(std::move(request), std::move(options), record, chosenPauseMs));
  if (resume) {
    if (auto ready = run->PlanResumeOfFile(); !ready) return Unexpected(ready.error());
  }
  run->PrepareJob();
  return run;
}

RunSession::RunSession(JobRequest request, JobOptions options, RunRecord record, int chosenPauseMs)
    : request_(std::move(request)), options_(std::move(options)), record_(record), chosenPauseMs_(chosenPauseMs) {
  rows_ = request_;
  workbook_ = IsWorkbookPath(request_.output);
  if (workbook_) {
    rows_.output = RowsFileOf(request_.output);
    std::error_code ec;
    hadWorkbook_ = fs::exists(request_.output, ec);
  }
}

Expected<void, RunError> RunSession::PlanResumeOfFile() {
  std::error_code ec;
  // A workbook whose rows file is gone goes on from its own rows.
  if (workbook_ && hadWorkbook_ && !fs::exists(rows_.output, ec)) {
    if (auto rebuilt = RowsFileFromWorkbook(request_.output, rows_.output); !rebuilt) return rebuilt;
  }
  auto plan = PlanResume(rows_, request_.output);
  if (!plan) return Unexpected(plan.error());
  plan_ = std::move(*plan);
  return {};
}

void RunSession::PrepareJob() {
  options_.appendToOutput = plan_.resuming;
  options_.skipDetail = [this](const std::string& url) {
    std::string key = BusinessKey(url);
    if (plan_.keep.count(key)) return true;
    attempted_.insert(std::move(key));
    return false;
  };
  // A new file in place: the record beside it is this run's from now on.
  options_.onOutputInPlace = [this] {
    inPlace_ = true;
    if (record_ == RunRecord::None) return;
    std::error_code ec;
    fs::remove(FailedListOf(request_.output), ec);
    // The record of the finished list that was there is not this list's.
    fs::remove(ListRecordOf(request_.output), ec);
    SaveConditions();
  };
}

RunSession::~RunSession() = default;

void RunSession::SaveConditions() const {
  // Beside, then renamed: a run killed meanwhile leaves the old record whole.
  (void)ReplaceFileWith(ConditionsFileOf(request_.output), ConditionsToJson(request_, chosenPauseMs_));
}

void RunSession::Start(JobHost& host) {
  if (job_) return;
  // Saved before the first request, so that even a killed run can go on.
  if (plan_.resuming) SaveConditions();
  started_ = std::chrono::system_clock::now();
  job_ = std::make_unique<Job>(rows_, host, options_);
  job_->Start();
}

void RunSession::Stop() {
  if (job_) job_->Stop();
}

bool RunSession::StopRequested() const { return job_ && job_->StopRequested(); }

void RunSession::Wait() {
  if (job_) job_->Wait();
}

Expected<EndReport, RunError> RunSession::Finish() {
  EndReport end;
  end.job = job_ ? job_->Report() : JobReport{};
  end.output = request_.output;
  end.resumed = plan_.resuming;
  end.rowsInFile = end.job.rowsWritten;
  const auto rowsDone = FinishRows(end);
  if (!rowsDone) return Unexpected(rowsDone.error());
  const bool complete = *rowsDone;
  std::error_code ec;
  if (workbook_) {
    end.rowsFile = rows_.output;
    // No row of this run over an earlier workbook: it stays as it was.
    if (!plan_.resuming && inPlace_ && end.job.rowsWritten == 0 && hadWorkbook_) {
      end.oldFileKept = true;
      fs::remove(rows_.output, ec);
      fs::remove(ConditionsFileOf(request_.output), ec);
      return end;
    }
    if (plan_.resuming || inPlace_) WriteWorkbook(end);
  }
  // A run without a record cannot be resumed: a workbook's rows go once
  // the workbook holds them.
  if (record_ == RunRecord::None && workbook_ && end.workbookError.empty()) fs::remove(rows_.output, ec);
  // Nothing left to resume: the record (and a workbook's rows) go.
  if (complete && end.workbookError.empty()) {
    fs::remove(ConditionsFileOf(request_.output), ec);
    // A finished list: what it was collected with, for a later sync. A list
    // whose record cannot be written is synced as whole prefectures.
    if (!request_.updatedOnly && !WriteListRecord(request_.output, RecordOfRun(request_, started_)))
      fs::remove(ListRecordOf(request_.output), ec);
    if (workbook_) fs::remove(rows_.output, ec);
  }
  return end;
}

void RunSession::WriteWorkbook(EndReport& end) const {
  const WorkbookSummary summary = SummaryOfRun(request_, end, started_, std::chrono::system_clock::now());
  const auto written = WriteWorkbookFromCsv(rows_.output, request_.output, summary);
  if (!written)
    end.workbookError = ListErrorSentence(written.error(), ListUse::Converted);
  else
    end.rowsInFile = *written;
}

Expected<bool, RunError> RunSession::FinishRows(EndReport& end) {
  // The file itself failed, or the run: nothing more to put in order.
  const JobOutcome outcome = end.job.outcome;
  if (outcome == JobOutcome::OutputFailed || outcome == JobOutcome::UnexpectedError) return false;
  // No row, and the file of an earlier run stays: so does its record.
  end.oldFileKept = !plan_.resuming && !inPlace_;
  if (end.oldFileKept) return false;

  // Rows fetched again now stand after the rows they replace: put them in
  // their places, and list the pages still missing.
  std::set<std::string> listed;
  auto addMissing = [&](const std::string& url) {
    if (listed.insert(url).second) end.missing.push_back(url);
  };
  for (const auto& url : plan_.previousFailed)
    if (!attempted_.count(BusinessKey(url))) addMissing(url);
  for (const auto& url : end.job.failedUrls) addMissing(url);
  for (const auto& url : end.job.notUnderstoodUrls) addMissing(url);
  for (const auto& area : end.job.incompleteAreas) addMissing(area.url);
  if (plan_.resuming) {
    const auto read = ReadExistingOutput(rows_.output, request_.updatedOnly);
    if (!read) return Unexpected(read.error());
    const ExistingOutput& after = *read;
    const std::vector<std::string> merged = MergeRows(after.rows);
    if (merged.size() != after.rows.size()) {
      if (auto rewritten = RewriteOutput(rows_.output, request_.updatedOnly, merged); !rewritten)
        return Unexpected(rewritten.error());
    }
    end.rowsInFile = static_cast<long>(merged.size());
    std::set<std::string> goodNow;
    for (const auto& r : after.rows)
      if (!r.defaults) goodNow.insert(BusinessKey(r.url));
    for (const auto& r : after.rows)
      if (r.defaults && !goodNow.count(BusinessKey(r.url))) addMissing(r.url);
  }
  if (record_ == RunRecord::None) return false;
  WriteFailedList(request_.output, end.missing);
  const bool finished = outcome == JobOutcome::RowsWritten || outcome == JobOutcome::NothingFound;
  return finished && end.missing.empty();
}

}  // namespace pelun
