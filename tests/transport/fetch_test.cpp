// HttpGet / HttpPost over real HTTPS (and HTTP) to the stand-in site.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "testsite/site.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "transport/fetch.h"
#include "transport/fetch_testing.h"

namespace pelun {
namespace {

using pelun::test::SiteHttpUrl;
using pelun::test::SiteUrl;
using pelun::test::TheSite;
using testsite::Fault;
using testsite::RequestRecord;

const std::string kForm = SiteUrl("/13/index.php");
const std::string kLatest = SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true");
const std::string kListing =
    "/13/index.php?action_kouhyou_pref_search_search=true&method=search&p_count=50&p_offset=0"
    "&p_sort_name=JigyosyoCd&p_order=0";

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Faults, overrides and the request log are reset before each test, so Seen and Requests list
    // only this test's requests; sessions are not cleared here, so a cookie from an earlier test
    // may still be valid.
    TheSite().ClearFaults();
    TheSite().ClearOverrides();
    TheSite().ClearRequests();
  }
  void TearDown() override {
    TheSite().ClearFaults();
    TheSite().ClearOverrides();
    // Resets the stall limits that StalledTransferIsGivenUp narrows, so that later tests run with
    // the limits set by SetStallLimitsForTesting(0, 0).
    detail::SetStallLimitsForTesting(0, 0);
  }
  // The requests the site saw whose target contains `needle`.
  static std::vector<RequestRecord> Seen(const std::string& needle) {
    // Matches by substring and keeps the site's order, so index 0 is the earliest matching
    // request, e.g. posts[1] below is the second call made.
    std::vector<RequestRecord> out;
    for (auto& r : TheSite().Requests()) {
      if (r.target.find(needle) != std::string::npos) out.push_back(r);
    }
    return out;
  }
  static std::string Header(const RequestRecord& r, const std::string& name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string("<none>") : it->second;
  }
  static std::set<std::string> HeaderNames(const RequestRecord& r) {
    // Only the names are kept; the set comparison ignores how often a name occurs, so a test that
    // cares also checks the header count.
    std::set<std::string> names;
    for (const auto& [k, v] : r.headers) names.insert(k);
    return names;
  }
};

TEST_F(FetchTest, PostSendsTheFiveHeadersAndNothingElseOfOurs) {
  // The GET comes first so the site sets a session cookie, which is why Cookie is among the POST's
  // expected headers.
  ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
  const std::string body = "method=search&PrefCd=13&searchKeyword=%e4%bb%8b%e8%ad%b7+abc";
  const FetchResult r = HttpPost(kForm, body);
  EXPECT_TRUE(r.responded);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);

  const auto posts = Seen("/13/index.php");
  // The GET and the POST both match, in that order.
  ASSERT_EQ(posts.size(), 2u);
  const RequestRecord& post = posts[1];
  EXPECT_EQ(post.method, "POST");
  // POSTs go out as HTTP/1.0, while GetIsHttp11WithoutCacheOrConditionalHeaders expects GETs as
  // HTTP/1.1.
  EXPECT_EQ(post.version, "HTTP/1.0");
  EXPECT_TRUE(post.tls);
  EXPECT_EQ(post.body, body);
  EXPECT_EQ(HeaderNames(post), (std::set<std::string>{"Host", "User-Agent", "Content-Length", "Cookie", "Content-Type",
                                                      "Accept", "Accept-Language", "Accept-Encoding", "Connection"}));
  // Nine names in the set and nine headers in all means the POST sends nothing beyond this list.
  EXPECT_EQ(post.headers.size(), 9u);
  EXPECT_EQ(Header(post, "Host"), "www.kaigokensaku.mhlw.go.jp");
  EXPECT_EQ(Header(post, "User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/70.0.3163.100 Safari/537.36");
  // The body is already percent-encoded ASCII, so its length in chars is its length in bytes.
  EXPECT_EQ(Header(post, "Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(Header(post, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Header(post, "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(Header(post, "Accept-Language"), "ja,en-US;q=0.7,en;q=0.3");
  EXPECT_EQ(Header(post, "Accept-Encoding"), "none");
  EXPECT_EQ(Header(post, "Connection"), "Keep-Alive");
}

TEST_F(FetchTest, PostWithAnEmptyBodySendsContentLengthZero) {
  // An empty body is still sent as a POST, as the Content-Length check below shows.
  EXPECT_TRUE(HttpPost(kForm, "").complete);
  const auto posts = Seen("/13/index.php");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Header(posts[0], "Content-Length"), "0");
  EXPECT_EQ(posts[0].body, "");
}

TEST_F(FetchTest, GetIsHttp11WithoutCacheOrConditionalHeaders) {
  ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
  const auto gets = Seen("/13/index.php");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].method, "GET");
  EXPECT_EQ(gets[0].version, "HTTP/1.1");
  // Only the prefix is checked; the full string is pinned in
  // PostSendsTheFiveHeadersAndNothingElseOfOurs.
  EXPECT_EQ(Header(gets[0], "User-Agent").substr(0, 11), "Mozilla/5.0");
  for (const auto& name : HeaderNames(gets[0])) {
    // A GET may carry only these four headers, and needs none but Host.
    EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "Cookie") << name;
  }
}

TEST_F(FetchTest, CookieOfTheTopPageCarriesTheSearchToTheListing) {
  // Sessions are cleared, so seen[0] is the top-page GET that receives the cookie, seen[1] the
  // search POST and seen[2] the listing GET.
  TheSite().ClearSessions();  // the next top page sets a fresh cookie
  ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
  // 港区, 訪問介護 only.
  ASSERT_TRUE(HttpPost(kForm, "method=search&PrefCd=13&CityCdList[]=13103&ServiceCd[]=110").complete);
  const FetchResult answer = HttpGet(SiteUrl(kListing));
  ASSERT_TRUE(answer.complete);
  const std::string& listing = answer.body;

  const auto seen = TheSite().Requests();
  ASSERT_EQ(seen.size(), 3u);
  const std::string cookie = Header(seen[1], "Cookie");
  // rfind with position 0 only matches at the start, so this checks that the cookie begins with
  // PHPSESSID=.
  EXPECT_EQ(cookie.rfind("PHPSESSID=", 0), 0u) << cookie;
  // The listing GET must send the very cookie the POST sent, so the site links the search to the
  // listing.
  EXPECT_EQ(Header(seen[2], "Cookie"), cookie);

  int expected = 0;
  // The expected total is counted from the site's own data with the same two conditions the POST
  // sent.
  for (const auto* b : testsite::BusinessesOf(13)) {
    if (b->cityCd == "13103" && b->serviceCd == "110") ++expected;
  }
  // A count of zero would make the total check below prove nothing.
  ASSERT_GT(expected, 0);
  EXPECT_NE(listing.find("\"total\":" + std::to_string(expected) + ","), std::string::npos) << listing;
  EXPECT_EQ(listing.find("13101"), std::string::npos);

  // A site that lost the session answers the listing with nothing.
  TheSite().ClearSessions();
  const FetchResult lost = HttpGet(SiteUrl(kListing));
  ASSERT_TRUE(lost.complete);
  // An empty result still arrives as a complete answer; only the JSON total shows that the session
  // was lost.
  EXPECT_NE(lost.body.find("\"total\":0,"), std::string::npos);
}

TEST_F(FetchTest, RedirectsAreFollowedAndBounded) {
  // With a count of 2 the site redirects twice and then serves the page, so mapservice is
  // requested three times: two redirects plus the final answer.
  TheSite().SetFault("mapservice", Fault::RedirectLoop, 2);
  const std::string target = "/13/index.php?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";
  FetchResult r = HttpGet(SiteUrl(target));
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, testsite::MapServicePage(13));
  EXPECT_EQ(Seen("mapservice").size(), 3u);

  TheSite().ClearRequests();
  // Without a count the redirects never end; the client stops following them and returns the last
  // 302 as responded but not complete.
  TheSite().SetFault("mapservice", Fault::RedirectLoop);
  r = HttpGet(SiteUrl(target));
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.status, 302);
  const auto n = Seen("mapservice").size();
  EXPECT_GE(n, 2u);
  // The bounds are loose: they check that some redirects were followed and that the chain was cut
  // off, not the exact limit.
  EXPECT_LE(n, 12u);
}

TEST_F(FetchTest, ErrorPagesAreKept) {
  struct Case {
    Fault fault;
    long status;
    const char* text;
  };
  // Each fault yields its own status and a text that must appear in the body kept from the error
  // page.
  for (const Case& c :
       {Case{Fault::Status500, 500, "Internal Server Error"}, Case{Fault::Status404, 404, "Not Found"}}) {
    // Faults are cleared on each pass, so the earlier case's fault does not also apply.
    TheSite().ClearFaults();
    TheSite().SetFault("latestinfo", c.fault);
    const FetchResult r = HttpGet(kLatest);
    EXPECT_TRUE(r.responded);
    EXPECT_TRUE(r.complete);
    // complete but not Whole: an error status is not a whole page even when its body arrived in
    // full.
    EXPECT_FALSE(r.Whole());
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.text), std::string::npos);
  }
  // An unknown page of the site itself, and a POST answered with an error.
  const FetchResult unknown = HttpGet(SiteUrl("/no/such/page"));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("Not Found"), std::string::npos);
  // The fault key includes the method, so it hits the POST only; the needles further down use the
  // same form.
  TheSite().SetFault("POST /13/", Fault::Status500);
  const FetchResult failedPost = HttpPost(kForm, "x=1");
  EXPECT_EQ(failedPost.status, 500);
  EXPECT_NE(failedPost.body.find("Internal Server Error"), std::string::npos);
}

// A port nobody listens on.
int ClosedPort() {
  // The socket is bound to port 0 (a{} zeroes sin_port), so the kernel picks a free loopback port;
  // getsockname reads it back and close releases it with nothing listening.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Each call answers with its own page: a request without an answer never
// yields the page of the request before it.
TEST_F(FetchTest, NoAnswerGivesNoPageNotEvenTheLastOne) {
  // A whole page is fetched first, so a leftover body from it would show up in the failed calls
  // below.
  ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).Whole());
  // A refused connection gives responded false, status 0 and an empty body, not the page fetched
  // just before.
  FetchResult r = HttpGet("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/13/index.php");
  EXPECT_FALSE(r.responded);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.body.empty());

  // One needle is for a GET and one for a POST; the site closes the connection without answering
  // either.
  for (const char* needle : {"GET /13/index.php?action_kouhyou_pref_latestinfo", "POST /13/"}) {
    TheSite().ClearFaults();
    // Each pass fetches a fresh whole page before the failing call, for the same reason as above.
    ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).Whole());
    TheSite().SetFault(needle, Fault::CloseWithoutAnswer);
    // The needle's prefix chooses the call: POST to the form, otherwise a GET of the latest-info
    // page.
    r = std::string(needle).rfind("POST", 0) == 0 ? HttpPost(kForm, "a=1") : HttpGet(kLatest);
    EXPECT_FALSE(r.responded) << needle;
    EXPECT_TRUE(r.body.empty()) << needle;
  }
}

TEST_F(FetchTest, StoppedSiteRefusesAndIsReachedAgainAfterARestart) {
  ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
  // Both requests are made while the site is stopped and their results kept; the site is started
  // again before any check.
  TheSite().Stop();
  const FetchResult refused = HttpGet(SiteUrl("/13/index.php"));
  const FetchResult refusedPost = HttpPost(kForm, "a=1");
  TheSite().Start();
  EXPECT_FALSE(refused.responded);
  EXPECT_FALSE(refusedPost.responded);
  EXPECT_TRUE(refused.body.empty());
  // After the restart a new call completes again, even though successive calls otherwise share one
  // connection.
  EXPECT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
}

TEST_F(FetchTest, EmptyBodyIsAWholeEmptyPage) {
  // The override replaces the latest-info page with an empty body.
  TheSite().SetOverride("latestinfo", "");
  const FetchResult r = HttpGet(kLatest);
  // A 200 answer with no bytes counts as a whole page.
  EXPECT_TRUE(r.Whole());
  EXPECT_TRUE(r.body.empty());
}

TEST_F(FetchTest, EveryByteArrivesNulIncluded) {
  TheSite().SetFault("latestinfo", Fault::NulInBody);
  const FetchResult r = HttpGet(kLatest);
  ASSERT_TRUE(r.complete);
  std::string expected = testsite::LatestListPage(13);
  // The site puts one NUL in the middle, and the expected body is built the same way, e.g. for a
  // 10-byte page at index 5; an equal result means no byte was dropped at the NUL.
  expected.insert(expected.size() / 2, 1, '\0');
  EXPECT_EQ(r.body, expected);
}

TEST_F(FetchTest, CutOffBodyKeepsWhatArrivedAndSaysSo) {
  TheSite().SetFault("latestinfo", Fault::CutOffBody);
  const FetchResult r = HttpGet(kLatest);
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  EXPECT_FALSE(r.Whole());
  const std::string page = testsite::LatestListPage(13);
  // The site stops after half the page; those bytes are kept and complete is false.
  EXPECT_EQ(r.body, page.substr(0, page.size() / 2));
}

TEST_F(FetchTest, SlowAnswerArrivesWhole) {
  TheSite().SetFault("latestinfo", Fault::SlowBody);
  const FetchResult r = HttpGet(kLatest);
  EXPECT_TRUE(r.complete);
  // A slow but steady body is not cut off by the stall limits.
  EXPECT_EQ(r.body, testsite::LatestListPage(13));
}

TEST_F(FetchTest, StalledTransferIsGivenUp) {
  // Narrows the stall limits so the stalled transfer is given up within seconds; TearDown puts
  // them back.
  detail::SetStallLimitsForTesting(1, 2);
  TheSite().SetFault("latestinfo", Fault::Stall);
  const auto t0 = std::chrono::steady_clock::now();
  FetchResult r = HttpGet(kLatest);
  // The only timing claim is that the call returns well within 15 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));  // does not hang
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  const std::string page = testsite::LatestListPage(13);
  // The stall begins after half the page, so that half is kept as the body.
  EXPECT_EQ(r.body, page.substr(0, page.size() / 2));

  // Silence before any answer: no response, no page.
  TheSite().ClearFaults();
  // This time no byte of the answer arrives before the silence.
  TheSite().SetFault("latestinfo", Fault::StallBeforeAnswer);
  r = HttpGet(kLatest);
  EXPECT_FALSE(r.responded);
  EXPECT_TRUE(r.body.empty());
  // It is told as a time-out by libcurl's code, whatever its words.
  EXPECT_EQ(r.failure, FetchFailure::Connection);
  EXPECT_EQ(r.transportCode, CURLE_OPERATION_TIMEDOUT);
  // FailureCauseLine picks the time-out wording from the code CURLE_OPERATION_TIMEDOUT; only the
  // fixed prefix is checked, since libcurl's text follows it in the brackets.
  EXPECT_EQ(FailureCauseLine(r.failure, r.transportCode, r.failureText)
                .rfind("原因: サイトからの応答が時間内にありませんでした（", 0),
            0u)
      << r.failureText;
}

TEST_F(FetchTest, StopRequestEndsATransferInProgress) {
  TheSite().SetFault("latestinfo", Fault::Stall);
  // The flag is shared with the stopper thread, which sets it while HttpGet is still waiting on
  // the stalled site.
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  // HttpGet is given a pointer to the flag; setting it mid-transfer ends the call early.
  const FetchResult r = HttpGet(kLatest, &stop);
  const auto took = std::chrono::steady_clock::now() - t0;
  // The thread is joined before the checks, so it has finished with stop by the time the test
  // reuses the flag.
  stopper.join();
  EXPECT_LT(took, std::chrono::seconds(10));  // the stall itself lasts 20 s
  EXPECT_FALSE(r.complete);

  // Already stopped: nothing is sent.
  TheSite().ClearRequests();
  // stop is still true, so the POST is not sent at all and the site's request log stays empty.
  EXPECT_FALSE(HttpPost(kForm, "a=1", &stop).responded);
  EXPECT_TRUE(TheSite().Requests().empty());
}

TEST_F(FetchTest, HttpAndHttps) {
  const std::string target = "/13/index.php?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";
  // SiteHttpUrl gives the plain-HTTP address of the same page.
  const FetchResult plain = HttpGet(SiteHttpUrl(target));
  ASSERT_TRUE(plain.complete);
  EXPECT_EQ(plain.body, testsite::MapServicePage(13));
  ASSERT_TRUE(HttpGet(SiteUrl(target)).complete);
  ASSERT_TRUE(HttpPost(kForm, "a=1").complete);
  const auto seen = TheSite().Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].tls);
  EXPECT_TRUE(seen[1].tls);
  // The log order matches the call order: plain GET, then HTTPS GET, then HTTPS POST.
  EXPECT_TRUE(seen[2].tls);
}

TEST_F(FetchTest, OneConnectionServesSuccessiveCalls) {
  // Three identical GETs are made one after another.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
  const auto seen = TheSite().Requests();
  ASSERT_EQ(seen.size(), 3u);
  // The same client port on each request shows that the three GETs shared one connection.
  EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
  EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
}

TEST_F(FetchTest, GetIgnoresTheProxyPostUsesIt) {
  // The proxy variables point at a closed port, so any request sent through them fails.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedPort());
  setenv("https_proxy", proxy.c_str(), 1);
  setenv("http_proxy", proxy.c_str(), 1);
  const FetchResult get = HttpGet(SiteUrl("/13/index.php"));
  const FetchResult post = HttpPost(kForm, "a=1");
  // The variables are removed before any check, so later requests never see them.
  unsetenv("https_proxy");
  unsetenv("http_proxy");
  EXPECT_TRUE(get.complete);
  EXPECT_FALSE(post.responded);  // it went to the (dead) proxy
  // With the variables gone the POST reaches the site again, so the proxy is not kept from the
  // earlier call.
  EXPECT_TRUE(HttpPost(kForm, "a=1").complete);
}

// A thread's requests share one transfer handle: nothing of one request (its
// method, version, headers, body, stop flag) may reach the next one.
TEST_F(FetchTest, NothingOfOneRequestCarriesOverToTheNext) {
  // The stop flag is already set, so this GET is never sent; the site logs four requests below,
  // not five.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(HttpGet(SiteUrl("/13/index.php"), &stop).responded);
  ASSERT_TRUE(HttpPost(kForm, "a=1").complete);
  ASSERT_TRUE(HttpGet(SiteUrl("/13/index.php")).complete);
  ASSERT_TRUE(HttpPost(kForm, "").complete);
  ASSERT_TRUE(HttpGet(SiteHttpUrl("/13/index.php")).complete);

  const auto seen = Seen("/13/index.php");
  // In order: the a=1 POST over HTTPS, a GET over HTTPS, the empty POST over HTTPS, a GET over
  // HTTP.
  ASSERT_EQ(seen.size(), 4u);
  // Each GET follows a POST, so any leftover method, version, body or header from that POST would
  // show up here.
  for (const std::size_t get : {1u, 3u}) {
    EXPECT_EQ(seen[get].method, "GET") << get;
    EXPECT_EQ(seen[get].version, "HTTP/1.1") << get;
    EXPECT_EQ(seen[get].body, "") << get;
    for (const auto& name : HeaderNames(seen[get])) {
      EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "Cookie") << name;
    }
  }
  EXPECT_TRUE(seen[1].tls);
  EXPECT_FALSE(seen[3].tls);
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].version, "HTTP/1.0");
  EXPECT_TRUE(seen[2].tls);
  // The empty POST follows the a=1 POST, so a Content-Length of 0 and an empty body show the
  // earlier body was not reused.
  EXPECT_EQ(Header(seen[2], "Content-Length"), "0");
  EXPECT_EQ(Header(seen[2], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[2].body, "");
}

}  // namespace
}  // namespace pelun

namespace pelun {
namespace {

// Why a request got no answer: a site that cannot be reached, and a site
// whose certificate comes from an authority the client does not trust (a
// second stand-in with certificates of its own; the client trusts only the
// first's authority). A stop is no failure, and an answer is none either.
TEST(FetchFailureTest, TheCauseOfNoAnswerIsClassified) {
  // Calling TheSite() first makes sure the trusted site exists before the second one is set up.
  test::TheSite();  // the client trusts this site's authority
  test::TempDir dir;
  testsite::Site::Options options;
  // The second site works in its own temp directory, so it has certificates of its own.
  options.workDir = dir / "other-certs";
  testsite::Site other(options);
  other.Start();

  // Nothing listens on port 1.
  const FetchResult refused = HttpGet("https://127.0.0.1:1/13/index.php");
  EXPECT_FALSE(refused.responded);
  EXPECT_EQ(refused.failure, FetchFailure::Connection);
  EXPECT_EQ(refused.transportCode, CURLE_COULDNT_CONNECT);
  EXPECT_FALSE(refused.failureText.empty());
  // The text must be a single line.
  EXPECT_EQ(refused.failureText.find('\n'), std::string::npos);

  // The second site over HTTPS presents a certificate the client does not trust.
  const std::string untrustedUrl = "https://127.0.0.1:" + std::to_string(other.HttpsPort()) + "/13/index.php";
  const FetchResult untrusted = HttpGet(untrustedUrl);
  EXPECT_FALSE(untrusted.responded);
  EXPECT_EQ(untrusted.failure, FetchFailure::Certificate) << untrusted.failureText;
  EXPECT_EQ(untrusted.transportCode, CURLE_PEER_FAILED_VERIFICATION) << untrusted.failureText;
  EXPECT_NE(untrusted.failureText.find("certificate"), std::string::npos) << untrusted.failureText;
  // A POST to the same address gives the same classification as the GET.
  const FetchResult posted = HttpPost(untrustedUrl, "a=1");
  EXPECT_EQ(posted.failure, FetchFailure::Certificate) << posted.failureText;
  // The same second site over plain HTTP answers: no failure.
  const FetchResult plain = HttpGet("http://127.0.0.1:" + std::to_string(other.HttpPort()) + "/13/index.php");
  EXPECT_TRUE(plain.responded);
  EXPECT_EQ(plain.failure, FetchFailure::None);
  EXPECT_TRUE(plain.failureText.empty());
  // An answer, even from the site whose certificate was refused, carries no failure: empty text
  // and code 0.
  EXPECT_EQ(plain.transportCode, 0);

  std::atomic<bool> stop{true};
  // A call stopped before sending reports no failure, even to a port that would refuse it.
  EXPECT_EQ(HttpGet("https://127.0.0.1:1/", &stop).failure, FetchFailure::None);
  other.Stop();
}

TEST(FetchFailureTest, TheCauseLineSaysWhichByTheTransportsCodeAndKeepsItsWords) {
  // With no failure the line is empty whatever the text.
  EXPECT_EQ(FailureCauseLine(FetchFailure::None, 0, "x"), "");
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_COULDNT_CONNECT, "Failed to connect"),
            "原因: サイトに接続できませんでした（Failed to connect）。");
  // Host and proxy name errors share one wording, with a second sentence added.
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_COULDNT_RESOLVE_HOST,
                             "Could not resolve host: www.kaigokensaku.mhlw.go.jp"),
            "原因: サイトの名前が見つかりませんでした（Could not resolve host: www.kaigokensaku.mhlw.go.jp）。"
            "インターネットへの接続を確かめてください。");
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: p"),
            "原因: サイトの名前が見つかりませんでした（Could not resolve proxy: p）。"
            "インターネットへの接続を確かめてください。");
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_OPERATION_TIMEDOUT,
                             "Connection timed out after 30001 milliseconds"),
            "原因: サイトからの応答が時間内にありませんでした（Connection timed out after 30001 milliseconds）。");
  // The code decides, not the words: a time-out in other words is one, and
  // words that speak of one under another code are not.
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_OPERATION_TIMEDOUT, "Operation too slow"),
            "原因: サイトからの応答が時間内にありませんでした（Operation too slow）。");
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_RECV_ERROR, "resolve timed out"),
            "原因: サイトに接続できませんでした（resolve timed out）。");
  // Empty text drops the bracketed part altogether.
  EXPECT_EQ(FailureCauseLine(FetchFailure::Connection, CURLE_COULDNT_CONNECT, ""),
            "原因: サイトに接続できませんでした。");
  const std::string certificate =
      FailureCauseLine(FetchFailure::Certificate, CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem");
  EXPECT_EQ(certificate.rfind("原因: サイトの証明書を確認できませんでした（SSL certificate problem）。", 0), 0u)
      << certificate;
  // The certificate line also carries a further sentence of advice, still on one line.
  EXPECT_NE(certificate.find("時間を置いても直りません。"), std::string::npos);
  EXPECT_EQ(certificate.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace pelun
