/*
 * Wraps the transport's Get and Post so that every request is followed by a pause and failed
 * answers are retried after a doubling wait. Both go through Politely, which counts requests and
 * retries and keeps the last failure seen for later reading. A Politeness, chosen per use, holds
 * the timings; test knobs override the defaults.
 */
#include "web/polite_fetcher.h"

#include <algorithm>
#include <thread>

#include "web/test_knobs.h"

namespace pelun {

// The defaults are 300 ms between requests and 2000 ms before the first retry. A negative retry
// count becomes 0, which means a single request.
Politeness Politeness::ForJob(int retries) {
  Politeness p;
  p.pause = PauseKnob().value_or(std::chrono::milliseconds(300));
  p.retries = std::max(retries, 0);
  p.retryWait = RetryWaitKnob().value_or(std::chrono::milliseconds(2000));
  return p;
}

// Only the pause is set here (500 ms by default); the retry fields keep their defaults.
Politeness Politeness::ForCityRefresh() {
  Politeness p;
  p.pause = PauseKnob().value_or(std::chrono::milliseconds(500));
  return p;
}

template <typename Send>
FetchResult PoliteFetcher::Politely(Send send) {
  auto wait = politeness_.retryWait;
  for (int attempt = 0;; ++attempt) {
    ++requestsMade_;
    FetchResult r = send();
    if (r.responded) anyResponse_ = true;
    if (r.failure != FetchFailure::None) {
      lastFailure_ = r.failure;
      lastFailureText_ = r.failureText;
    }
    // The pause follows every attempt, successful or not.
    PauseFor(politeness_.pause, stop_);
    // A 4xx answer is not retried. Only a missing response, a cut-off body or a status of 500 or
    // more is retried.
    const bool failed = !r.responded || !r.complete || r.status >= 500;
    // With retries = 2, at most three requests are sent.
    if (!failed || attempt >= politeness_.retries || Stopped()) return r;
    // Wait before trying again; a stop request is not kept waiting.
    if (!PauseFor(std::min(wait, politeness_.retryWaitMax), stop_)) return r;
    // Starting from 2000 ms, the waits run 2000, 4000, 8000 ms and so on, each capped at
    // retryWaitMax.
    wait = std::min(wait * 2, politeness_.retryWaitMax);
    ++retried_;
  }
}

FetchResult PoliteFetcher::Get(const std::string& url) {
  return Politely([&] { return transport_.Get(url); });
}

FetchResult PoliteFetcher::Post(const std::string& url, const std::string& body) {
  return Politely([&] { return transport_.Post(url, body); });
}

bool PauseFor(std::chrono::milliseconds pause, const std::atomic<bool>* stop) {
  const auto deadline = std::chrono::steady_clock::now() + pause;
  while (stop == nullptr || !stop->load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_until(std::min(deadline, now + std::chrono::milliseconds(20)));
  }
  return false;
}

}  // namespace pelun
