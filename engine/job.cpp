#include "engine/job.h"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "engine/detail.h"
#include "engine/detail_read.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "engine/search_body.h"
#include "site/catalog.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {

Job::Job(JobRequest request, JobHost& host, JobOptions options)
    : request_(std::move(request)), host_(host), options_(std::move(options)) {
  if (options_.listingPageSize < 1) options_.listingPageSize = 50;
  http_ = std::make_unique<HttpTransport>(&stopRequested_);
  Fetcher& transport = options_.transport ? *options_.transport : *http_;
  fetcher_ = std::make_unique<PoliteFetcher>(transport, options_.politeness, &stopRequested_);
}

Job::~Job() {
  if (!thread_.joinable()) return;
  if (endStarted_.load() || thread_.get_id() == std::this_thread::get_id()) {
    // OnEnded has been called (and may still be running, waiting for the very
    // thread that destroys us): the thread body touches nothing of this
    // object after OnEnded, so it may simply run out on its own.
    thread_.detach();
    return;
  }
  Stop();
  thread_.join();
}

void Job::Start() {
  if (thread_.joinable() || started_) return;
  started_ = true;
  running_.store(true);
  // The body may end the job and let OnEnded destroy this object, whose
  // destructor reads thread_: it starts only once thread_ has been stored.
  std::promise<void> stored;
  thread_ = std::thread([this, ready = stored.get_future()] {
    ready.wait();
    ThreadBody();
  });
  stored.set_value();
}

void Job::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Job::ThreadBody() {
  try {
    Run();
  } catch (const std::exception& e) {
    // Whatever went wrong, the job still ends the ordinary way (file closed,
    // Running() false, OnEnded) and says what it was.
    unexpectedError_ = true;
    report_.errorText = e.what();
  } catch (...) {
    unexpectedError_ = true;
    report_.errorText = "unknown error";
  }
  if (csv_.IsOpen() && !csv_.Close()) outputFailed_ = true;
  try {
    NoteOutputInPlace();
  } catch (...) {
    unexpectedError_ = true;
  }
  report_.retriedRequests = fetcher_->RetriedRequests();
  report_.requestsMade = fetcher_->RequestsMade();
  report_.outcome = Outcome();
  if (report_.outcome == JobOutcome::SiteUnreachable) {
    report_.failure = fetcher_->LastFailure();
    report_.failureCause = FailureCauseLine(report_.failure, fetcher_->LastFailureCode(), fetcher_->LastFailureText());
  }
  running_.store(false);
  // From here on nothing of this object may be touched: OnEnded may destroy
  // it, so the report it is handed is the thread's own copy.
  JobHost& host = host_;
  const JobReport report = report_;
  endStarted_.store(true);
  host.OnEnded(report);
}

JobOutcome Job::Outcome() const {
  if (outputFailed_) return JobOutcome::OutputFailed;
  if (unexpectedError_) return JobOutcome::UnexpectedError;
  if (stopRequested_.load()) return JobOutcome::Stopped;
  if (refused_) return JobOutcome::SiteRefused;
  if (fetcher_->RequestsMade() > 0 && !fetcher_->AnyResponse()) return JobOutcome::SiteUnreachable;
  return report_.rowsWritten > 0 ? JobOutcome::RowsWritten : JobOutcome::NothingFound;
}

Job::Area Job::AreaAt(std::size_t index) const {
  Area area;
  if (request_.CityMode()) {
    const City& city = request_.cities[index];
    area.prefCode = request_.cityPrefecture;
    area.cityCode = city.code;
    // A city reads as its prefecture directly followed by the city: 東京都千代田区.
    area.name = std::string(PrefectureName(area.prefCode)) + TrimText(city.name);
  } else {
    area.prefCode = request_.prefectures[index];
    area.name = std::string(PrefectureName(area.prefCode));
  }
  return area;
}

void Job::Run() {
  const bool opened = options_.appendToOutput ? csv_.OpenToAppend(request_.output, request_.updatedOnly)
                                              : csv_.Open(request_.output, request_.updatedOnly);
  if (!opened) {
    // Never write to a stream that did not open; nothing else is done.
    outputFailed_ = true;
    return;
  }

  // A roll call walks the prefectures; in city mode, the cities' one.
  const std::size_t areaCount = options_.rollCall && request_.CityMode() ? 1 : request_.AreaCount();
  if (areaCount > 0) {
    host_.OnAreaCount(static_cast<int>(areaCount));
    for (std::size_t i = 0; i < areaCount; ++i) {
      // A roll call in city mode walks the cities' prefecture.
      const Area area = options_.rollCall && request_.CityMode()
                            ? Area{request_.cityPrefecture, "", std::string(PrefectureName(request_.cityPrefecture))}
                            : AreaAt(i);
      currentAreaName_ = area.name;
      host_.OnAreaStarted();
      if (options_.rollCall) {
        CollectRollCall(area);
      } else if (request_.updatedOnly) {
        CollectLatest(area);
      } else {
        CollectSearch(area);
      }
      if (Stopping()) break;
    }
  }
  if (!csv_.Close()) outputFailed_ = true;
  NoteOutputInPlace();
  // A file whose folder was removed while it was written went with it: the
  // writes succeeded, but there is nothing to open.
  std::error_code gone;
  if (!outputFailed_ && !std::filesystem::exists(request_.output, gone)) outputFailed_ = true;
}

bool Job::Refused() {
  if (fetcher_->Refused()) refused_ = true;
  return refused_;
}

// A stop or a refusal leaves the rest of the area to a later --resume, which
// walks every area again: no area is marked for it.
void Job::MarkIncomplete(const Area& area, const std::string& url) {
  if (!stopRequested_.load() && !refused_) report_.incompleteAreas.push_back({area.name, url});
}

void Job::CollectSearch(const Area& area) {
  WalkListing(area, [this](const ListingBusiness&, std::string path) {
    host_.OnStatus(currentAreaName_, doneCount_, totalCount_);
    CollectBusiness(path, std::string());
  });
}

bool Job::WalkListing(const Area& area, const std::function<void(const ListingBusiness&, std::string path)>& onListed,
                      long* total, long* pages) {
  doneCount_ = 0;
  totalCount_ = 0;
  auto count = [pages](long n) {
    if (pages) *pages += n;
  };
  const std::string formUrl = PrefectureTopUrl(area.prefCode);
  fetcher_->Get(formUrl);
  count(2);  // the form and the search
  if (Refused()) return false;
  // Without an answer to the search form the site's session may still hold an
  // earlier search, whose listing must not be read as this area's.
  if (!fetcher_->Post(formUrl, BuildSearchBody(request_, area.prefCode, area.cityCode)).Success()) {
    Refused();
    MarkIncomplete(area, formUrl);
    return false;
  }

  std::string businessCode;
  SeenBusinesses seen;  // the businesses of earlier pages
  int offset = 0;
  // The place of a business among those fetched: its place in the listing
  // when the site applied the conditions, and the same place when it did not.
  int sequence = 0;
  for (bool firstPage = true;; firstPage = false) {
    const std::string url = ListingUrl(area.prefCode, options_.listingPageSize, offset);
    FetchResult listing = fetcher_->Get(url);
    // A listing cut short is never read: a half value could send a wrong
    // code on, and paging would move past the business it lost.
    if (!listing.Whole()) {
      Refused();
      MarkIncomplete(area, url);
      return false;
    }
    page_.Assign(std::move(listing.body));
    const ListingRead read = ReadListing(page_.lines(), businessCode);
    if (!read.Understood(firstPage)) {
      report_.notUnderstoodUrls.push_back(url);
      return false;
    }
    // A later page without a total keeps the first page's.
    if (read.total != 0 || firstPage) totalCount_ = read.total;
    if (firstPage) {
      if (total) *total += std::max(totalCount_, 0);
      const int size = options_.listingPageSize;
      count(std::max(1, (std::max(totalCount_, 0) + size - 1) / size));
    }
    if (Stopping()) return false;
    if (totalCount_ <= 0) return true;

    if (firstPage) {
      bool notApplied = false;
      for (const ListingBusiness& b : read.businesses)
        notApplied = notApplied || OfOtherService(b, request_.serviceCode) ||
                     OfOtherCorporationType(b, request_.corporationTypes);
      // Two cities cannot list the same first business: the site listed more
      // than either city.
      if (request_.CityMode() && !read.businesses.empty() &&
          !cityListings_.insert({read.total, read.businesses.front().businessCode}).second)
        notApplied = true;
      if (notApplied) NoteConditionsNotApplied();
    }

    std::vector<ListingPair> pairs;
    pairs.reserve(read.businesses.size());
    for (const ListingBusiness& b : read.businesses) pairs.push_back({b.businessCode, b.serviceCode});
    std::vector<std::size_t> fresh;
    fresh.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
      if (firstPage || !seen.Contains(pairs[i])) fresh.push_back(i);
    if (fresh.empty()) return false;  // the page adds nothing: the listing is over, short of its total

    for (const std::size_t i : fresh) {
      const ListingBusiness& b = read.businesses[i];
      ++doneCount_;
      if (OfOtherService(b, request_.serviceCode)) {
        ++report_.otherServicesLeftOut;
      } else if (OfOtherCorporationType(b, request_.corporationTypes)) {
        ++report_.otherCorporationTypesLeftOut;
      } else {
        onListed(b, FetchedDetailPath(area.prefCode, b, request_.serviceCode, ++sequence));
      }
      if (Stopping()) return false;
      if (doneCount_ >= totalCount_) return true;
    }
    seen.AddPage(pairs);
    offset += static_cast<int>(pairs.size());
  }
}

void Job::CollectRollCall(const Area& area) {
  RollCall call;
  call.prefCode = area.prefCode;
  call.prefName = area.name;
  doneCount_ = 0;
  totalCount_ = 0;
  host_.OnStatus(currentAreaName_, 0, 0);
  fetcher_->Get(PrefectureTopUrl(area.prefCode));
  if (Refused()) return;
  const std::string url = LatestListUrl(area.prefCode);
  FetchResult list = fetcher_->Get(url);
  if (list.Whole()) {
    page_.Assign(std::move(list.body));
    call.latestRead = true;
    call.latest = CollectLatestEntries(page_.lines());
    call.latestTime = LatestListTime(page_.lines());
  } else {
    Refused();
    MarkIncomplete(area, url);
  }
  if (Stopping()) return;

  // The listing of each area the conditions name in the prefecture.
  std::vector<Area> parts;
  if (request_.CityMode()) {
    for (std::size_t i = 0; i < request_.cities.size(); ++i) parts.push_back(AreaAt(i));
  } else {
    parts.push_back(area);
  }
  call.whole = true;
  std::set<std::pair<std::string, std::string>> listedKeys;
  for (const Area& part : parts) {
    const bool whole = WalkListing(
        part,
        [&](const ListingBusiness& b, std::string path) {
          if (listedKeys.insert({b.businessCode, b.serviceCode}).second) call.listed.push_back({b, std::move(path)});
        },
        &call.total, &call.listingPages);
    call.whole = call.whole && whole;
    if (Stopping()) return;
  }

  const std::vector<DetailOrder> orders = options_.rollCall(call);
  doneCount_ = 0;
  totalCount_ = static_cast<int>(orders.size());
  host_.OnStatus(currentAreaName_, doneCount_, totalCount_);
  for (const DetailOrder& order : orders) {
    CollectBusiness(order.path, order.updateType);
    ++doneCount_;
    host_.OnStatus(currentAreaName_, doneCount_, totalCount_);
    if (Stopping()) return;
  }
}

void Job::NoteConditionsNotApplied() {
  if (!request_.keyword.empty()) report_.uncheckedConditions.keyword = true;
  if (request_.CityMode()) report_.uncheckedConditions.city = true;
}

void Job::CollectLatest(const Area& area) {
  doneCount_ = 0;
  totalCount_ = 0;
  fetcher_->Get(PrefectureTopUrl(area.prefCode));
  if (Refused()) return;
  const std::string url = LatestListUrl(area.prefCode);
  FetchResult list = fetcher_->Get(url);
  std::vector<LatestEntry> entries;
  if (list.Whole()) {
    page_.Assign(std::move(list.body));
    entries = CollectLatestEntries(page_.lines());
  } else {
    Refused();
    MarkIncomplete(area, url);
  }
  if (entries.empty() || Stopping()) {
    host_.OnStatus(currentAreaName_, doneCount_, totalCount_);
    return;
  }
  totalCount_ = static_cast<int>(entries.size());
  for (const LatestEntry& entry : entries) {
    CollectBusiness(entry.link, entry.updateType);
    ++doneCount_;
    host_.OnStatus(currentAreaName_, doneCount_, totalCount_);
    if (doneCount_ >= totalCount_ || Stopping()) return;
  }
}

void Job::CollectBusiness(const std::string& detailPath, const std::string& updateType) {
  const std::string url = DetailUrl(detailPath);
  if (options_.skipDetail && options_.skipDetail(url)) return;
  FetchResult page = fetcher_->Get(url);
  // The business whose page the stop cut short (or kept from being fetched,
  // a wait for it included), or the site refused, gets no row: every row in
  // the file is a whole one.
  if (stopRequested_.load() && !page.Whole()) return;
  if (Refused()) return;
  const bool whole = page.Whole();
  if (page.Success()) {
    page_.Assign(std::move(page.body));
  } else {
    // No page arrived, or an error answer (4xx, 5xx) whose body is never
    // read as a page: the row of defaults.
    page_.Clear();
  }
  DetailRead read = ReadDetailPage(page_.lines(), page_.content(), url);
  // A page of the site's layout that is not the business asked for (another
  // business's page, the short tab) leaves nothing of itself in the row.
  if (read.anyLabel && !read.understood) read.row = BusinessRow::WithDefaults(url);
  if (request_.updatedOnly) read.row[kColUpdateType] = updateType;
  if (!whole) {
    report_.failedUrls.push_back(url);
  } else if (!read.understood) {
    report_.notUnderstoodUrls.push_back(url);
  }
  if (!csv_.AppendRow(read.row)) {
    outputFailed_ = true;  // disk full, folder gone: the job stops here
    return;
  }
  ++report_.rowsWritten;
  NoteOutputInPlace();
}

void Job::NoteOutputInPlace() {
  if (inPlaceNoted_ || options_.appendToOutput || !csv_.InPlace()) return;
  inPlaceNoted_ = true;
  if (options_.onOutputInPlace) options_.onOutputInPlace();
}

}  // namespace pelun
