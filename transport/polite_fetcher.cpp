/*
 * Sends each request through the wrapped transport and paces it. After every answer, Politely
 * sleeps for the pause that PauseAfter derives from how long the answer took. It then decides from
 * the status whether to return the answer, retry after a doubling wait, or treat it as a refusal
 * with its own doubling wait and try count. Get and Post only wrap the transport call in a lambda,
 * so both share this loop. The counters and the last failure persist on the fetcher across calls,
 * while the retry and refusal budgets start afresh with each request. Every sleep goes through
 * PauseFor, so a set stop flag cuts any wait short.
 */
#include "transport/polite_fetcher.h"

#include <algorithm>
#include <thread>

#include "transport/test_knobs.h"

namespace pelun {

Politeness Politeness::ForJob(int retries, std::chrono::milliseconds pause) {
  Politeness p;
  // A requested pause under 300 ms is raised to 300 ms; only a test knob's value can replace it.
  p.pause = PauseKnob().value_or(std::max(pause, std::chrono::milliseconds(300)));
  p.retries = std::max(retries, 0);
  p.retryWait = RetryWaitKnob().value_or(std::chrono::milliseconds(2000));
  p.refusalTries = 3;
  p.refusalWait = RefusalWaitKnob().value_or(std::chrono::milliseconds(60000));
  return p;
}

Politeness Politeness::ForCityRefresh() {
  Politeness p;
  p.pause = PauseKnob().value_or(std::chrono::milliseconds(500));
  return p;
}

std::chrono::steady_clock::duration PauseAfter(const Politeness& politeness, std::chrono::steady_clock::duration took) {
  using Duration = std::chrono::steady_clock::duration;
  // With a pause of 300 ms: an answer taking 1.2 s gives 1.2 s, one taking 20 s is capped at
  // pauseFollowMax (10 s), and one taking 50 ms gives 300 ms.
  return std::max<Duration>(politeness.pause, std::min<Duration>(took, politeness.pauseFollowMax));
}

template <typename Send>
FetchResult PoliteFetcher::Politely(Send send) {
  // These are copies, so the doublings below last only for this one request.
  auto retryWait = politeness_.retryWait;
  auto refusalWait = politeness_.refusalWait;
  int retries = 0;
  int refusals = 0;
  refused_ = false;
  for (;;) {
    ++requestsMade_;
    const auto sent = std::chrono::steady_clock::now();
    FetchResult r = send();
    // Only send() itself is timed, and the pause is taken even before an answer that is returned
    // at once.
    lastPause_ = PauseAfter(politeness_, std::chrono::steady_clock::now() - sent);
    if (r.responded) anyResponse_ = true;
    if (r.failure != FetchFailure::None) {
      lastFailure_ = r.failure;
      lastFailureCode_ = r.transportCode;
      lastFailureText_ = r.failureText;
    }
    PauseFor(lastPause_, stop_);
    if (Stopped()) return r;
    const bool tooMany = r.responded && r.status == 429;
    const bool forbidden = r.responded && r.status == 403;
    // Any status under 500 other than 403 and 429 ends the loop at once, as do complete answers.
    const bool failed = !r.responded || !r.complete || r.status >= 500;
    if (!tooMany && !forbidden && !failed) return r;
    // What the answer asks for, within reason.
    const auto& asked = r.retryAfter;
    const auto askedWait =
        asked ? std::min<std::chrono::milliseconds>(*asked, politeness_.retryAfterMax) : std::chrono::milliseconds(0);
    std::chrono::milliseconds wait;
    // A 403 never uses the ordinary retries; a 429 uses them first and reaches the refusal branch
    // only once they are spent.
    if (!forbidden && retries < politeness_.retries) {
      wait = asked ? askedWait : std::min(retryWait, politeness_.retryWaitMax);
      // With retryWait 2 s and a maximum of 60 s, the waits go 2, 4, 8, 16, 32, 60 s; a
      // Retry-After replaces the wait, but the doubling still advances.
      retryWait = std::min(retryWait * 2, politeness_.retryWaitMax);
      ++retries;
    } else if (forbidden || tooMany) {
      // Refused: wait longer each time, then give up.
      if (refusals >= politeness_.refusalTries) {
        refused_ = true;
        return r;
      }
      // With refusalWait 60 s and refusalTries 3, the waits are 60, 120 and 240 s, each raised to
      // a longer Retry-After; the fourth refused answer returns with Refused() set.
      wait = std::max(refusalWait, askedWait);
      refusalWait *= 2;
      ++refusals;
    } else {
      // A failure whose retries are spent is returned as it stands, without being marked as
      // refused.
      return r;
    }
    // A stop request is not kept waiting.
    if (!PauseFor(wait, stop_)) return r;
    ++retried_;
  }
}

FetchResult PoliteFetcher::Get(const std::string& url) {
  return Politely([&] { return transport_.Get(url); });
}

FetchResult PoliteFetcher::Post(const std::string& url, const std::string& body) {
  return Politely([&] { return transport_.Post(url, body); });
}

bool PauseFor(std::chrono::steady_clock::duration pause, const std::atomic<bool>* stop) {
  const auto deadline = std::chrono::steady_clock::now() + pause;
  // A null stop runs until the deadline; the 20 ms slices bound how late a stop is noticed.
  while (stop == nullptr || !stop->load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_until(std::min(deadline, now + std::chrono::milliseconds(20)));
  }
  return false;
}

}  // namespace pelun
