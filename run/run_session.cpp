#include "run/run_session.h"

#include <fstream>
#include <system_error>

#include "run/failed_list.h"
#include "run/saved_conditions.h"

namespace pelun {

namespace fs = std::filesystem;

RunSession::RunSession(JobRequest request, bool resume, JobOptions options, RunRecord record)
    : request_(std::move(request)), options_(std::move(options)), record_(record) {
  if (resume) plan_ = PlanResume(request_);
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
    SaveConditions();
  };
}

RunSession::~RunSession() = default;

void RunSession::SaveConditions() const {
  std::ofstream out(ConditionsFileOf(request_.output), std::ios::binary | std::ios::trunc);
  out << ConditionsToJson(request_);
}

void RunSession::Start(JobHost& host) {
  if (job_) return;
  // Saved before the first request, so that even a killed run can go on.
  if (plan_.resuming) SaveConditions();
  job_ = std::make_unique<Job>(request_, host, options_);
  job_->Start();
}

void RunSession::Stop() {
  if (job_) job_->Stop();
}

bool RunSession::StopRequested() const { return job_ && job_->StopRequested(); }

void RunSession::Wait() {
  if (job_) job_->Wait();
}

EndReport RunSession::Finish() {
  EndReport end;
  end.job = job_ ? job_->Report() : JobReport{};
  end.output = request_.output;
  end.resumed = plan_.resuming;
  end.rowsInFile = end.job.rowsWritten;
  // The file itself failed, or the run: nothing more to put in order.
  const JobOutcome outcome = end.job.outcome;
  if (outcome == JobOutcome::OutputFailed || outcome == JobOutcome::UnexpectedError) return end;
  // No row, and the file of an earlier run stays: so does its record.
  end.oldFileKept = !plan_.resuming && !inPlace_;
  if (end.oldFileKept) return end;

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
    const ExistingOutput after = ReadExistingOutput(request_.output, request_.updatedOnly);
    const std::vector<std::string> merged = MergeRows(after.rows);
    if (merged.size() != after.rows.size()) RewriteOutput(request_.output, request_.updatedOnly, merged);
    end.rowsInFile = static_cast<long>(merged.size());
    std::set<std::string> goodNow;
    for (const auto& r : after.rows)
      if (!r.defaults) goodNow.insert(BusinessKey(r.url));
    for (const auto& r : after.rows)
      if (r.defaults && !goodNow.count(BusinessKey(r.url))) addMissing(r.url);
  }
  if (record_ == RunRecord::None) return end;
  WriteFailedList(request_.output, end.missing);
  std::error_code ec;
  const bool finished = outcome == JobOutcome::RowsWritten || outcome == JobOutcome::NothingFound;
  if (finished && end.missing.empty()) fs::remove(ConditionsFileOf(request_.output), ec);  // nothing left to resume
  return end;
}

}  // namespace pelun
