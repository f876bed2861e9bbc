// How the program treats the website: one request at a time, a pause after
// every request, and (where asked for) a request that failed tried again
// after a growing wait. Everything above this layer sees only pages.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "transport/fetch.h"

namespace pelun {

// Something that answers requests: the transport, the polite layer over it,
// or a test's or benchmark's wrapper.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual FetchResult Get(const std::string& url) = 0;
  virtual FetchResult Post(const std::string& url, const std::string& body) = 0;
};

// The real transport (libcurl). `stop`, when set, ends a transfer in
// progress and keeps new ones from starting.
class HttpTransport : public Fetcher {
 public:
  explicit HttpTransport(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}
  FetchResult Get(const std::string& url) override { return HttpGet(url, stop_); }
  FetchResult Post(const std::string& url, const std::string& body) override { return HttpPost(url, body, stop_); }

 private:
  const std::atomic<bool>* stop_;
};

struct Politeness {
  // After every answer: at least `pause`, and at least as long as the answer
  // took (up to pauseFollowMax), so that a site that slows down slows us
  // down.
  std::chrono::milliseconds pause{300};
  std::chrono::milliseconds pauseFollowMax{10000};
  // A request that got no answer, a body cut off, a 5xx or a 429 is tried
  // again up to `retries` times, after the pause and then the wait the
  // answer's Retry-After asks for (at most retryAfterMax), else a wait of
  // retryWait, 2 x retryWait, 4 x retryWait ... (at most retryWaitMax).
  // Another 4xx is final.
  int retries = 0;
  std::chrono::milliseconds retryWait{2000};
  std::chrono::milliseconds retryWaitMax{60000};
  std::chrono::milliseconds retryAfterMax{600000};
  // A 403, or a 429 still there after its retries: the site refuses us. The
  // request is tried again up to refusalTries times, after refusalWait,
  // 2 x refusalWait ... (or a longer Retry-After); then the fetcher reports
  // the refusal (Refused()).
  int refusalTries = 0;
  std::chrono::milliseconds refusalWait{60000};

  // A job's: 300 ms (or `pause`, a longer one the user chose) after every
  // request, 3 tries after a refusal. A city refresh's: 500 ms, no retries.
  // Tests shorten the pause, the first retry wait and the first wait after a
  // refusal (transport/test_knobs.h).
  static Politeness ForJob(int retries = 0, std::chrono::milliseconds pause = std::chrono::milliseconds(300));
  static Politeness ForCityRefresh();
};

// The polite layer over a transport. Counts what a report needs.
class PoliteFetcher : public Fetcher {
 public:
  PoliteFetcher(Fetcher& transport, Politeness politeness, const std::atomic<bool>* stop = nullptr)
      : transport_(transport), politeness_(politeness), stop_(stop) {}

  FetchResult Get(const std::string& url) override;
  FetchResult Post(const std::string& url, const std::string& body) override;

  long RequestsMade() const { return requestsMade_; }
  bool AnyResponse() const { return anyResponse_; }
  long RetriedRequests() const { return retried_; }
  // The site refused the last request even after the waits for it (403, or
  // 429 after its retries): going on would only be refused again.
  bool Refused() const { return refused_; }
  // The pause made after the last answer.
  std::chrono::steady_clock::duration LastPause() const { return lastPause_; }
  // The last request that got no answer: why, libcurl's code for it, and
  // the transport's words.
  FetchFailure LastFailure() const { return lastFailure_; }
  int LastFailureCode() const { return lastFailureCode_; }
  const std::string& LastFailureText() const { return lastFailureText_; }

 private:
  template <typename Send>
  FetchResult Politely(Send send);
  bool Stopped() const { return stop_ != nullptr && stop_->load(); }

  Fetcher& transport_;
  Politeness politeness_;
  const std::atomic<bool>* stop_;
  long requestsMade_ = 0;
  bool anyResponse_ = false;
  long retried_ = 0;
  bool refused_ = false;
  std::chrono::steady_clock::duration lastPause_{0};
  FetchFailure lastFailure_ = FetchFailure::None;
  int lastFailureCode_ = 0;
  std::string lastFailureText_;
};

// The pause after an answer that took `took`, at the answer's own
// precision (an answer of 0.2 ms asks for 0.2 ms, not a whole one).
std::chrono::steady_clock::duration PauseAfter(const Politeness& politeness, std::chrono::steady_clock::duration took);

// Sleeps `pause` in short slices towards one deadline, returning early when
// `stop` is set; the slices' late wake-ups do not add up. False when stopped.
bool PauseFor(std::chrono::steady_clock::duration pause, const std::atomic<bool>* stop);

}  // namespace pelun
