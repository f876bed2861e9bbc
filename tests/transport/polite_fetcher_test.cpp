// The polite layer over the real transport, against the stand-in site:
// retries and their waits, Retry-After, refusals, the pause that follows a
// slow answer, what is final, stops, and the counts it keeps.
#include "transport/polite_fetcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/site_env.h"

namespace pelun {
namespace {

using test::SiteUrl;
using test::TheSite;
using testsite::Fault;

const std::string kLatest = SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true");

class PoliteFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheSite().ClearFaults();
    TheSite().ClearRequests();
  }
  void TearDown() override { TheSite().ClearFaults(); }
  static Politeness Quick(int retries) {
    Politeness p;
    p.pause = std::chrono::milliseconds(0);
    p.retries = retries;
    p.retryWait = std::chrono::milliseconds(1);
    return p;
  }
  static std::size_t Requests() { return TheSite().Requests().size(); }

  HttpTransport http;
};

TEST_F(PoliteFetcherTest, WhatIsTriedAgainAndWhatIsFinal) {
  struct Case {
    Fault fault;
    int failures;  // how many answers fail before a good one
    int retries;
    std::size_t requests;  // asked of the transport in all
    bool whole;            // the last answer
  } cases[] = {
      {Fault::CloseWithoutAnswer, 2, 3, 3, true},
      {Fault::CutOffBody, 1, 3, 2, true},
      {Fault::Status500, 1, 3, 2, true},
      {Fault::Status500, 1, 0, 1, false},  // no retries: the failure is the answer
      {Fault::CloseWithoutAnswer, 5, 2, 3, false},
      {Fault::Status404, 1, 3, 1, false},  // a 4xx is final
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    SetUp();
    TheSite().SetFault("latestinfo", c.fault, c.failures);
    PoliteFetcher fetcher(http, Quick(c.retries));
    const FetchResult r = fetcher.Get(kLatest);
    // (libcurl itself may send a request once more when a reused connection
    // closes without an answer, so the site may see more.)
    EXPECT_GE(Requests(), c.requests);
    EXPECT_EQ(r.Whole(), c.whole);
    EXPECT_EQ(fetcher.RequestsMade(), static_cast<long>(c.requests));
    EXPECT_EQ(fetcher.RetriedRequests(), static_cast<long>(c.requests - 1));
  }
}

TEST_F(PoliteFetcherTest, PostsAreTriedAgainToo) {
  TheSite().SetFault("POST /13/", Fault::CutOffBody, 1);
  PoliteFetcher fetcher(http, Quick(1));
  EXPECT_TRUE(fetcher.Post(SiteUrl("/13/index.php"), "a=1").Whole());
  EXPECT_EQ(fetcher.RequestsMade(), 2);
  EXPECT_TRUE(fetcher.AnyResponse());
}

TEST_F(PoliteFetcherTest, NoAnswerAnywhereIsCounted) {
  TheSite().SetFault("/", Fault::CloseWithoutAnswer);
  PoliteFetcher fetcher(http, Quick(0));
  fetcher.Get(kLatest);
  fetcher.Post(SiteUrl("/13/index.php"), "a=1");
  EXPECT_EQ(fetcher.RequestsMade(), 2);
  EXPECT_FALSE(fetcher.AnyResponse());
}

// A transport that never answers and notes when it was asked.
class SilentTransport : public Fetcher {
 public:
  FetchResult Get(const std::string&) override { return Note(); }
  FetchResult Post(const std::string&, const std::string&) override { return Note(); }
  std::vector<std::chrono::steady_clock::time_point> calls;

 private:
  FetchResult Note() {
    calls.push_back(std::chrono::steady_clock::now());
    return {};
  }
};

// Each retry waits twice as long as the one before, up to the cap. A wait
// is never shorter than asked for; the upper bounds are loose, as the machine
// may be busy, but far below what an uncapped wait would take.
TEST(PoliteFetcherWaits, EachRetryWaitsLongerUpToTheCap) {
  using ms = std::chrono::milliseconds;
  struct Case {
    ms wait, cap;
    std::vector<ms> gaps;  // between the transport's calls
    ms lastBelow;
  } cases[] = {
      {ms(20), ms(60000), {ms(20), ms(40), ms(80), ms(160)}, ms(60000)},
      {ms(50), ms(100), {ms(50), ms(100), ms(100), ms(100), ms(100)}, ms(400)},  // uncapped: 800
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap.count());
    SilentTransport transport;
    Politeness p;
    p.pause = ms(0);
    p.retries = static_cast<int>(c.gaps.size());
    p.retryWait = c.wait;
    p.retryWaitMax = c.cap;
    PoliteFetcher fetcher(transport, p);
    EXPECT_FALSE(fetcher.Get(kLatest).responded);
    ASSERT_EQ(transport.calls.size(), c.gaps.size() + 1);
    for (std::size_t i = 0; i < c.gaps.size(); ++i)
      EXPECT_GE(transport.calls[i + 1] - transport.calls[i], c.gaps[i]) << "retry " << i + 1;
    EXPECT_LT(transport.calls.back() - transport.calls[transport.calls.size() - 2], c.lastBelow);
  }
}

TEST_F(PoliteFetcherTest, AStopIsNotKeptWaiting) {
  TheSite().SetFault("latestinfo", Fault::CloseWithoutAnswer);
  std::atomic<bool> stop{false};
  HttpTransport stoppable(&stop);
  Politeness slow = Quick(5);
  slow.pause = std::chrono::milliseconds(200);
  slow.retryWait = std::chrono::seconds(30);
  PoliteFetcher fetcher(stoppable, slow, &stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetcher.Get(kLatest).responded);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(fetcher.RequestsMade(), 1);
  EXPECT_EQ(fetcher.RetriedRequests(), 0);
}

// ------------------------------------------------------------ pushback

using ms = std::chrono::milliseconds;

TEST(AdaptivePause, AtLeastTheBaseAndAsLongAsTheAnswerTookUpToTenSeconds) {
  Politeness p;  // 300 ms
  EXPECT_EQ(PauseAfter(p, ms(2)), ms(300));
  EXPECT_EQ(PauseAfter(p, ms(1200)), ms(1200));
  EXPECT_EQ(PauseAfter(p, std::chrono::seconds(45)), ms(10000));
  p.pause = ms(15000);  // a pause chosen longer than the cap stays
  EXPECT_EQ(PauseAfter(p, ms(1200)), ms(15000));
  // The answer is followed at its own precision: an answer of 0.2 ms with
  // no pause of our own is 0.2 ms, not a whole millisecond.
  p.pause = ms(0);
  EXPECT_EQ(PauseAfter(p, std::chrono::microseconds(200)), std::chrono::microseconds(200));
  EXPECT_EQ(PauseAfter(p, std::chrono::microseconds(1200)), std::chrono::microseconds(1200));
}

// A transport that answers from a script (the last answer for good) and
// notes when it was asked.
class ScriptedTransport : public Fetcher {
 public:
  explicit ScriptedTransport(std::vector<FetchResult> answers) : answers_(std::move(answers)) {}
  FetchResult Get(const std::string&) override { return Next(); }
  FetchResult Post(const std::string&, const std::string&) override { return Next(); }
  std::vector<std::chrono::steady_clock::time_point> calls;

 private:
  FetchResult Next() {
    calls.push_back(std::chrono::steady_clock::now());
    return answers_[std::min(calls.size(), answers_.size()) - 1];
  }
  std::vector<FetchResult> answers_;
};

FetchResult Answer(long status, std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
  FetchResult r;
  r.responded = true;
  r.complete = true;
  r.status = status;
  r.retryAfter = retryAfter;
  return r;
}

// A refusal waits longer each time, for at most `refusalTries` tries; the
// Retry-After of a 429 or 503 is obeyed, up to its cap.
TEST(PoliteFetcherWaits, RefusalsWaitLongerEachTimeThenGiveUp) {
  struct Case {
    const char* name;
    std::vector<FetchResult> answers;
    int retries;
    std::vector<ms> gaps;  // at least, between the transport's calls
    bool refused;
    long status;  // of the answer handed up
  } cases[] = {
      {"403 for good", {Answer(403)}, 2, {ms(30), ms(60), ms(120)}, true, 403},
      {"403 twice", {Answer(403), Answer(403), Answer(200)}, 0, {ms(30), ms(60)}, false, 200},
      {"429 after its retries", {Answer(429)}, 2, {ms(5), ms(10), ms(30), ms(60), ms(120)}, true, 429},
      {"429 without retries", {Answer(429), Answer(200)}, 0, {ms(30)}, false, 200},
      {"a refusal's Retry-After when longer",
       {Answer(403, std::chrono::seconds(1)), Answer(200)},
       0,
       {ms(1000)},
       false,
       200},
      {"503 is no refusal", {Answer(503)}, 1, {ms(5)}, false, 503},
      {"404 is final", {Answer(404)}, 3, {}, false, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport transport(c.answers);
    Politeness p;
    p.pause = ms(0);
    p.retries = c.retries;
    p.retryWait = ms(5);
    p.refusalTries = 3;
    p.refusalWait = ms(30);
    PoliteFetcher fetcher(transport, p);
    EXPECT_EQ(fetcher.Get(kLatest).status, c.status);
    EXPECT_EQ(fetcher.Refused(), c.refused);
    ASSERT_EQ(transport.calls.size(), c.gaps.size() + 1);
    for (std::size_t i = 0; i < c.gaps.size(); ++i)
      EXPECT_GE(transport.calls[i + 1] - transport.calls[i], c.gaps[i]) << "try " << i + 1;
    EXPECT_EQ(fetcher.RetriedRequests(), static_cast<long>(c.gaps.size()));
  }
  // A Retry-After beyond the cap waits the cap.
  ScriptedTransport transport({Answer(503, std::chrono::seconds(3600)), Answer(200)});
  Politeness p;
  p.pause = ms(0);
  p.retries = 1;
  p.retryAfterMax = ms(50);
  PoliteFetcher fetcher(transport, p);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fetcher.Get(kLatest).status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// Against the stand-in: Retry-After in seconds and as a date is obeyed as
// sent, however short the retry wait; the refusal's body arrives as it was
// sent but is no page.
TEST_F(PoliteFetcherTest, RetryAfterIsObeyedAsSent) {
  for (const Fault fault : {Fault::TooManyRequests, Fault::TooManyRequestsDate}) {
    SCOPED_TRACE(static_cast<int>(fault));
    SetUp();
    // "1", or the date 2 s ahead in whole seconds: 1 to 2 s from now.
    TheSite().SetRetryAfter(fault == Fault::TooManyRequests ? 1 : 2);
    TheSite().SetFault("latestinfo", fault, 1);
    PoliteFetcher fetcher(http, Quick(2));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(fetcher.Get(kLatest).Whole());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, ms(fault == Fault::TooManyRequests ? 1000 : 950));
    EXPECT_EQ(fetcher.RequestsMade(), 2);
    EXPECT_EQ(fetcher.RetriedRequests(), 1);
    EXPECT_FALSE(fetcher.Refused());
  }
  // The transport reads both forms (libcurl's reading): the seconds as
  // sent, a date as the seconds from now; 0 or a date past asks for no wait.
  struct Case {
    Fault fault;
    int seconds;
    std::optional<std::chrono::seconds> least, most;
  } cases[] = {
      {Fault::TooManyRequests, 120, std::chrono::seconds(120), std::chrono::seconds(120)},
      {Fault::TooManyRequests, 3600, std::chrono::seconds(3600), std::chrono::seconds(3600)},
      {Fault::TooManyRequestsDate, 120, std::chrono::seconds(118), std::chrono::seconds(120)},
      {Fault::TooManyRequests, 0, std::nullopt, std::nullopt},
      {Fault::TooManyRequestsDate, -60, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    SetUp();
    TheSite().SetRetryAfter(c.seconds);
    TheSite().SetFault("latestinfo", c.fault, 1);
    HttpTransport bare;
    const FetchResult r = bare.Get(kLatest);
    EXPECT_EQ(r.status, 429);
    EXPECT_FALSE(r.Whole());
    EXPECT_EQ(r.retryAfter.has_value(), c.least.has_value());
    if (r.retryAfter && c.least) {
      EXPECT_GE(*r.retryAfter, *c.least);
      EXPECT_LE(*r.retryAfter, *c.most);
    }
    // The next answer has none.
    EXPECT_FALSE(bare.Get(kLatest).retryAfter.has_value());
  }
  TheSite().SetRetryAfter(1);
}

TEST_F(PoliteFetcherTest, ARefusalForAWhileIsWaitedOutAndForGoodIsReported) {
  Politeness p = Quick(2);
  p.refusalTries = 3;
  p.refusalWait = ms(20);
  TheSite().SetFault("latestinfo", Fault::Forbidden, 2);
  {
    PoliteFetcher fetcher(http, p);
    EXPECT_TRUE(fetcher.Get(kLatest).Whole());
    EXPECT_FALSE(fetcher.Refused());
    EXPECT_EQ(fetcher.RequestsMade(), 3);
  }
  SetUp();
  TheSite().SetFaultFor("latestinfo", Fault::Forbidden, std::chrono::hours(1));
  PoliteFetcher fetcher(http, p);
  const FetchResult r = fetcher.Get(kLatest);
  EXPECT_EQ(r.status, 403);
  EXPECT_TRUE(fetcher.Refused());
  EXPECT_EQ(fetcher.RequestsMade(), 4);  // the first and 3 tries
  EXPECT_EQ(Requests(), 4u);
}

// A site that slows down slows us down: the pause after a slow answer is at
// least as long as the answer took.
TEST_F(PoliteFetcherTest, ThePauseFollowsASlowAnswer) {
  TheSite().SetAnswerDelay(ms(800));
  TheSite().SetFault("latestinfo", Fault::SlowAnswer, 1);
  PoliteFetcher fetcher(http, Quick(0));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(fetcher.Get(kLatest).Whole());
  EXPECT_GE(fetcher.LastPause(), ms(800));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, ms(1600));  // the answer, then as long again
  EXPECT_TRUE(fetcher.Get(kLatest).Whole());
  EXPECT_LT(fetcher.LastPause(), ms(800)) << "a quick answer again: the pause comes back down";
  TheSite().SetAnswerDelay(ms(1500));
}

TEST(Politeness, PausesOfAJobAndOfTheCityRefresh) {
  unsetenv("PELUN_PAUSE_MS");
  unsetenv("PELUN_RETRY_WAIT_MS");
  unsetenv("PELUN_REFUSAL_WAIT_MS");
  EXPECT_EQ(Politeness::ForJob().refusalTries, 3);
  EXPECT_EQ(Politeness::ForJob().refusalWait, std::chrono::minutes(1));
  EXPECT_EQ(Politeness::ForJob().retryAfterMax, std::chrono::minutes(10));
  EXPECT_EQ(Politeness::ForJob().pauseFollowMax, std::chrono::seconds(10));
  EXPECT_EQ(Politeness::ForJob(0, ms(1200)).pause, ms(1200));  // a chosen pause
  EXPECT_EQ(Politeness::ForJob(0, ms(100)).pause, ms(300));    // never below the usual one
  setenv("PELUN_REFUSAL_WAIT_MS", "11", 1);
  EXPECT_EQ(Politeness::ForJob().refusalWait, ms(11));
  unsetenv("PELUN_REFUSAL_WAIT_MS");
  EXPECT_EQ(Politeness::ForJob().pause, std::chrono::milliseconds(300));
  EXPECT_EQ(Politeness::ForJob().retries, 0);
  EXPECT_EQ(Politeness::ForJob(2).retries, 2);
  EXPECT_EQ(Politeness::ForJob().retryWait, std::chrono::milliseconds(2000));
  EXPECT_EQ(Politeness::ForCityRefresh().pause, std::chrono::milliseconds(500));
  EXPECT_EQ(Politeness::ForCityRefresh().retries, 0);
  // Tests shorten them; a value that is not a number of milliseconds is ignored.
  setenv("PELUN_PAUSE_MS", "7", 1);
  setenv("PELUN_RETRY_WAIT_MS", "9", 1);
  EXPECT_EQ(Politeness::ForJob().pause, std::chrono::milliseconds(7));
  EXPECT_EQ(Politeness::ForJob().retryWait, std::chrono::milliseconds(9));
  EXPECT_EQ(Politeness::ForCityRefresh().pause, std::chrono::milliseconds(7));
  setenv("PELUN_PAUSE_MS", "-1", 1);
  EXPECT_EQ(Politeness::ForJob().pause, std::chrono::milliseconds(300));
  setenv("PELUN_PAUSE_MS", "5x", 1);
  EXPECT_EQ(Politeness::ForCityRefresh().pause, std::chrono::milliseconds(500));
  unsetenv("PELUN_PAUSE_MS");
  unsetenv("PELUN_RETRY_WAIT_MS");
}

}  // namespace
}  // namespace pelun
