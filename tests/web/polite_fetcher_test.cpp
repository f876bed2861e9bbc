// The polite layer over the real transport, against the stand-in site:
// retries and their waits, what is final, stops, and the counts it keeps.
#include "web/polite_fetcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/site_env.h"

namespace pelun {
namespace {

using testsite::Fault;
using test::SiteUrl;
using test::TheSite;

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
    int failures;          // how many answers fail before a good one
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

TEST(Politeness, PausesOfAJobAndOfTheCityRefresh) {
  unsetenv("PELUN_PAUSE_MS");
  unsetenv("PELUN_RETRY_WAIT_MS");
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
