// The site check's searches and what they share: a request budget, a
// search made as a job makes it, the words of a keyword search, and the few
// words that tell what a page held. For run/site_check.cpp only.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/listing.h"
#include "engine/request.h"
#include "run/site_check.h"
#include "transport/page.h"
#include "transport/polite_fetcher.h"

namespace pelun::site_check {

// Why a page is not there to read, or "" when it arrived whole.
std::string Missing(const FetchResult& r);

// "N件".
std::string Count(std::size_t n);

// A polite fetcher that makes no more than the check's requests.
class Budget {
 public:
  Budget(PoliteFetcher& fetcher, const std::atomic<bool>* stop) : fetcher_(fetcher), stop_(stop) {}
  bool Left() const { return fetcher_.RequestsMade() < kSiteCheckMaxRequests && !(stop_ != nullptr && stop_->load()); }
  FetchResult Get(const std::string& url) { return Left() ? fetcher_.Get(url) : FetchResult{}; }
  FetchResult Post(const std::string& url, const std::string& body) {
    return Left() ? fetcher_.Post(url, body) : FetchResult{};
  }

 private:
  PoliteFetcher& fetcher_;
  const std::atomic<bool>* stop_;
};

// The codes joined by ", ".
template <class Codes>
std::string Joined(const Codes& codes) {
  std::string out;
  for (const auto& c : codes) out += (out.empty() ? "" : ", ") + std::string(c);
  return out;
}

// What a listing page held, in a few words.
std::string ListingSummary(const ListingRead& read);

// One search as a job makes it: the form, then the listing's first page.
struct Search {
  ListingRead read;
  std::string problem;  // why there is no listing to read; "" when there is
  // A listing as the program knows it, with its total.
  bool Usable() const { return problem.empty() && read.json && read.Understood(true); }
};

// Makes `request`'s search for the prefecture (or its city `cityCode`) and
// reads the first `rows` rows of its listing into `page`.
Search RunSearch(Budget& site, PageText& page, const JobRequest& request, std::string_view prefCode,
                 std::string_view cityCode, int rows);

// Two words from the names of a listing's businesses for a keyword search:
// the first piece (up to a blank) of a name, at most 8 characters, from two
// rows whose pieces differ and neither holds the other; "" when there are
// not two. Each word finds its own business, so the OR search finds some;
// few names hold both.
std::string KeywordWords(const std::vector<ListingBusiness>& rows);

}  // namespace pelun::site_check
