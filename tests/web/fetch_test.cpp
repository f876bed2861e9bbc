// GetToFile / PostToFile over real HTTPS (and HTTP) to the stand-in site.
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
#include "web/fetch.h"
#include "web/fetch_testing.h"

namespace pelun {
namespace {

using pelun::test::ReadFileBytes;
using pelun::test::SiteHttpUrl;
using pelun::test::SiteUrl;
using pelun::test::TheSite;
using pelun::test::WriteFileBytes;
using testsite::Fault;
using testsite::RequestRecord;

// The listing page's target, asking for the first 50 rows sorted by JigyosyoCd with no search
// terms of its own; the cookie test below shows that its rows come from the search the same
// session posted before it.
const std::string kListing =
    "/13/index.php?action_kouhyou_pref_search_search=true&method=search&p_count=50&p_offset=0"
    "&p_sort_name=JigyosyoCd&p_order=0";

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheSite().ClearFaults();
    TheSite().ClearOverrides();
    TheSite().ClearRequests();
    file = dir / "tmp.dat";
  }
  void TearDown() override {
    TheSite().ClearFaults();
    TheSite().ClearOverrides();
    // Faults and overrides are cleared again, and the short stall limits that
    // StalledTransferIsGivenUp sets are put back to 0, 0, so nothing carries over to later tests
    // that use the same site.
    detail::SetStallLimitsForTesting(0, 0);
  }
  // The requests the site saw whose target contains `needle`.
  static std::vector<RequestRecord> Seen(const std::string& needle) {
    // Matches by substring of the target, so "/13/index.php" also picks up targets that carry a
    // query string after it.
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
    // Names only, in a set, so comparisons ignore the order of the headers; the count check in the
    // first test adds that there are exactly nine entries.
    std::set<std::string> names;
    for (const auto& [k, v] : r.headers) names.insert(k);
    return names;
  }

  test::TempDir dir;
  std::filesystem::path file;
};

TEST_F(FetchTest, PostSendsTheFiveHeadersAndNothingElseOfOurs) {
  // The GET first gives the session its cookie, which is why Cookie is among the POST's nine
  // header names.
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  const std::string body = "method=search&PrefCd=13&searchKeyword=%e4%bb%8b%e8%ad%b7+abc";
  // PostToFile takes a path on the site rather than a full URL.
  const FetchResult r = PostToFile(body, file, "/13/index.php");
  EXPECT_TRUE(r.responded);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);

  const auto posts = Seen("/13/index.php");
  ASSERT_EQ(posts.size(), 2u);
  // posts[0] is the GET above; posts[1] is the POST.
  const RequestRecord& post = posts[1];
  EXPECT_EQ(post.method, "POST");
  // POST goes out as HTTP/1.0, while GET uses HTTP/1.1 (see the next test).
  EXPECT_EQ(post.version, "HTTP/1.0");
  EXPECT_TRUE(post.tls);
  EXPECT_EQ(post.body, body);
  EXPECT_EQ(HeaderNames(post),
            (std::set<std::string>{"Host", "User-Agent", "Content-Length", "Cookie", "Content-Type",
                                   "Accept", "Accept-Language", "Accept-Encoding", "Connection"}));
  EXPECT_EQ(post.headers.size(), 9u);
  EXPECT_EQ(Header(post, "Host"), "www.kaigokensaku.mhlw.go.jp");
  EXPECT_EQ(Header(post, "User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/70.0.3163.100 Safari/537.36");
  // Content-Length is the body's byte count; the keyword is percent-encoded, so this body is 60
  // ASCII bytes (13 + 10 + 15 + 18 + 4).
  EXPECT_EQ(Header(post, "Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(Header(post, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Header(post, "Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(Header(post, "Accept-Language"), "ja,en-US;q=0.7,en;q=0.3");
  EXPECT_EQ(Header(post, "Accept-Encoding"), "none");
  EXPECT_EQ(Header(post, "Connection"), "Keep-Alive");
}

TEST_F(FetchTest, PostWithAnEmptyBodySendsContentLengthZero) {
  // Even with no body, the POST states Content-Length: 0 outright.
  EXPECT_TRUE(PostToFile("", file, "/13/index.php").complete);
  const auto posts = Seen("/13/index.php");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Header(posts[0], "Content-Length"), "0");
  EXPECT_EQ(posts[0].body, "");
}

TEST_F(FetchTest, GetIsHttp11WithoutCacheOrConditionalHeaders) {
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  const auto gets = Seen("/13/index.php");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].method, "GET");
  EXPECT_EQ(gets[0].version, "HTTP/1.1");
  EXPECT_EQ(Header(gets[0], "User-Agent").substr(0, 11), "Mozilla/5.0");
  // This only rules out extra names such as cache or conditional headers; it does not require all
  // four, and Cookie may be missing on a first request.
  for (const auto& name : HeaderNames(gets[0])) {
    EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "Cookie")
        << name;
  }
}

TEST_F(FetchTest, CookieOfTheTopPageCarriesTheSearchToTheListing) {
  // A fresh session means seen[1]'s Cookie is the one this very top page just issued.
  TheSite().ClearSessions();  // the next top page sets a fresh cookie
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  // 港区, 訪問介護 only.
  ASSERT_TRUE(PostToFile("method=search&PrefCd=13&CityCdList[]=13103&ServiceCd[]=110", file,
                         "/13/index.php").complete);
  ASSERT_TRUE(GetToFile(SiteUrl(kListing), file).complete);
  const std::string listing = ReadFileBytes(file);

  const auto seen = TheSite().Requests();
  ASSERT_EQ(seen.size(), 3u);
  const std::string cookie = Header(seen[1], "Cookie");
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(cookie.rfind("PHPSESSID=", 0), 0u) << cookie;
  // The listing GET sends back the same cookie, and that is how the posted search reaches the
  // listing.
  EXPECT_EQ(Header(seen[2], "Cookie"), cookie);

  int expected = 0;
  for (const auto* b : testsite::BusinessesOf(13)) {
    if (b->cityCd == "13103" && b->serviceCd == "110") ++expected;
  }
  ASSERT_GT(expected, 0);
  // The trailing comma stops a prefix match, so an expected 3 cannot match "total":30.
  EXPECT_NE(listing.find("\"total\":" + std::to_string(expected) + ","), std::string::npos) << listing;
  // 13101 is a city code outside the search, so it must not show up in the listing.
  EXPECT_EQ(listing.find("13101"), std::string::npos);

  // A site that lost the session answers the listing with nothing.
  TheSite().ClearSessions();
  ASSERT_TRUE(GetToFile(SiteUrl(kListing), file).complete);
  // With the session gone, the same cookie names nothing, and the listing comes back with total 0.
  EXPECT_NE(ReadFileBytes(file).find("\"total\":0,"), std::string::npos);
}

TEST_F(FetchTest, RedirectsAreFollowedAndBounded) {
  // With the fault limited to 2, the first two requests are redirected and the third is answered,
  // which gives 3 requests and status 200.
  TheSite().SetFault("mapservice", Fault::RedirectLoop, 2);
  const std::string target = "/13/index.php?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";
  FetchResult r = GetToFile(SiteUrl(target), file);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ReadFileBytes(file), testsite::MapServicePage(13));
  EXPECT_EQ(Seen("mapservice").size(), 3u);

  TheSite().ClearRequests();
  // An unlimited loop: GetToFile gives up and reports that it got an answer but not a complete
  // one, keeping the last status, 302. The range 2 to 12 bounds the follow limit without pinning
  // it.
  TheSite().SetFault("mapservice", Fault::RedirectLoop);
  r = GetToFile(SiteUrl(target), file);
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.status, 302);
  const auto n = Seen("mapservice").size();
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 12u);
}

// Error statuses still count as complete, and the error page's body is written to the file.
TEST_F(FetchTest, ErrorPagesAreSaved) {
  struct Case {
    Fault fault;
    long status;
    const char* text;
  };
  for (const Case& c : {Case{Fault::Status500, 500, "Internal Server Error"},
                        Case{Fault::Status404, 404, "Not Found"}}) {
    TheSite().ClearFaults();
    TheSite().SetFault("latestinfo", c.fault);
    const FetchResult r =
        GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
    EXPECT_TRUE(r.responded);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(ReadFileBytes(file).find(c.text), std::string::npos);
  }
  // An unknown page of the site itself, and a POST answered with an error.
  EXPECT_EQ(GetToFile(SiteUrl("/no/such/page"), file).status, 404);
  EXPECT_NE(ReadFileBytes(file).find("Not Found"), std::string::npos);
  // Fault needles can include the method, so this one hits only the POST.
  TheSite().SetFault("POST /13/", Fault::Status500);
  EXPECT_EQ(PostToFile("x=1", file, "/13/index.php").status, 500);
  EXPECT_NE(ReadFileBytes(file).find("Internal Server Error"), std::string::npos);
}

// A port nobody listens on.
int ClosedPort() {
  // Binding to port 0 on loopback lets the kernel choose a free port; getsockname reads it back,
  // and the socket is closed without ever listening, so connecting to that port is refused.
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

TEST_F(FetchTest, NoAnswerLeavesNoFile) {
  WriteFileBytes(file, "an earlier page");
  FetchResult r = GetToFile("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/13/index.php", file);
  EXPECT_FALSE(r.responded);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.status, 0);
  // A request that gets no answer removes the file that was already there instead of leaving its
  // old contents.
  EXPECT_FALSE(std::filesystem::exists(file));

  for (const char* needle : {"GET /13/index.php?action_kouhyou_pref_latestinfo", "POST /13/"}) {
    TheSite().ClearFaults();
    TheSite().SetFault(needle, Fault::CloseWithoutAnswer);
    // Rewritten on every pass, so the existence check shows that this call removed the file.
    WriteFileBytes(file, "an earlier page");
    // A needle starting with "POST" selects PostToFile; any other needle selects the GET.
    r = std::string(needle).rfind("POST", 0) == 0
            ? PostToFile("a=1", file, "/13/index.php")
            : GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
    EXPECT_FALSE(r.responded) << needle;
    EXPECT_FALSE(std::filesystem::exists(file)) << needle;
  }
}

TEST_F(FetchTest, StoppedSiteRefusesAndIsReachedAgainAfterARestart) {
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  TheSite().Stop();
  const FetchResult refused = GetToFile(SiteUrl("/13/index.php"), file);
  const FetchResult refusedPost = PostToFile("a=1", file, "/13/index.php");
  TheSite().Start();
  EXPECT_FALSE(refused.responded);
  EXPECT_FALSE(refusedPost.responded);
  // The refused calls removed the file that the first GET wrote.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
}

TEST_F(FetchTest, EmptyBodyGivesAnEmptyFile) {
  TheSite().SetOverride("latestinfo", "");
  WriteFileBytes(file, "an earlier page");
  const FetchResult r = GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
  EXPECT_TRUE(r.complete);
  ASSERT_TRUE(std::filesystem::exists(file));
  // An empty body still leaves a file of 0 bytes, unlike no answer at all, where the file is
  // removed.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(FetchTest, LongerOldFileIsReplacedEntirely) {
  // 200000 bytes is far larger than the top page, so an exact match shows the old file was cut
  // back rather than partly overwritten.
  WriteFileBytes(file, std::string(200000, 'x'));
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  EXPECT_EQ(ReadFileBytes(file), testsite::TopPage(13));
}

TEST_F(FetchTest, EveryByteIsWrittenNulIncluded) {
  TheSite().SetFault("latestinfo", Fault::NulInBody);
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file).complete);
  std::string expected = testsite::LatestListPage(13);
  // The expected bytes are built the same way the fault builds them, with one NUL in the middle,
  // so any write that stops at a NUL would fail.
  expected.insert(expected.size() / 2, 1, '\0');
  EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST_F(FetchTest, CutOffBodyKeepsWhatArrived) {
  TheSite().SetFault("latestinfo", Fault::CutOffBody);
  const FetchResult r = GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  const std::string page = testsite::LatestListPage(13);
  // The fault cuts the body at half its size, and those bytes stay in the file.
  EXPECT_EQ(ReadFileBytes(file), page.substr(0, page.size() / 2));
}

TEST_F(FetchTest, SlowAnswerArrivesWhole) {
  TheSite().SetFault("latestinfo", Fault::SlowBody);
  const FetchResult r = GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
  // Slowness alone is not treated as a stall; the whole page arrives.
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(ReadFileBytes(file), testsite::LatestListPage(13));
}

TEST_F(FetchTest, StalledTransferIsGivenUp) {
  detail::SetStallLimitsForTesting(1, 2);
  TheSite().SetFault("latestinfo", Fault::Stall);
  const auto t0 = std::chrono::steady_clock::now();
  FetchResult r = GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));  // does not hang
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  const std::string page = testsite::LatestListPage(13);
  // A stalled transfer keeps the half that arrived before it stopped.
  EXPECT_EQ(ReadFileBytes(file), page.substr(0, page.size() / 2));

  // Silence before any answer: no response, no file.
  TheSite().ClearFaults();
  TheSite().SetFault("latestinfo", Fault::StallBeforeAnswer);
  r = GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file);
  EXPECT_FALSE(r.responded);
  // With silence before any status line, nothing counts as answered and no file is left.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(FetchTest, StopRequestEndsATransferInProgress) {
  TheSite().SetFault("latestinfo", Fault::Stall);
  std::atomic<bool> stop{false};
  // The other thread sets the flag after 300 ms, while GetToFile is waiting inside the stalled
  // transfer.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  const FetchResult r =
      GetToFile(SiteUrl("/13/index.php?action_kouhyou_pref_latestinfo_list=true"), file, &stop);
  const auto took = std::chrono::steady_clock::now() - t0;
  stopper.join();
  EXPECT_LT(took, std::chrono::seconds(10));  // the stall itself lasts 20 s
  EXPECT_FALSE(r.complete);

  // Already stopped: nothing is sent.
  TheSite().ClearRequests();
  // The flag is still true, so nothing is sent; the empty request log confirms it.
  EXPECT_FALSE(PostToFile("a=1", file, "/13/index.php", &stop).responded);
  EXPECT_TRUE(TheSite().Requests().empty());
}

TEST_F(FetchTest, HttpAndHttps) {
  const std::string target = "/13/index.php?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";
  ASSERT_TRUE(GetToFile(SiteHttpUrl(target), file).complete);
  EXPECT_EQ(ReadFileBytes(file), testsite::MapServicePage(13));
  ASSERT_TRUE(GetToFile(SiteUrl(target), file).complete);
  ASSERT_TRUE(PostToFile("a=1", file, "/13/index.php").complete);
  const auto seen = TheSite().Requests();
  ASSERT_EQ(seen.size(), 3u);
  // SiteHttpUrl goes over plain HTTP; SiteUrl and PostToFile go over TLS.
  EXPECT_FALSE(seen[0].tls);
  EXPECT_TRUE(seen[1].tls);
  EXPECT_TRUE(seen[2].tls);
}

TEST_F(FetchTest, OneConnectionServesSuccessiveCalls) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  const auto seen = TheSite().Requests();
  ASSERT_EQ(seen.size(), 3u);
  // The same client port on all three requests shows that one kept-alive connection served them
  // all.
  EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
  EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
}

TEST_F(FetchTest, FileThatCannotBeCreatedDropsTheBody) {
  const FetchResult r = GetToFile(SiteUrl("/13/index.php"), dir / "missing" / "tmp.dat");
  EXPECT_TRUE(r.responded);
  EXPECT_FALSE(r.complete);
  // The missing parent folder is not created; the answer arrived but was dropped, so the result is
  // not complete.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(FetchTest, GetIgnoresTheProxyPostUsesIt) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedPort());
  // Both proxy variables point to a dead port; they are unset before the checks, so the last POST
  // reaches the site directly.
  setenv("https_proxy", proxy.c_str(), 1);
  setenv("http_proxy", proxy.c_str(), 1);
  const FetchResult get = GetToFile(SiteUrl("/13/index.php"), file);
  const FetchResult post = PostToFile("a=1", file, "/13/index.php");
  unsetenv("https_proxy");
  unsetenv("http_proxy");
  EXPECT_TRUE(get.complete);
  EXPECT_FALSE(post.responded);  // it went to the (dead) proxy
  EXPECT_TRUE(PostToFile("a=1", file, "/13/index.php").complete);
}

// A thread's requests share one transfer handle: nothing of one request (its
// method, version, headers, body, stop flag) may reach the next one.
TEST_F(FetchTest, NothingOfOneRequestCarriesOverToTheNext) {
  std::atomic<bool> stop{true};
  // The stopped GET sends nothing, so Seen finds four requests: POST, HTTPS GET, empty POST and
  // HTTP GET, at indices 0 to 3.
  EXPECT_FALSE(GetToFile(SiteUrl("/13/index.php"), file, &stop).responded);
  ASSERT_TRUE(PostToFile("a=1", file, "/13/index.php").complete);
  ASSERT_TRUE(GetToFile(SiteUrl("/13/index.php"), file).complete);
  ASSERT_TRUE(PostToFile("", file, "/13/index.php").complete);
  ASSERT_TRUE(GetToFile(SiteHttpUrl("/13/index.php"), file).complete);

  const auto seen = Seen("/13/index.php");
  ASSERT_EQ(seen.size(), 4u);
  // Both GETs come after a POST and must carry none of its method, version, body or extra headers.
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
  // The empty POST that follows a GET still gets its own Content-Length and Content-Type.
  EXPECT_EQ(Header(seen[2], "Content-Length"), "0");
  EXPECT_EQ(Header(seen[2], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[2].body, "");
}

}  // namespace
}  // namespace pelun
