#include "engine/job.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <set>
#include <system_error>
#include <utility>

#include "engine/detail.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "engine/page.h"
#include "engine/search_body.h"
#include "web/fetch.h"
#include "web/paths.h"
#include "web/text.h"

namespace pelun {
namespace {

bool IsSuccess(const FetchResult& r) { return r.responded && r.status >= 200 && r.status <= 299; }

}  // namespace

TMyThread::TMyThread(SearchConditions conditions, JobHost& host, JobOptions options)
    : conditions_(std::move(conditions)), host_(host), options_(std::move(options)) {
  if (options_.tempFile.empty()) options_.tempFile = DefaultTempFile();
  if (options_.listingPageSize < 1) options_.listingPageSize = 50;
}

TMyThread::~TMyThread() {
  if (!thread_.joinable()) return;
  if (endJobStarted_.load() || thread_.get_id() == std::this_thread::get_id()) {
    // EndJob has been called (and may still be running, waiting for the very
    // thread that destroys us): the thread body touches nothing of this
    // object after EndJob, so it may simply run out on its own.
    thread_.detach();
    return;
  }
  Terminate();
  thread_.join();
}

void TMyThread::Start() {
  if (thread_.joinable() || started_) return;
  started_ = true;
  running_.store(true);
  // The body may end the job and let EndJob destroy this object, whose
  // destructor reads thread_: it starts only once thread_ has been stored.
  std::promise<void> stored;
  thread_ = std::thread([this, ready = stored.get_future()] {
    ready.wait();
    ThreadBody();
  });
  stored.set_value();
}

void TMyThread::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TMyThread::ThreadBody() {
  running_.store(true);
  jobResult_.store(kJobNoRows);
  try {
    RunJob();
  } catch (...) {
    // Whatever went wrong, the job still ends the ordinary way: file closed,
    // temporary file removed, Running() false, EndJob.
    stats_.unexpectedError = true;
  }
  try {
    csv_.Close();
  } catch (...) {
  }
  std::error_code ec;
  std::filesystem::remove(options_.tempFile, ec);

  int result = jobResult_.load();
  if (outputFailed_) {
    result = kJobOutputFailed;
  } else if (requestsMade_ > 0 && !stats_.anyResponse) {
    result = kJobSiteUnreachable;
  }
  jobResult_.store(result);
  running_.store(false);
  // From here on nothing of this object may be touched: EndJob may destroy it.
  JobHost& host = host_;
  endJobStarted_.store(true);
  try {
    host.EndJob(result);
  } catch (...) {
  }
}

bool TMyThread::Stopping() const { return terminated_.load() || outputFailed_; }

void TMyThread::Pause() {
  PauseFor(options_.pause, &terminated_);
}

FetchResult TMyThread::Get(const std::string& url) {
  return Request([&] { return GetToFile(url, options_.tempFile, &terminated_); });
}

FetchResult TMyThread::Post(const std::string& body, const std::string& path) {
  return Request([&] { return PostToFile(body, options_.tempFile, path, &terminated_); });
}

FetchResult TMyThread::Request(const std::function<FetchResult()>& send) {
  auto wait = options_.retryWait;
  for (int attempt = 0;; ++attempt) {
    ++requestsMade_;
    const FetchResult r = send();
    if (r.responded) stats_.anyResponse = true;
    Pause();
    const bool failed = !r.responded || !r.complete || r.status >= 500;
    if (!failed || attempt >= options_.retries || terminated_.load()) return r;
    // Wait before trying again; a stop request is not kept waiting.
    if (!PauseFor(std::min(wait, options_.retryWaitMax), &terminated_)) return r;
    wait = std::min(wait * 2, options_.retryWaitMax);
    ++stats_.retriedRequests;
  }
}

void TMyThread::RunJob() {
  const bool opened = options_.appendToOutput ? csv_.OpenToAppend(conditions_.OutputPath, conditions_.UpdatedOnly)
                                             : csv_.Open(conditions_.OutputPath, conditions_.UpdatedOnly);
  if (!opened) {
    // Never write to a stream that did not open; nothing else is done.
    csv_.Close();
    outputFailed_ = true;
    return;
  }
  {
    std::error_code ec;
    const auto folder = options_.tempFile.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  }

  const auto& areas = conditions_.Areas;
  if (!areas.empty()) {
    host_.InitProgress(static_cast<int>(areas.size()));
    for (const AreaEntry& area : areas) {
      currentAreaName_.clear();
      std::string prefCode;
      if (conditions_.AreaIndex >= 1) {
        prefCode = PrefectureCode(conditions_.AreaIndex);
        currentAreaName_ = conditions_.PrefName;
      } else {
        prefCode = PrefectureCode(area.position + 1);
      }
      currentAreaName_ += TrimText(area.text);
      host_.StepProgress();
      if (conditions_.UpdatedOnly) {
        LatestList(prefCode);
      } else {
        const std::string body = MakeSearchBody(area.position);
        SearchList(body, prefCode);
      }
      if (Stopping()) break;
    }
  }
  if (!csv_.Close()) outputFailed_ = true;
  // A file whose folder was removed while it was written went with it: the
  // writes succeeded, but there is nothing to open.
  std::error_code gone;
  if (!outputFailed_ && !std::filesystem::exists(conditions_.OutputPath, gone)) outputFailed_ = true;
}

std::string TMyThread::MakeSearchBody(int areaPosition) {
  std::string cityId;
  if (conditions_.AreaIndex >= 1) {
    std::string text;
    for (const AreaEntry& area : conditions_.Areas)
      if (area.position == areaPosition) {
        text = area.text;
        break;
      }
    try {
      cityId = host_.LookupCityID(conditions_.AreaIndex, TrimText(text));
    } catch (...) {
      cityId.clear();  // a store failure: no code, the search goes ahead
    }
  }
  return BuildSearchBody(conditions_, areaPosition, cityId);
}

void TMyThread::SearchList(const std::string& body, const std::string& prefCode) {
  doneCount_ = 0;
  totalCount_ = 0;
  const std::string indexPath = "/" + prefCode + "/index.php";
  Get("https://" + std::string(kSiteHost) + indexPath);
  // Without an answer to the search form the site's session may still hold an
  // earlier search, whose listing must not be read as this area's.
  if (!IsSuccess(Post(body, indexPath))) return;

  std::string businessCode;
  std::set<std::pair<std::string, std::string>> seen;  // pairs of earlier pages
  int offset = 0;
  for (bool firstPage = true;; firstPage = false) {
    const FetchResult listing = Get(ListingUrl(prefCode, options_.listingPageSize, offset));
    if (!listing.responded) return;
    page_.Read(options_.tempFile);
    if (page_.lines().empty()) return;
    const auto items = SplitListingLine(page_.lines().front());
    if (items.empty()) return;
    const int total = FindListingTotal(items, &terminated_);
    if (total != 0 || firstPage) totalCount_ = total;
    if (totalCount_ <= 0 || Stopping()) return;

    const auto pairs = ListingPairs(items, businessCode);
    std::vector<const ListingPair*> fresh;
    fresh.reserve(pairs.size());
    for (const auto& pair : pairs)
      if (firstPage || !seen.count({pair.businessCode, pair.serviceCode})) fresh.push_back(&pair);
    if (fresh.empty()) return;  // the page adds nothing: the listing is over

    for (const ListingPair* pair : fresh) {
      ++doneCount_;
      const std::string path = DetailPath(prefCode, doneCount_, pair->businessCode, pair->serviceCode);
      host_.ShowStatus(currentAreaName_, doneCount_, totalCount_);
      DetailToCsv(path, std::string());
      if (doneCount_ >= totalCount_ || Stopping()) return;
    }
    for (const auto& pair : pairs) seen.insert({pair.businessCode, pair.serviceCode});
    offset += static_cast<int>(pairs.size());
  }
}

void TMyThread::LatestList(const std::string& prefCode) {
  doneCount_ = 0;
  totalCount_ = 0;
  Get("https://" + std::string(kSiteHost) + "/" + prefCode + "/index.php");
  std::vector<LatestEntry> entries;
  if (Get(LatestListUrl(prefCode)).responded) {
    page_.Read(options_.tempFile);
    const std::vector<std::string> lines(page_.lines().begin(), page_.lines().end());
    entries = CollectLatestEntries(lines, &terminated_);
  }
  if (entries.empty() || Stopping()) {
    host_.ShowStatus(currentAreaName_, doneCount_, totalCount_);
    return;
  }
  totalCount_ = static_cast<int>(entries.size());
  for (const LatestEntry& entry : entries) {
    DetailToCsv(entry.link, entry.updateType);
    ++doneCount_;
    host_.ShowStatus(currentAreaName_, doneCount_, totalCount_);
    if (doneCount_ >= totalCount_ || Stopping()) return;
  }
}

void TMyThread::DetailToCsv(const std::string& path, const std::string& updateType) {
  const std::string url = DetailUrl(path);
  if (options_.skipDetail && options_.skipDetail(url)) return;
  const FetchResult r = Get(url);
  if (r.responded) {
    page_.Read(options_.tempFile);
  } else {
    page_.Clear();  // no page arrived: the row of defaults
  }
  BusinessRow row = ScanDetailLines(page_.lines(), url, &terminated_);
  if (conditions_.UpdatedOnly) row[kColUpdateType] = updateType;
  // A page the stop request kept from being fetched is no failure of the site;
  // a page that did not arrive whole (cut off, stalled, not storable) is.
  if (!(IsSuccess(r) && r.complete) && !(Stopping() && !r.complete)) {
    ++stats_.defaultRows;
    stats_.failedUrls.push_back(url);
  }
  if (!csv_.AppendRow(row)) {
    outputFailed_ = true;  // disk full, folder gone: the job stops here
    return;
  }
  ++stats_.rowsWritten;
  jobResult_.store(kJobRowsWritten);
}

}  // namespace pelun
