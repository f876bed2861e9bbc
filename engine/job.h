// The acquisition job: turns one set of search conditions into one CSV file,
// on its own thread.
//
// Everything the job asks of its front end (progress, status line, the city
// code lookup, the end of the job) goes through JobHost. The window's host
// runs each call on the window's thread and waits for it; the command line's
// runs them in place. The engine never sees the front end's toolkit.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/csv.h"
#include "engine/page.h"

namespace pelun {

struct FetchResult;

// One checked entry of the area list.
struct AreaEntry {
  int position = 0;  // 0-based place in the area list
  std::string text;  // the entry as listed (code page 932)
};

// What a job runs with, filled once when it starts. Texts are code page 932.
struct SearchConditions {
  int AreaIndex = 0;              // 0: prefectures; 1..47: the cities of that prefecture
  std::string PrefName;           // the prefecture's name when AreaIndex > 0
  std::vector<AreaEntry> Areas;   // checked areas, in list order
  int ServiceIndex = 0;           // 0: none; 1..32: a service type
  std::string Keyword;            // as typed; empty: none
  bool KeywordOr = true;          // true: OR; false: AND
  std::vector<int> CompanyTypes;  // checked positions 0..12, in list order
  bool UpdatedOnly = false;
  std::filesystem::path OutputPath;
};

// The job's result as the front end receives it at the end (and JobResult()
// afterwards). An output failure wins over everything else; "unreachable"
// is reported only when requests were made and none got any answer.
inline constexpr int kJobNoRows = 0;           // nothing written
inline constexpr int kJobRowsWritten = 1;      // at least one row written
inline constexpr int kJobOutputFailed = 3;     // the output file could not be created or written, or is gone
inline constexpr int kJobSiteUnreachable = 9;  // no request of the job got any HTTP response

// Counts a front end may show or report. Read them inside host calls or after
// the job has ended.
struct JobStats {
  long rowsWritten = 0;
  // Rows written for detail pages that did not arrive whole: no answer, a
  // status other than 2xx (such a page is still scanned), or a body cut off.
  // A page the stop request kept from being fetched is not counted.
  long defaultRows = 0;
  std::vector<std::string> failedUrls;  // their detail page URLs, in row order
  bool anyResponse = false;             // any request got an HTTP response
  long retriedRequests = 0;             // requests tried again (JobOptions::retries)
  bool unexpectedError = false;         // the job was ended by an unexpected error (exception)
};

class JobHost {
 public:
  virtual ~JobHost() = default;
  // The progress range: the number of areas.
  virtual void InitProgress(int areaCount) = 0;
  // One area begins.
  virtual void StepProgress() = 0;
  // "[" area "] 事業所情報 取得中 " done "件/" total "件" (areaName is code page 932).
  virtual void ShowStatus(const std::string& areaName, int done, int total) = 0;
  // The CityID of `cityName` (code page 932) in prefecture `areaIndex`, or ""
  // when it is not found or the store fails.
  virtual std::string LookupCityID(int areaIndex, const std::string& cityName) = 0;
  // The job's work is over (Running() is already false); `jobResult` is one of
  // the kJob* values. Called once, on the job's thread; the job ends when it
  // returns.
  virtual void EndJob(int jobResult) = 0;
};

struct JobOptions {
  std::chrono::milliseconds pause{300};  // after every request
  std::filesystem::path tempFile;        // empty: db/tmp.dat beside the executable
  int listingPageSize = 50;              // p_count of the result listing

  // For long unattended runs (the command line); all off by default.
  // A request that got no answer, an incomplete body or a 5xx is tried again
  // up to `retries` times, after the usual pause and then a wait of
  // retryWait, 2 x retryWait, 4 x retryWait ... (at most retryWaitMax).
  int retries = 0;
  std::chrono::milliseconds retryWait{2000};
  std::chrono::milliseconds retryWaitMax{60000};
  // Rows are appended to an existing output file, without a header.
  bool appendToOutput = false;
  // Asked with each business's detail page URL before its page is fetched;
  // true: the business is counted but neither fetched nor written.
  std::function<bool(const std::string& detailUrl)> skipDetail;
};

// Life of a job:
// - Start() runs the job on a thread of its own; Running() is true from then
//   until the job's work and clean-up are over (CSV closed, temporary file
//   removed). Then EndJob runs on the job's thread, once, with the result.
// - Terminate() may be called from any thread at any time; the job stops at
//   its next check (a transfer in progress ends within about a second) and
//   ends the usual way.
// - The object may be destroyed from any thread once EndJob has been called:
//   after EndJob returns, the job's thread touches neither the object nor the
//   host again and just runs out. So a window may delete it in the handler
//   that EndJob waits for, or later. Destroying it before EndJob has been
//   called asks the job to stop and waits for it, EndJob included: never do
//   that from a thread that EndJob waits for (the window's thread, when its
//   host runs EndJob there). Wait() likewise.
class TMyThread {
 public:
  TMyThread(SearchConditions conditions, JobHost& host, JobOptions options = {});
  // Joins the thread if it still runs (asking it to stop first).
  ~TMyThread();
  TMyThread(const TMyThread&) = delete;
  TMyThread& operator=(const TMyThread&) = delete;

  void Start();
  // The stop request: the job stops at its next check and ends as usual.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // True from Start() until the job's work and clean-up are over.
  bool Running() const { return running_.load(); }
  int JobResult() const { return jobResult_.load(); }
  // Waits until the thread has returned (not from inside a host call).
  void Wait();
  const JobStats& Stats() const { return stats_; }
  const SearchConditions& Conditions() const { return conditions_; }

  // The job's steps; public so that tests can drive them one by one.
  void RunJob();
  std::string MakeSearchBody(int areaPosition);
  void SearchList(const std::string& body, const std::string& prefCode);
  void LatestList(const std::string& prefCode);
  void DetailToCsv(const std::string& path, const std::string& updateType);

 private:
  void ThreadBody();
  bool Stopping() const;  // stop request, or the output file failed
  void Pause();
  FetchResult Get(const std::string& url);
  FetchResult Post(const std::string& body, const std::string& path);
  FetchResult Request(const std::function<FetchResult()>& send);

  SearchConditions conditions_;
  JobHost& host_;
  JobOptions options_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> jobResult_{kJobNoRows};
  CsvFile csv_;
  PageText page_;  // the page last read from the temporary file
  JobStats stats_;
  int doneCount_ = 0;
  int totalCount_ = 0;
  std::string currentAreaName_;
  bool started_ = false;
  std::atomic<bool> endJobStarted_{false};
  bool outputFailed_ = false;  // the CSV file could not be created or written
  long requestsMade_ = 0;
};

// The site's service code of a position of the service list ("110" for 1),
// "" for 0 and for anything outside 1..32.
std::string ServiceCode(int position);

// The 33 entries of the service list and the 13 corporation types, in list
// order, in code page 932. The 47 prefectures in their fixed order.
const std::vector<std::string>& ServiceNames();
const std::vector<std::string>& CompanyTypeNames();
const std::vector<std::string>& PrefectureNames();

}  // namespace pelun
