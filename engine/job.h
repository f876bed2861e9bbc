// The acquisition job: turns one JobRequest into one CSV file, on a thread of
// its own. Per area it walks the site's listing (or its latest-updates list),
// fetches each business's detail page through the polite fetcher, reads it
// into a row and appends the row to the file.
//
// What the job tells its front end (progress, the status line, its end) goes
// through JobHost. The window's host runs each call on the window's thread
// and waits for it; the command line's runs them in place. The engine never
// sees the front end's toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lists/csv_file.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "engine/request.h"
#include "transport/page.h"
#include "transport/polite_fetcher.h"

namespace pelun {

// How a job ended, most telling first: a job whose file failed reports that
// even when it was stopped; "unreachable" only when requests were made and
// none got any answer.
enum class JobOutcome {
  RowsWritten,      // at least one row written
  NothingFound,     // no row written
  OutputFailed,     // the output file could not be created or written, or is gone
  SiteUnreachable,  // no request of the job got any HTTP response
  Stopped,          // the stop request ended it; the rows written stay
  SiteRefused,      // the site refused access (403, or 429 after its waits): stopped; the rows written stay
  UnexpectedError,  // an error the job did not expect ended it; the rows written stay
};

// An area whose listing (or latest-updates list) did not arrive whole: its
// businesses after that point were not collected.
struct IncompleteArea {
  std::string name;  // display name, UTF-8
  std::string url;   // the page that did not arrive
  bool operator==(const IncompleteArea&) const = default;
};

// The job's end as the front end receives it.
struct JobReport {
  JobOutcome outcome = JobOutcome::NothingFound;
  long rowsWritten = 0;
  // Detail pages that did not arrive whole (no answer, a status other than
  // 2xx, a body cut off): their rows hold the defaults. In row order.
  std::vector<std::string> failedUrls;
  // Whole 2xx pages the program does not understand (the site's layout may
  // have changed): detail pages that are not the business asked for (no
  // label the program knows, the site's error page, the short tab, another
  // business's page), whose rows are written with the defaults; and listing
  // pages (ListingRead::Understood), whose area ends there.
  std::vector<std::string> notUnderstoodUrls;
  std::vector<IncompleteArea> incompleteAreas;
  // Businesses of other services than the one chosen that the listings
  // held (the site did not apply the search conditions): neither fetched
  // nor written.
  long otherServicesLeftOut = 0;
  // Businesses whose listed HoujinType is none of the corporation types
  // chosen (the site did not apply them): neither fetched nor written.
  long otherCorporationTypesLeftOut = 0;
  // The chosen conditions that the listings cannot show applied, once a
  // listing showed that the site applied no condition (rows of other
  // services or corporation types; two cities listing the same businesses):
  // the file may hold businesses that these would have left out.
  struct UncheckedConditions {
    bool keyword = false;
    bool city = false;
    bool Any() const { return keyword || city; }
    bool operator==(const UncheckedConditions&) const = default;
  } uncheckedConditions;
  long retriedRequests = 0;
  long requestsMade = 0;  // requests handed to the transport, retries included
  std::string errorText;  // UnexpectedError: what went wrong (UTF-8)
  // SiteUnreachable: why, one line for the user (UTF-8): the site could not
  // be reached, or its certificate could not be verified (transport/fetch.h).
  FetchFailure failure = FetchFailure::None;
  std::string failureCause;
};

class JobHost {
 public:
  virtual ~JobHost() = default;
  // The number of areas, once before the first.
  virtual void OnAreaCount(int areaCount) = 0;
  // One area begins.
  virtual void OnAreaStarted() = 0;
  // A business of the area `areaName` (UTF-8) is reached: `done` of
  // `total`; once with 0 of 0 for an empty latest-updates list.
  virtual void OnStatus(const std::string& areaName, int done, int total) = 0;
  // The job's work is over (Running() is already false). Called once, on the
  // job's thread; the job ends when it returns. Must not throw.
  virtual void OnEnded(const JobReport& report) = 0;
};

// A prefecture's roll call (JobOptions::rollCall): its latest-updates list
// and its whole search listing under the request's conditions (each city's
// in city mode), read before any of its detail pages is fetched.
struct RollCall {
  std::string prefCode;
  std::string prefName;  // UTF-8
  // The latest-updates list arrived whole; its entries, and the time its
  // "時点" line names (minutes, engine/latest.h), when it names one.
  bool latestRead = false;
  std::vector<LatestEntry> latest;
  std::optional<std::int64_t> latestTime;
  // The listed businesses of the conditions, each once, in listing order,
  // with the path a full run fetches their pages by.
  struct Listed {
    ListingBusiness business;
    std::string detailPath;
  };
  std::vector<Listed> listed;
  // Every listing page answered whole and understood, and as many rows read
  // as the listings' totals: only then is a business missing from `listed`
  // gone from the site.
  bool whole = false;
  long total = 0;         // the listings' totals
  long listingPages = 0;  // listing pages a full run reads (the form's and the search's requests included)
};

// A detail page the roll call asks for, with the update type its row gets.
struct DetailOrder {
  std::string path;        // as a listing or the latest-updates list names it
  std::string updateType;  // code page 932; may be empty
};

struct JobOptions {
  Politeness politeness = Politeness::ForJob();
  int listingPageSize = 50;  // p_count of the result listing

  // For long unattended runs (the command line); off by default.
  // Rows are appended to an existing output file, without a header.
  bool appendToOutput = false;
  // Called once, on the job's thread, when the file written is the one at
  // the output path: after the first row of a new file, or when a run
  // without rows leaves the file of the header alone where there was none
  // (CsvFile). Not called when appending, nor when an old file stays.
  std::function<void()> onOutputInPlace;
  // Asked with each business's detail page URL before its page is fetched;
  // true: the business is counted but neither fetched nor written.
  std::function<bool(const std::string& detailUrl)> skipDetail;
  // Set: each prefecture of the request (city mode: its one prefecture) is
  // read as a roll call (the latest-updates list, then the whole listing),
  // handed to this on the job's thread, and the detail pages it returns are
  // fetched and written as an updated-only run writes them (the request
  // must be updated-only).
  std::function<std::vector<DetailOrder>(const RollCall&)> rollCall;
  // What answers the requests under the polite layer; null: the site over
  // HTTP(S). A transport given here ends its own transfers on a stop.
  Fetcher* transport = nullptr;
};

// Life of a job:
// - Start() runs the job on a thread of its own; Running() is true from then
//   until the job's work is over (CSV closed). Then OnEnded runs on the job's
//   thread, once.
// - Stop() may be called from any thread at any time; the job stops at its
//   next check (a transfer in progress ends within about a second) and ends
//   the usual way. The business whose page the stop cut short gets no row.
// - The object may be destroyed from any thread once OnEnded has been called:
//   after OnEnded returns, the job's thread touches neither the object nor
//   the host again and just runs out. So a window may delete it in the
//   handler that OnEnded waits for, or later. Destroying it before OnEnded
//   has been called asks the job to stop and waits for it, OnEnded included:
//   never do that from a thread that OnEnded waits for. Wait() likewise.
class Job {
 public:
  Job(JobRequest request, JobHost& host, JobOptions options = {});
  // Joins the thread if it still runs (asking it to stop first).
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void Start();
  void Stop() { stopRequested_.store(true); }
  bool StopRequested() const { return stopRequested_.load(); }
  bool Running() const { return running_.load(); }
  // Waits until the thread has returned (not from inside a host call).
  void Wait();
  // Complete once OnEnded has been called.
  const JobReport& Report() const { return report_; }
  const JobRequest& Request() const { return request_; }

 private:
  struct Area {
    std::string prefCode;
    std::string cityCode;
    std::string name;  // display name, UTF-8
  };

  void ThreadBody();
  void Run();
  Area AreaAt(std::size_t index) const;
  void CollectSearch(const Area& area);
  // Walks an area's listing, handing each listed business of the chosen
  // service and corporation types to `onListed` with the path of its page;
  // true when the listing was read whole (RollCall::whole). `pages` counts
  // the requests a full run makes for it.
  bool WalkListing(const Area& area, const std::function<void(const ListingBusiness&, std::string path)>& onListed,
                   long* total = nullptr, long* pages = nullptr);
  void CollectRollCall(const Area& area);
  void CollectLatest(const Area& area);
  void CollectBusiness(const std::string& detailPath, const std::string& updateType);
  // The first page of an area's listing shows that the site applied no
  // condition: say which chosen conditions cannot be checked.
  void NoteConditionsNotApplied();
  void MarkIncomplete(const Area& area, const std::string& url);
  bool Stopping() const { return stopRequested_.load() || outputFailed_ || refused_; }
  // True once the site has refused a request even after its waits.
  bool Refused();
  // Tells the front end once that the file is in place, when it is.
  void NoteOutputInPlace();
  JobOutcome Outcome() const;

  JobRequest request_;
  JobHost& host_;
  JobOptions options_;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> endStarted_{false};
  bool started_ = false;

  std::unique_ptr<HttpTransport> http_;
  std::unique_ptr<PoliteFetcher> fetcher_;
  CsvFile csv_;
  PageText page_;  // the page being read
  JobReport report_;
  bool outputFailed_ = false;
  bool refused_ = false;
  bool unexpectedError_ = false;
  bool inPlaceNoted_ = false;
  int doneCount_ = 0;
  int totalCount_ = 0;
  std::string currentAreaName_;
  // Each city's listing as its first page began: total and first business.
  std::set<std::pair<int, std::string>> cityListings_;
};

}  // namespace pelun
