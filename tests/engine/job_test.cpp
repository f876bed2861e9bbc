// The whole job against the stand-in site over HTTPS: requests, CSV bytes,
// host calls, stop requests, failures and the job's life.
#include "engine/job.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "run/end_report.h"
#include "engine/search_body.h"
#include "transport/fetch.h"
#include "site/catalog.h"
#include "site/site_urls.h"
#include "testsite/site.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

using testsite::Business;
using testsite::BusinessesOf;
using testsite::Fault;
using Status = std::tuple<std::string, int, int>;  // area name (UTF-8), done, total
using Outcomes = std::vector<JobOutcome>;

// --- What the file must hold, worked out from the stand-in's data ---------

std::string Pad3(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3.3d", n);
  return buf;
}

std::string DetailUrlOf(const Business& b, int sequence, bool latest) {
  return "https://www.kaigokensaku.mhlw.go.jp/" + PrefectureCode(b.pref) + "/index.php?action_kouhyou_detail_" +
         Pad3(sequence) + "_kihon=true&JigyosyoCd=" + b.BusinessCode() + "&ServiceCd=" + b.serviceCd +
         (latest ? "" : "&Type=search");
}

std::string Normalised(const std::string& utf8) { return TrimText(ToHalfWidth(Cp932Literal(utf8))); }

std::string UpdateTypeOf(const Business& b) {
  std::vector<std::string> kinds;
  if (b.updateIcons.find("_shinki.png") != std::string::npos) kinds.push_back("新規事業所");
  if (b.updateIcons.find("_kouhyou.png") != std::string::npos) kinds.push_back("公表情報更新");
  if (b.updateIcons.find("_tokushoku.png") != std::string::npos) kinds.push_back("事業所の特色更新");
  std::string out;
  for (const auto& k : kinds) out += (out.empty() ? "" : "、") + k;
  return Cp932Literal(out);
}

BusinessRow ExpectedRow(const Business& b, int sequence, bool latest = false) {
  BusinessRow r = BusinessRow::WithDefaults(DetailUrlOf(b, sequence, latest));
  r[kColJigyosyoNo] = Cp932Literal(b.jigyosyoCd);
  r[kColName] = Cp932Literal(b.name);
  r[kColNameKana] = Cp932Literal(b.nameKana);
  r[kColServiceKind] = Cp932Literal(b.serviceKind);
  r[kColPostalCode] = Cp932Literal(b.postalCode);
  r[kColAddress] = Normalised(b.address);
  r[kColTel] = Normalised(b.tel);
  r[kColFax] = Cp932Literal(b.fax);
  r[kColUrl] = Cp932Literal(b.url);
  r[kColManager] = Cp932Literal(b.manager);
  r[kColManagerTitle] = Cp932Literal(b.managerTitle);
  r[kColStartDate] = Cp932Literal(b.startDate);
  r[kColDesignatedDate] = Cp932Literal(b.designatedDate);
  r[kColRenewalDate] = Cp932Literal(b.renewalDate);
  r[kColCorpKind] = Cp932Literal(b.corpKind);
  r[kColCorpName] = Cp932Literal(b.corpName);
  r[kColCorpNameKana] = Cp932Literal(b.corpNameKana);
  r[kColCorpNumber] = Cp932Literal(b.corpNumber);
  r[kColCorpPostalCode] = Cp932Literal(b.corpPostalCode);
  r[kColCorpAddress] = Normalised(b.corpAddress);
  r[kColCorpTel] = Normalised(b.corpTel);
  r[kColCorpFax] = Normalised(b.corpFax);
  r[kColCorpUrl] = Cp932Literal(b.corpUrl);
  r[kColCorpRepresentative] = Cp932Literal(b.corpRep);
  r[kColCorpRepresentativeTitle] = Cp932Literal(b.corpRepTitle);
  r[kColCorpFoundedDate] = Cp932Literal(b.corpFounded);
  r[kColWelfareAid] = Cp932Literal(b.welfareAid ? "あり" : "なし");
  r[kColSuction] = Cp932Literal(b.suction ? "あり" : "なし");
  std::string transport;
  std::size_t start = 0;
  while (start <= b.transport.size()) {
    std::size_t end = b.transport.find('\n', start);
    if (end == std::string::npos) end = b.transport.size();
    const std::string piece =
        TrimText(ReplaceAll(TrimText(Cp932Literal(b.transport.substr(start, end - start))), Cp932Literal("　"), " "));
    if (piece.empty()) break;
    transport += piece;
    start = end + 1;
  }
  r[kColTransport] = TrimText(transport);
  r[kColLatitude] = Cp932Literal(b.latitude);
  r[kColLongitude] = Cp932Literal(b.longitude);
  r[kColEntryDate] = Cp932Literal(b.entryDate);
  if (latest) r[kColUpdateType] = UpdateTypeOf(b);
  return r;
}

// The stand-in's own idea of the rows agrees with ours.
TEST(JobExpectations, AgreeWithTheStandInsRows) {
  for (const Business& b : testsite::SampleBusinesses()) {
    const auto row = ExpectedRow(b, 7);
    EXPECT_EQ(testsite::SearchDetailUrl(b, 7), row[kColDetailUrl]);
    const std::vector<std::string> fields(row.fields.begin(), row.fields.begin() + kCsvBaseColumns);
    EXPECT_EQ(testsite::ExpectedRow(b, row[kColDetailUrl]), fields) << b.jigyosyoCd << " " << b.serviceCd;
  }
}

// The file for these businesses, each area numbered from 1.
std::string ExpectedCsv(const std::vector<std::vector<const Business*>>& areas, bool latest = false) {
  std::string out = CsvHeaderLine(latest);
  for (const auto& area : areas) {
    int sequence = 0;
    for (const Business* b : area) out += CsvRowLine(ExpectedRow(*b, ++sequence, latest), latest);
  }
  return out;
}

std::vector<std::string> CsvLines(const std::string& csv) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < csv.size()) {
    const std::size_t end = csv.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(csv.substr(start));
      break;
    }
    lines.push_back(csv.substr(start, end - start + 2));
    start = end + 2;
  }
  return lines;
}

// The stand-in's search, for the conditions the tests use.
std::vector<const Business*> Matching(int pref, const std::function<bool(const Business&)>& keep) {
  std::vector<const Business*> out;
  for (const Business* b : BusinessesOf(pref))
    if (keep(*b)) out.push_back(b);
  return out;
}

// --- The host -------------------------------------------------------------

class TestHost : public JobHost {
 public:
  std::function<void(const Status&)> onStatus;
  std::function<void(const JobReport&)> onEnd;
  Job* job = nullptr;

  int progressMax = -1;
  int steps = 0;
  std::vector<Status> statuses;
  Outcomes endResults;
  bool runningAtEnd = true;
  bool endOnJobThread = false;
  std::thread::id mainThread = std::this_thread::get_id();

  void OnAreaCount(int areaCount) override { progressMax = areaCount; }
  void OnAreaStarted() override { ++steps; }
  void OnStatus(const std::string& areaName, int done, int total) override {
    statuses.emplace_back(areaName, done, total);
    if (onStatus) onStatus(statuses.back());
  }
  void OnEnded(const JobReport& report) override {
    endResults.push_back(report.outcome);
    runningAtEnd = job != nullptr && job->Running();
    endOnJobThread = std::this_thread::get_id() != mainThread;
    if (onEnd) onEnd(report);
  }
};

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Site().ClearFaults();
    Site().ClearOverrides();
    Site().ClearRequests();
  }
  void TearDown() override {
    Site().ClearFaults();
    Site().ClearOverrides();
  }
  static testsite::Site& Site() { return test::TheSite(); }

  JobRequest Prefectures(std::initializer_list<int> numbers) {
    JobRequest r;
    for (const int n : numbers) r.prefectures.push_back(PrefectureCode(n));
    r.output = dir_ / "out.csv";
    return r;
  }
  JobRequest Tokyo(std::vector<City> cities) {
    JobRequest r = Prefectures({});
    r.cityPrefecture = "13";
    r.cities = std::move(cities);
    return r;
  }
  static JobOptions Options() {
    JobOptions o;
    o.politeness.pause = std::chrono::milliseconds(0);
    return o;
  }
  // Runs a job to its end and returns the file's bytes.
  std::string Run(const JobRequest& c, TestHost& host, JobReport* stats = nullptr,
                  const JobOptions& options = Options()) {
    Job job(c, host, options);
    host.job = &job;
    job.Start();
    job.Wait();
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(host.endResults.size(), 1u);
    EXPECT_FALSE(host.runningAtEnd);
    EXPECT_TRUE(host.endOnJobThread);
    if (!host.endResults.empty()) {
      EXPECT_EQ(job.Report().outcome, host.endResults.front());
    }
    if (stats) *stats = job.Report();
    host.job = nullptr;
    return test::ReadFileBytes(c.output);
  }
  std::vector<testsite::RequestRecord> RequestsContaining(const std::string& needle) {
    std::vector<testsite::RequestRecord> out;
    for (const auto& r : Site().Requests())
      if (r.target.find(needle) != std::string::npos) out.push_back(r);
    return out;
  }

  test::TempDir dir_;
};

TEST_F(JobTest, PrefectureModeWithEveryCondition) {
  auto c = Prefectures({1, 13});
  c.serviceCode = "110";  // 訪問介護
  c.keyword = "さくら　ひまわり";
  c.keywordAnd = false;
  c.corporationTypes = {"04", "99"};  // 社団・財団 is never used by the site; その他
  auto keep = [](const Business& b) {
    return b.serviceCd == "110" && (b.houjinType == "04" || b.houjinType == "99") &&
           (b.name.find("さくら") != std::string::npos || b.name.find("ひまわり") != std::string::npos);
  };
  const auto hokkaido = Matching(1, keep);
  const auto tokyo = Matching(13, keep);
  ASSERT_FALSE(tokyo.empty());

  TestHost host;
  JobReport stats;
  EXPECT_EQ(Run(c, host, &stats), ExpectedCsv({hokkaido, tokyo}));
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::RowsWritten});
  EXPECT_EQ(host.progressMax, 2);
  EXPECT_EQ(host.steps, 2);
  EXPECT_EQ(stats.rowsWritten, static_cast<long>(hokkaido.size() + tokyo.size()));
  EXPECT_TRUE(stats.failedUrls.empty());
  EXPECT_TRUE(stats.notUnderstoodUrls.empty());
  EXPECT_TRUE(stats.incompleteAreas.empty());

  // Per area: top page, form, listing, then the detail pages in order.
  const auto requests = Site().Requests();
  std::vector<std::string> expected;
  for (const auto& [pref, area] : {std::pair{1, &hokkaido}, std::pair{13, &tokyo}}) {
    const std::string pp = PrefectureCode(pref);
    expected.push_back("GET /" + pp + "/index.php");
    expected.push_back("POST /" + pp + "/index.php");
    expected.push_back("GET /" + pp +
                       "/index.php?action_kouhyou_pref_search_search=true&method=search&p_count=50&p_offset=0"
                       "&p_sort_name=JigyosyoCd&p_order=0");
    int seq = 0;
    for (const Business* b : *area) {
      const std::string url = DetailUrlOf(*b, ++seq, false);
      expected.push_back("GET " + url.substr(url.find('/', 8)));
    }
  }
  std::vector<std::string> seen;
  for (const auto& r : requests) seen.push_back(r.method + " " + r.target);
  EXPECT_EQ(seen, expected);

  // The form bodies, byte for byte.
  std::vector<std::string> bodies;
  for (const auto& r : requests)
    if (r.method == "POST") bodies.push_back(r.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{BuildSearchBody(c, "01", ""), BuildSearchBody(c, "13", "")}));
  EXPECT_NE(bodies[1].find("&PrefCd=13&SearchConditions={\"CityCdList\":[],"), std::string::npos);
  EXPECT_NE(bodies[1].find("&ServiceCd[]=110&searchKeyword=%e3%81%95%e3%81%8f%e3%82%89%e3%80%80"
                           "%e3%81%b2%e3%81%be%e3%82%8f%e3%82%8a&SearchKeyword=%e3%81%95%e3%81%8f%e3%82%89%e3%80%80"
                           "%e3%81%b2%e3%81%be%e3%82%8f%e3%82%8a&KeywordConjunction=0"
                           "&HoujinType[]=04&HoujinType[]=99"),
            std::string::npos);

  // The status line before each business, after counting it.
  std::vector<Status> statuses;
  for (std::size_t i = 0; i < hokkaido.size(); ++i)
    statuses.emplace_back("北海道", static_cast<int>(i + 1), static_cast<int>(hokkaido.size()));
  for (std::size_t i = 0; i < tokyo.size(); ++i)
    statuses.emplace_back("東京都", static_cast<int>(i + 1), static_cast<int>(tokyo.size()));
  EXPECT_EQ(host.statuses, statuses);
}

TEST_F(JobTest, CityModeSendsTheCitiesCodes) {
  auto c = Tokyo({{"13101", " 千代田区 "}, {"13104", "新宿区"}});
  c.corporationTypes = {"01"};  // 社会福祉法人（社協以外）
  auto inCity = [](const char* city) {
    return Matching(13, [city](const Business& b) { return b.cityCd == city && b.houjinType == "01"; });
  };
  const auto chiyoda = inCity("13101");
  const auto shinjuku = inCity("13104");
  ASSERT_FALSE(chiyoda.empty());
  ASSERT_FALSE(shinjuku.empty());

  TestHost host;
  EXPECT_EQ(Run(c, host), ExpectedCsv({chiyoda, shinjuku}));
  ASSERT_FALSE(host.statuses.empty());
  EXPECT_EQ(std::get<0>(host.statuses.front()), "東京都千代田区");
  EXPECT_EQ(std::get<0>(host.statuses.back()), "東京都新宿区");

  std::vector<std::string> bodies;
  for (const auto& r : Site().Requests())
    if (r.method == "POST") bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("&PrefCd=13&CityCdList[]=13101&SearchConditions={\"CityCdList\":[\"13101\"],"),
            std::string::npos);
  EXPECT_NE(bodies[1].find("&PrefCd=13&CityCdList[]=13104&"), std::string::npos);
  EXPECT_EQ(RequestsContaining("/13/index.php?action_kouhyou_detail_").size(), chiyoda.size() + shinjuku.size());
}

TEST_F(JobTest, ACityWithoutACodeIsSearchedWithAnEmptyOne) {
  auto c = Tokyo({{"", "千代田区"}});
  TestHost host;
  host.onStatus = [&](const Status&) { host.job->Stop(); };
  Run(c, host);
  std::vector<std::string> bodies;
  for (const auto& r : Site().Requests())
    if (r.method == "POST") bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("&CityCdList[]=&SearchConditions={\"CityCdList\":[\"\"],"), std::string::npos);
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::Stopped});
}

TEST_F(JobTest, UpdatedOnlyModeReadsTheLatestLists) {
  auto c = Prefectures({1, 2, 13});
  c.updatedOnly = true;
  c.keyword = "ignored";
  auto updated = [](int pref) { return Matching(pref, [](const Business& b) { return !b.updateIcons.empty(); }); };
  const auto hokkaido = updated(1);
  const auto tokyo = updated(13);
  ASSERT_EQ(hokkaido.size(), 2u);
  ASSERT_EQ(tokyo.size(), 5u);

  TestHost host;
  EXPECT_EQ(Run(c, host), ExpectedCsv({hokkaido, {}, tokyo}, true));
  EXPECT_TRUE(RequestsContaining("action_kouhyou_pref_search_search").empty());
  for (const auto& r : Site().Requests()) EXPECT_NE(r.method, "POST");
  EXPECT_EQ(RequestsContaining("action_kouhyou_pref_latestinfo_list=true").size(), 3u);
  // After each business; once with 0/0 for the empty list.
  const std::vector<Status> expected = {{"北海道", 1, 2}, {"北海道", 2, 2}, {"青森県", 0, 0}, {"東京都", 1, 5},
                                        {"東京都", 2, 5}, {"東京都", 3, 5}, {"東京都", 4, 5}, {"東京都", 5, 5}};
  EXPECT_EQ(host.statuses, expected);
}

TEST_F(JobTest, ListingIsPagedUntilEveryBusinessIsHandledOnce) {
  const auto tokyo = BusinessesOf(13);
  ASSERT_EQ(tokyo.size(), 120u);
  TestHost host;
  EXPECT_EQ(Run(Prefectures({13}), host), ExpectedCsv({tokyo}));
  std::vector<std::string> listings;
  for (const auto& r : RequestsContaining("action_kouhyou_pref_search_search")) listings.push_back(r.target);
  const std::string base = "/13/index.php?action_kouhyou_pref_search_search=true&method=search&p_count=50&p_offset=";
  EXPECT_EQ(listings, (std::vector<std::string>{base + "0&p_sort_name=JigyosyoCd&p_order=0",
                                                base + "50&p_sort_name=JigyosyoCd&p_order=0",
                                                base + "100&p_sort_name=JigyosyoCd&p_order=0"}));
  EXPECT_EQ(RequestsContaining("/13/index.php?action_kouhyou_detail_").size(), 120u);
  ASSERT_EQ(host.statuses.size(), 120u);
  EXPECT_EQ(host.statuses[119], (Status{"東京都", 120, 120}));
  EXPECT_EQ(host.statuses[50], (Status{"東京都", 51, 120}));
}

TEST_F(JobTest, PagingEndsWhenAPageAddsNothing) {
  const auto tokyo = BusinessesOf(13);
  const std::vector<const Business*> first(tokyo.begin(), tokyo.begin() + 50);
  // A site that ignores p_offset: every page is the first one again.
  Site().SetOverride("action_kouhyou_pref_search_search", testsite::ListingPage(tokyo, 50, 0),
                     "application/json; charset=UTF-8");
  TestHost host;
  EXPECT_EQ(Run(Prefectures({13}), host), ExpectedCsv({first}));
  EXPECT_EQ(RequestsContaining("action_kouhyou_pref_search_search").size(), 2u);
  EXPECT_EQ(host.statuses.back(), (Status{"東京都", 50, 120}));

  // A total larger than what the listing holds: the page after the last
  // business is empty.
  Site().ClearOverrides();
  Site().ClearRequests();
  const std::vector<const Business*> three(tokyo.begin(), tokyo.begin() + 3);
  std::string line = testsite::ListingPage(three, 50, 0);
  line.replace(line.find("\"total\":3"), 9, "\"total\":9");
  Site().SetOverride("p_offset=0&", line, "application/json; charset=UTF-8");
  Site().SetOverride("p_offset=3&", testsite::ListingPage(three, 50, 3), "application/json; charset=UTF-8");
  TestHost host2;
  EXPECT_EQ(Run(Prefectures({13}), host2), ExpectedCsv({three}));
  EXPECT_EQ(host2.statuses.back(), (Status{"東京都", 3, 9}));
  EXPECT_EQ(RequestsContaining("action_kouhyou_pref_search_search").size(), 2u);
}

TEST_F(JobTest, ListingWithMoreBusinessesThanItsTotal) {
  const auto tokyo = BusinessesOf(13);
  const std::vector<const Business*> five(tokyo.begin(), tokyo.begin() + 5);
  std::string line = testsite::ListingPage(five, 50, 0);
  line.replace(line.find("\"total\":5"), 9, "\"total\":3");
  Site().SetOverride("action_kouhyou_pref_search_search", line, "application/json; charset=UTF-8");
  TestHost host;
  EXPECT_EQ(Run(Prefectures({13}), host), ExpectedCsv({{tokyo[0], tokyo[1], tokyo[2]}}));
  EXPECT_EQ(host.statuses.back(), (Status{"東京都", 3, 3}));
  EXPECT_EQ(RequestsContaining("action_kouhyou_pref_search_search").size(), 1u);
}

// A run writes its file beside the old one and puts it in place with its
// first row: a run without rows leaves the old file exactly as it was, and
// nothing beside it.
TEST_F(JobTest, AnOldFileStaysUntilTheFirstRow) {
  struct Case {
    const char* what;
    std::function<void(JobRequest&)> setUp;
    JobOutcome outcome;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"nothing found", [](JobRequest& c) { c.keyword = "該当なしの名前"; }, JobOutcome::NothingFound, false},
      {"site unreachable", [](JobRequest&) { Site().SetFault("/", Fault::CloseWithoutAnswer); },
       JobOutcome::SiteUnreachable, false},
      {"rows written", [](JobRequest&) {}, JobOutcome::RowsWritten, true},
  };
  const std::string old = "old,\"bytes\"\r\nkept\r\n";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Site().ClearFaults();
    auto c = Prefectures({1});
    k.setUp(c);
    test::WriteFileBytes(c.output, old);
    int inPlace = 0;
    JobOptions options = Options();
    options.onOutputInPlace = [&] { ++inPlace; };
    TestHost host;
    const std::string csv = Run(c, host, nullptr, options);
    EXPECT_EQ(host.endResults, Outcomes{k.outcome});
    EXPECT_EQ(csv == old, !k.replaced);
    EXPECT_EQ(inPlace, k.replaced ? 1 : 0);
    if (k.replaced) {
      EXPECT_EQ(csv, ExpectedCsv({BusinessesOf(1)}));
    }
    EXPECT_FALSE(std::filesystem::exists(CsvFile::NewFileOf(c.output)));
  }
  Site().ClearFaults();

  // Where there was no file, a run without rows leaves the header alone.
  auto c = Prefectures({2});
  c.keyword = "該当なしの名前";
  c.output = dir_ / "fresh.csv";
  int inPlace = 0;
  JobOptions options = Options();
  options.onOutputInPlace = [&] { ++inPlace; };
  TestHost host;
  EXPECT_EQ(Run(c, host, nullptr, options), CsvHeaderLine(false));
  EXPECT_EQ(inPlace, 1);

  // A run stopped before its first row keeps the old file too; one stopped
  // later keeps its rows (StopDuringTheSecondArea...).
  c = Prefectures({13});
  test::WriteFileBytes(c.output, old);
  TestHost stopped;
  stopped.onStatus = [&](const Status&) { stopped.job->Stop(); };
  Run(c, stopped);
  EXPECT_EQ(stopped.endResults, Outcomes{JobOutcome::Stopped});
  EXPECT_EQ(test::ReadFileBytes(c.output), old);
}

TEST_F(JobTest, NothingFoundLeavesTheHeaderOnly) {
  auto c = Prefectures({2, 13});
  c.keyword = "該当なしの名前";
  TestHost host;
  EXPECT_EQ(Run(c, host), CsvHeaderLine(false));
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::NothingFound});
  EXPECT_TRUE(host.statuses.empty());
  EXPECT_TRUE(RequestsContaining("action_kouhyou_detail_").empty());
}

TEST_F(JobTest, StopDuringTheSecondOfThreeAreas) {
  TestHost host;
  host.onStatus = [&](const Status& s) {
    if (std::get<0>(s) == "東京都" && std::get<1>(s) == 3) host.job->Stop();
  };
  JobReport stats;
  const auto csv = Run(Prefectures({1, 13, 47}), host, &stats);
  const auto hokkaido = BusinessesOf(1);
  const auto tokyo = BusinessesOf(13);
  // The business reached at the stop is not fetched and gets no row: every
  // row in the file is a whole one.
  EXPECT_EQ(csv, ExpectedCsv({hokkaido, {tokyo[0], tokyo[1]}}));
  EXPECT_TRUE(RequestsContaining("JigyosyoCd=" + tokyo[2]->BusinessCode() + "&").empty());
  EXPECT_TRUE(RequestsContaining("/47/").empty());
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::Stopped});
  EXPECT_EQ(host.steps, 2);
  EXPECT_TRUE(stats.failedUrls.empty());  // a stop is not a failure of the site
  EXPECT_TRUE(stats.incompleteAreas.empty());
}

// A stop while the search form, a listing page or the latest-updates list is
// on its way ends the job "stopped": the page it cut short is no failure of
// the site, and its area is not reported incomplete.
TEST_F(JobTest, StopWhileAFormOrAListIsOnItsWay) {
  const auto hokkaido = BusinessesOf(1);
  const auto tokyo = BusinessesOf(13);
  const std::vector<const Business*> first50(tokyo.begin(), tokyo.begin() + 50);
  const std::string secondPage = ListingUrl("13", 50, 50);
  struct Case {
    std::string needle;  // the request that hangs until the stop
    bool updatedOnly;
    std::string csv;
  } cases[] = {
      {"POST /13/", false, ExpectedCsv({hokkaido})},
      {secondPage.substr(secondPage.find("/13/")), false, ExpectedCsv({hokkaido, first50})},
      {"/13/index.php?action_kouhyou_pref_latestinfo_list", true,
       ExpectedCsv({Matching(1, [](const Business& b) { return !b.updateIcons.empty(); })}, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    SetUp();
    Site().SetFault(c.needle, Fault::StallBeforeAnswer);
    auto request = Prefectures({1, 13, 47});
    request.updatedOnly = c.updatedOnly;
    TestHost host;
    Job job(request, host, Options());
    host.job = &job;
    // Stops once the site has the request (and is keeping its answer back).
    std::thread stopper([&] {
      auto sent = [&] {
        for (const auto& r : Site().Requests())
          if ((r.method + " " + r.target).find(c.needle) != std::string::npos) return true;
        return false;
      };
      for (int i = 0; i < 3000 && !sent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      job.Stop();
    });
    job.Start();
    stopper.join();
    job.Wait();
    EXPECT_EQ(host.endResults, Outcomes{JobOutcome::Stopped});
    EXPECT_EQ(test::ReadFileBytes(request.output), c.csv);
    EXPECT_TRUE(job.Report().incompleteAreas.empty());
    EXPECT_TRUE(job.Report().failedUrls.empty());
    EXPECT_TRUE(job.Report().notUnderstoodUrls.empty());
    EXPECT_TRUE(RequestsContaining("/47/").empty());
  }
}

TEST_F(JobTest, FailedDetailPagesGiveRowsOfDefaults) {
  auto c = Prefectures({13});
  c.keyword = "千代田";
  const auto chiyoda = Matching(13, [](const Business& b) { return b.name.find("千代田") != std::string::npos; });
  ASSERT_GT(chiyoda.size(), 5u);
  Site().SetFault("JigyosyoCd=1310100002-00&", Fault::CloseWithoutAnswer);
  Site().SetFault("JigyosyoCd=1310100004-00&", Fault::Status404);

  TestHost host;
  JobReport stats;
  const auto csv = CsvLines(Run(c, host, &stats));
  const auto expected = CsvLines(ExpectedCsv({chiyoda}));
  ASSERT_EQ(csv.size(), expected.size());
  std::vector<std::string> failed;
  for (std::size_t i = 1; i < csv.size(); ++i) {
    const Business& b = *chiyoda[i - 1];
    if (b.jigyosyoCd == "1310100002" || b.jigyosyoCd == "1310100004") {
      const std::string url = DetailUrlOf(b, static_cast<int>(i), false);
      EXPECT_EQ(csv[i], CsvRowLine(BusinessRow::WithDefaults(url), false)) << "line " << i;
      failed.push_back(url);
    } else {
      EXPECT_EQ(csv[i], expected[i]) << "line " << i;
    }
  }
  ASSERT_EQ(failed.size(), 4u);  // two services each
  EXPECT_EQ(stats.failedUrls, failed);
  EXPECT_EQ(stats.rowsWritten, static_cast<long>(chiyoda.size()));
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::RowsWritten});
}

// Hands every answer on with another status, its body as it was: a client
// that read an error answer as a page would find the whole detail page.
class StatusChanging : public Fetcher {
 public:
  explicit StatusChanging(long status) : status_(status) {}
  FetchResult Get(const std::string& url) override {
    FetchResult r = http_.Get(url);
    if (url.find("action_kouhyou_detail_") != std::string::npos && r.Whole()) r.status = status_;
    return r;
  }
  FetchResult Post(const std::string& url, const std::string& body) override { return http_.Post(url, body); }

 private:
  HttpTransport http_;
  long status_;
};

TEST_F(JobTest, AnErrorAnswersBodyIsNeverReadAsAPage) {
  auto c = Prefectures({13});
  c.keyword = "千代田";
  const auto chiyoda = Matching(13, [](const Business& b) { return b.name.find("千代田") != std::string::npos; });
  for (const long status : {400L, 404L, 410L, 500L, 503L}) {
    SCOPED_TRACE(status);
    StatusChanging transport(status);
    JobOptions o = Options();
    o.transport = &transport;
    TestHost host;
    JobReport report;
    const auto csv = CsvLines(Run(c, host, &report, o));
    ASSERT_EQ(csv.size(), chiyoda.size() + 1);
    for (std::size_t i = 1; i < csv.size(); ++i)
      EXPECT_EQ(csv[i],
                CsvRowLine(BusinessRow::WithDefaults(DetailUrlOf(*chiyoda[i - 1], static_cast<int>(i), false)), false));
    EXPECT_EQ(report.failedUrls.size(), chiyoda.size());
  }
}

// The site refusing a detail page (403 with the page's own body) for a
// while: waited out, every row whole. For good: the job stops as a stop
// does, keeping the rows before it; the refused business gets no row.
TEST_F(JobTest, ARefusalIsWaitedOutOrStopsTheJob) {
  auto c = Prefectures({13});
  c.keyword = "千代田";
  const auto chiyoda = Matching(13, [](const Business& b) { return b.name.find("千代田") != std::string::npos; });
  ASSERT_GT(chiyoda.size(), 5u);
  const Business& refused = *chiyoda[4];
  const std::string needle = "JigyosyoCd=" + refused.BusinessCode() + "&ServiceCd=" + refused.serviceCd + "&";
  JobOptions o = Options();
  o.politeness.refusalTries = 3;
  o.politeness.refusalWait = std::chrono::milliseconds(10);
  const auto expected = CsvLines(ExpectedCsv({chiyoda}));
  {
    Site().SetFault(needle, Fault::Forbidden, 2);
    TestHost host;
    JobReport report;
    EXPECT_EQ(CsvLines(Run(c, host, &report, o)), expected);
    EXPECT_EQ(report.outcome, JobOutcome::RowsWritten);
    EXPECT_EQ(report.retriedRequests, 2);
  }
  SetUp();
  Site().SetFault(needle, Fault::Forbidden);
  TestHost host;
  JobReport report;
  const auto csv = CsvLines(Run(c, host, &report, o));
  EXPECT_EQ(csv, std::vector<std::string>(expected.begin(), expected.begin() + 5));
  EXPECT_EQ(report.outcome, JobOutcome::SiteRefused);
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::SiteRefused});
  EXPECT_EQ(report.rowsWritten, 4);
  EXPECT_TRUE(report.failedUrls.empty());
  EXPECT_TRUE(report.notUnderstoodUrls.empty());
  EXPECT_TRUE(report.incompleteAreas.empty());
  EXPECT_EQ(RequestsContaining(needle).size(), 4u);  // the first and 3 tries
  EXPECT_EQ(RequestsContaining("action_kouhyou_detail_").size(), 4u + 4u) << "nothing after the refusal";

  // A stop while a refusal is waited out: stopped at once, no row for it.
  SetUp();
  Site().SetFault(needle, Fault::Forbidden);
  o.politeness.refusalWait = std::chrono::minutes(1);
  std::thread stopper;
  TestHost stopped;
  stopped.onStatus = [&](const Status& s) {
    if (std::get<1>(s) != 5) return;
    stopper = std::thread([job = stopped.job] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      job->Stop();
    });
  };
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(CsvLines(Run(c, stopped, &report, o)), std::vector<std::string>(expected.begin(), expected.begin() + 5));
  if (stopper.joinable()) stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  EXPECT_EQ(report.outcome, JobOutcome::Stopped);
  EXPECT_TRUE(report.failedUrls.empty());
  EXPECT_EQ(RequestsContaining(needle).size(), 1u);
  o.politeness.refusalWait = std::chrono::milliseconds(10);

  // A refusal of the listing (a 429 with its retries) stops the job there too.
  SetUp();
  Site().SetRetryAfter(0);
  Site().SetFault("action_kouhyou_pref_search_search", Fault::TooManyRequests);
  o.politeness.retries = 1;
  c.output = dir_ / "listing.csv";  // a new file: the header alone
  TestHost listingHost;
  const auto header = CsvLines(Run(c, listingHost, &report, o));
  EXPECT_EQ(header, std::vector<std::string>{expected.front()});
  EXPECT_EQ(report.outcome, JobOutcome::SiteRefused);
  EXPECT_TRUE(report.incompleteAreas.empty());
  EXPECT_EQ(RequestsContaining("action_kouhyou_pref_search_search").size(), 5u);  // 1 + 1 retry + 3 tries
  Site().SetRetryAfter(1);
}

TEST_F(JobTest, AnAreaWhoseSearchOrListGetsNoAnswerYieldsNothing) {
  const auto hokkaido = BusinessesOf(1);
  for (const char* needle : {"POST /13/", "GET /13/index.php?action_kouhyou_pref_search_search"}) {
    SCOPED_TRACE(needle);
    Site().ClearFaults();
    Site().SetFault(needle, Fault::CloseWithoutAnswer);
    TestHost host;
    // The site still holds 北海道's search: it must not be read as 東京都's.
    EXPECT_EQ(Run(Prefectures({1, 13}), host), ExpectedCsv({hokkaido}));
  }
  Site().ClearFaults();
  Site().SetFault("/13/index.php?action_kouhyou_pref_latestinfo_list", Fault::CloseWithoutAnswer);
  auto c = Prefectures({1, 13});
  c.updatedOnly = true;
  TestHost host;
  const auto updated = Matching(1, [](const Business& b) { return !b.updateIcons.empty(); });
  EXPECT_EQ(Run(c, host), ExpectedCsv({updated}, true));
  EXPECT_EQ(host.statuses.back(), (Status{"東京都", 0, 0}));
}

// A listing page whose "total" item is missing (a later page of the site
// may leave it out) keeps the first page's total: every business is handled.
TEST_F(JobTest, ALaterListingPageWithoutATotalKeepsTheFirstPagesTotal) {
  const auto tokyo = BusinessesOf(13);
  for (const int offset : {50, 100}) {
    std::string page = testsite::ListingPage(tokyo, 50, offset);
    const std::size_t at = page.find("\"total\":");
    ASSERT_NE(at, std::string::npos);
    page.erase(at, page.find(',', at) + 1 - at);
    ASSERT_EQ(page.find("total"), std::string::npos);
    Site().SetOverride("p_offset=" + std::to_string(offset) + "&", page, "application/json; charset=UTF-8");
  }
  TestHost host;
  EXPECT_EQ(Run(Prefectures({13}), host), ExpectedCsv({tokyo}));
  EXPECT_EQ(host.statuses.back(), (Status{"東京都", 120, 120}));
}

// A listing that did not arrive whole is never read: the area ends there,
// its rows so far stay, the next area goes on, and the area is reported.
TEST_F(JobTest, AListingCutShortIsNotReadAndItsAreaIsReported) {
  const auto hokkaido = BusinessesOf(1);
  const auto tokyo = BusinessesOf(13);
  const std::string secondPage = ListingUrl("13", 50, 50);
  for (const Fault fault : {Fault::CutOffBody, Fault::Status500, Fault::CloseWithoutAnswer}) {
    SCOPED_TRACE(static_cast<int>(fault));
    SetUp();
    Site().SetFault(secondPage.substr(secondPage.find("/13/")), fault);
    TestHost host;
    JobReport report;
    const std::vector<const Business*> first50(tokyo.begin(), tokyo.begin() + 50);
    EXPECT_EQ(Run(Prefectures({13, 1}), host, &report), ExpectedCsv({first50, hokkaido}));
    EXPECT_EQ(report.incompleteAreas, (std::vector<IncompleteArea>{{"東京都", secondPage}}));
    EXPECT_EQ(report.outcome, JobOutcome::RowsWritten);
    EXPECT_EQ(RequestsContaining("action_kouhyou_detail_").size(), 50u + hokkaido.size());
  }
  // The latest-updates list likewise.
  SetUp();
  Site().SetFault("/13/index.php?action_kouhyou_pref_latestinfo_list", Fault::CutOffBody);
  auto c = Prefectures({13});
  c.updatedOnly = true;
  c.output = dir_ / "latest.csv";
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(c, host, &report), CsvHeaderLine(true));
  EXPECT_EQ(report.incompleteAreas, (std::vector<IncompleteArea>{{"東京都", LatestListUrl("13")}}));
}

TEST_F(JobTest, AListingTriedAgainRecovers) {
  const std::string firstPage = ListingUrl("13", 50, 0);
  Site().SetFault(firstPage.substr(firstPage.find("/13/")), Fault::CutOffBody, 1);
  JobOptions options = Options();
  options.politeness.retries = 2;
  options.politeness.retryWait = std::chrono::milliseconds(1);
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(Prefectures({13}), host, &report, options), ExpectedCsv({BusinessesOf(13)}));
  EXPECT_TRUE(report.incompleteAreas.empty());
  EXPECT_EQ(report.retriedRequests, 1);
}

// A stray NUL byte costs nothing of the page.
TEST_F(JobTest, ADetailPageWithANulByteGivesItsWholeRow) {
  const auto hokkaido = BusinessesOf(1);
  std::string page = testsite::DetailPage(*hokkaido[0]);
  const std::size_t head = page.find("<head>");
  ASSERT_NE(head, std::string::npos);
  page.insert(head + 6, std::string(1, '\0'));
  Site().SetOverride("JigyosyoCd=" + hokkaido[0]->BusinessCode() + "&", page);
  Site().SetFault("JigyosyoCd=" + hokkaido[1]->BusinessCode() + "&", Fault::NulInBody);
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(Prefectures({1}), host, &report), ExpectedCsv({hokkaido}));
  EXPECT_TRUE(report.failedUrls.empty());
  EXPECT_TRUE(report.notUnderstoodUrls.empty());
}

// Pages of a layout the program does not know are said so, on the first
// pages of a run: the row is written all the same; a listing ends its area.
TEST_F(JobTest, PagesOfAnotherLayoutAreReportedAsNotUnderstood) {
  const auto hokkaido = BusinessesOf(1);
  const std::string maintenance =
      "<html><head><title>メンテナンス中</title></head><body>ただいまメンテナンス中です。</body></html>";
  Site().SetOverride("JigyosyoCd=" + hokkaido[1]->BusinessCode() + "&", maintenance);
  const std::string listing = ListingUrl("13", 50, 0);
  Site().SetOverride(listing.substr(listing.find("/13/")), maintenance);
  TestHost host;
  JobReport report;
  const auto csv = CsvLines(Run(Prefectures({1, 13}), host, &report));
  const auto expected = CsvLines(ExpectedCsv({hokkaido}));
  ASSERT_EQ(csv.size(), expected.size());
  const std::string url = DetailUrlOf(*hokkaido[1], 2, false);
  EXPECT_EQ(csv[2], CsvRowLine(BusinessRow::WithDefaults(url), false));
  EXPECT_EQ(report.notUnderstoodUrls, (std::vector<std::string>{url, listing}));
  EXPECT_TRUE(report.failedUrls.empty());
  EXPECT_TRUE(RequestsContaining("/13/index.php?action_kouhyou_detail_").empty());
}

// Unreachable means no answer at all: a site that answers every request with
// an error was reached, and found nothing.
TEST_F(JobTest, UnreachableSite) {
  for (const auto& [fault, outcome] : {std::pair{Fault::CloseWithoutAnswer, JobOutcome::SiteUnreachable},
                                       std::pair{Fault::Status500, JobOutcome::NothingFound}}) {
    Site().ClearFaults();
    Site().SetFault("/", fault);
    for (const bool updatedOnly : {false, true}) {
      SCOPED_TRACE(static_cast<int>(fault) * 10 + updatedOnly);
      auto c = Prefectures({1, 13});
      c.updatedOnly = updatedOnly;
      c.output = dir_ / (std::to_string(static_cast<int>(fault)) + (updatedOnly ? "latest.csv" : "out.csv"));
      TestHost host;
      JobReport report;
      EXPECT_EQ(Run(c, host, &report), CsvHeaderLine(updatedOnly));
      EXPECT_EQ(host.endResults, Outcomes{outcome});
      if (outcome != JobOutcome::SiteUnreachable) {
        EXPECT_EQ(report.failure, FetchFailure::None);
        EXPECT_TRUE(report.failureCause.empty());
        continue;
      }
      // The report says why, in one line.
      EXPECT_EQ(report.failure, FetchFailure::Connection);
      EXPECT_EQ(report.failureCause.rfind("原因: サイトに接続できませんでした（", 0), 0u) << report.failureCause;
      EXPECT_EQ(report.failureCause.find('\n'), std::string::npos);
    }
  }
}

TEST_F(JobTest, OutputFileThatCannotBeCreated) {
  auto c = Prefectures({1});
  c.output = dir_ / "no such folder" / "out.csv";
  TestHost host;
  Run(c, host);
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::OutputFailed});
  EXPECT_FALSE(std::filesystem::exists(c.output));
  EXPECT_TRUE(Site().Requests().empty());
  EXPECT_EQ(host.progressMax, -1);
}

// Points the open file `path` of this process at /dev/full: every later
// write to it fails as on a full disk.
void MakeWritesFail(const std::filesystem::path& path) {
  const auto target = std::filesystem::canonical(path);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto link = std::filesystem::read_symlink(entry.path(), ec);
    if (ec || link != target) continue;
    ASSERT_GE(::dup2(full, std::stoi(entry.path().filename().string())), 0);
    found = true;
  }
  ::close(full);
  ASSERT_TRUE(found);
}

TEST_F(JobTest, WriteFailureStopsTheJobAndKeepsTheRowsWritten) {
  const auto c = Prefectures({13});
  TestHost host;
  host.onStatus = [&](const Status& s) {
    if (std::get<1>(s) == 2) MakeWritesFail(c.output);
  };
  const auto csv = Run(c, host);
  EXPECT_EQ(csv, ExpectedCsv({{BusinessesOf(13)[0]}}));
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::OutputFailed});
  EXPECT_EQ(RequestsContaining("action_kouhyou_detail_").size(), 2u);
}

TEST_F(JobTest, UnexpectedErrorStillEndsTheJobAndSaysWhat) {
  TestHost host;
  host.onStatus = [](const Status&) { throw std::runtime_error("boom"); };
  JobReport stats;
  EXPECT_EQ(Run(Prefectures({1}), host, &stats), CsvHeaderLine(false));
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::UnexpectedError});
  EXPECT_EQ(stats.errorText, "boom");
}

TEST_F(JobTest, EveryLineEndsWithCrLf) {
  TestHost host;
  const auto csv = Run(Prefectures({1}), host);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    if (csv[i] == '\n') {
      ++lines;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(csv[i - 1], '\r');
    }
  }
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

// --- The site as its public record shows it ---------------------------------

class PublicRecordJobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    Site().SetShape(testsite::Shape::PublicRecord);
  }
  void TearDown() override {
    Site().SetShape(testsite::Shape::Original);
    Site().SetIgnoreConditions(false);
    Site().SetDetailLayout(testsite::DetailLayout::AsServed);
    Site().SetKeywordField(testsite::KeywordField::Either);
    JobTest::TearDown();
  }
  // The file for these businesses, each row with the URL the site names it by.
  static std::string ExpectedVersionCsv(const std::vector<const Business*>& businesses, bool latest = false) {
    std::string out = CsvHeaderLine(latest);
    for (const Business* b : businesses) {
      BusinessRow row = ExpectedRow(*b, 1, latest);
      std::string url = testsite::VersionDetailUrl(*b);
      if (latest) url.erase(url.find("&Type=search"));
      row[kColDetailUrl] = url;
      out += CsvRowLine(row, latest);
    }
    return out;
  }
  // Every detail page asked for, each with the number in its name.
  std::vector<std::pair<std::string, std::string>> DetailRequests() {
    std::vector<std::pair<std::string, std::string>> out;  // (ServiceCd, number)
    for (const auto& r : RequestsContaining("action_kouhyou_detail_")) {
      const std::size_t at = r.target.find("action_kouhyou_detail_") + 22;
      const std::size_t service = r.target.find("ServiceCd=") + 10;
      out.emplace_back(r.target.substr(service, 3), r.target.substr(at, r.target.find('_', at) - at));
    }
    return out;
  }
};

TEST_F(PublicRecordJobTest, EveryDetailPageIsAskedForByItsServicesVersion) {
  // 東京都's 120 businesses come on three listing pages, "total" first, last
  // and first in "pager"; 北海道's on one.
  std::vector<const Business*> all = BusinessesOf(1);
  const auto tokyo = BusinessesOf(13);
  all.insert(all.end(), tokyo.begin(), tokyo.end());
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(Prefectures({1, 13}), host, &report), ExpectedVersionCsv(all));
  EXPECT_TRUE(report.notUnderstoodUrls.empty());
  EXPECT_TRUE(report.failedUrls.empty());
  EXPECT_EQ(report.otherServicesLeftOut, 0);
  const auto details = DetailRequests();
  EXPECT_EQ(details.size(), all.size());
  for (const auto& [service, number] : details) EXPECT_EQ(number, testsite::VersionCdOf(service)) << service;

  // The updated-only mode follows the site's own links, which carry it too.
  SetUp();
  auto c = Prefectures({13});
  c.updatedOnly = true;
  TestHost latestHost;
  EXPECT_EQ(Run(c, latestHost, &report),
            ExpectedVersionCsv(Matching(13, [](const Business& b) { return !b.updateIcons.empty(); }), true));
  EXPECT_TRUE(report.notUnderstoodUrls.empty());
  for (const auto& [service, number] : DetailRequests()) EXPECT_EQ(number, testsite::VersionCdOf(service));
}

// A whole page that is not the business asked for: reported, and nothing of
// it in the row (which the command line's --resume fetches again).
TEST_F(PublicRecordJobTest, APageThatIsNotTheBusinessAskedForIsReportedAndKeptOut) {
  const auto hokkaido = BusinessesOf(1);
  for (const Fault fault : {Fault::AnotherBusiness, Fault::ShortTab, Fault::SiteError}) {
    SCOPED_TRACE(static_cast<int>(fault));
    SetUp();
    Site().SetFault("JigyosyoCd=" + hokkaido[1]->BusinessCode() + "&", fault);
    TestHost host;
    JobReport report;
    const auto csv = CsvLines(Run(Prefectures({1}), host, &report));
    const auto expected = CsvLines(ExpectedVersionCsv(hokkaido));
    ASSERT_EQ(csv.size(), expected.size());
    const std::string url = testsite::VersionDetailUrl(*hokkaido[1]);
    EXPECT_EQ(csv[1], expected[1]);
    EXPECT_EQ(csv[2], CsvRowLine(BusinessRow::WithDefaults(url), false));
    EXPECT_EQ(csv[3], expected[3]);
    EXPECT_EQ(report.notUnderstoodUrls, std::vector<std::string>{url});
    EXPECT_TRUE(report.failedUrls.empty());
  }
  // The page the site answers under a wrong number is its error page.
  SetUp();
  const std::string wrong = testsite::SearchDetailUrl(*hokkaido[0], 2);
  const FetchResult page = HttpGet(wrong);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("該当するページが見つかりませんでした"), std::string::npos);
}

// The business number in full-width digits, as a page may write it, is
// still the number asked for: the row is the page's, and nothing is reported.
TEST_F(PublicRecordJobTest, ANumberInFullWidthDigitsIsStillTheBusinessAskedFor) {
  const auto hokkaido = BusinessesOf(1);
  const Business& b = *hokkaido[1];
  std::string fullWidth;
  for (const char digit : b.jigyosyoCd)
    fullWidth += std::string("\xEF\xBC") + static_cast<char>(0x90 + digit - '0');  // U+FF10 ０ on
  ASSERT_EQ(fullWidth.substr(0, 6), "０１");
  std::string page = testsite::DetailPage(b);
  const std::string cell = "<td>" + b.jigyosyoCd + "</td>";
  ASSERT_EQ(page.find(cell), page.rfind(cell));
  page.replace(page.find(cell), cell.size(), "<td>" + fullWidth + "</td>");
  Site().SetOverride("JigyosyoCd=" + b.BusinessCode() + "&", page);
  TestHost host;
  JobReport report;
  const auto csv = CsvLines(Run(Prefectures({1}), host, &report));
  auto expected = CsvLines(ExpectedVersionCsv(hokkaido));
  BusinessRow row = ExpectedRow(b, 1);
  row[kColDetailUrl] = testsite::VersionDetailUrl(b);
  row[kColJigyosyoNo] = Cp932Literal(fullWidth);
  ASSERT_EQ(expected.size(), 4u);
  expected[2] = CsvRowLine(row, false);
  EXPECT_EQ(csv, expected);
  EXPECT_TRUE(report.notUnderstoodUrls.empty());
  EXPECT_TRUE(report.failedUrls.empty());
}

// A listed row that carries no ServiceCd, with a service chosen, is taken for
// a row of the chosen service: its page is asked for under that service and
// its row written; it is not left out as another service's.
TEST_F(PublicRecordJobTest, AListedRowWithoutAServiceIsTakenForTheChosenOne) {
  auto c = Prefectures({13});
  c.serviceCode = "150";
  const auto chosen = Matching(13, [](const Business& b) { return b.serviceCd == "150"; });
  const auto others = Matching(13, [](const Business& b) { return b.serviceCd != "150"; });
  ASSERT_GE(chosen.size(), 2u);
  ASSERT_FALSE(others.empty());
  std::string line = testsite::ListingPage({chosen[0], chosen[1], others[0]}, 50, 0, testsite::Shape::PublicRecord);
  const std::string member = R"("ServiceCd":"150",)";
  const std::size_t at = line.find(member, line.find(chosen[1]->jigyosyoCd));
  ASSERT_NE(at, std::string::npos);
  line.erase(at, member.size());
  Site().SetOverride("action_kouhyou_pref_search_search", line, "application/json; charset=UTF-8");
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(c, host, &report), ExpectedVersionCsv({chosen[0], chosen[1]}));
  EXPECT_EQ(report.otherServicesLeftOut, 1);
  EXPECT_EQ(RequestsContaining("JigyosyoCd=" + chosen[1]->BusinessCode() + "&ServiceCd=150&").size(), 1u);
  EXPECT_TRUE(report.notUnderstoodUrls.empty());
  EXPECT_TRUE(report.failedUrls.empty());
}

// Detail pages whose lines have moved (none at all, or as a browser saves
// the page) give the same file; another business's page in such a layout is
// still reported and kept out.
TEST_F(PublicRecordJobTest, DetailPagesWhoseLinesMovedGiveTheSameFile) {
  using testsite::DetailLayout;
  const auto hokkaido = BusinessesOf(1);
  for (const DetailLayout layout :
       {DetailLayout::AsServed, DetailLayout::OneLine, DetailLayout::BrowserCopy, DetailLayout::BreaksInValues}) {
    SCOPED_TRACE(static_cast<int>(layout));
    SetUp();
    Site().SetDetailLayout(layout);
    TestHost host;
    JobReport report;
    EXPECT_EQ(Run(Prefectures({1}), host, &report), ExpectedVersionCsv(hokkaido));
    EXPECT_TRUE(report.notUnderstoodUrls.empty());

    SetUp();
    Site().SetFault("JigyosyoCd=" + hokkaido[1]->BusinessCode() + "&", Fault::AnotherBusiness);
    TestHost otherHost;
    const auto csv = CsvLines(Run(Prefectures({1}), otherHost, &report));
    const std::string url = testsite::VersionDetailUrl(*hokkaido[1]);
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[2], CsvRowLine(BusinessRow::WithDefaults(url), false));
    EXPECT_EQ(report.notUnderstoodUrls, std::vector<std::string>{url});
  }
}

// The keyword is sent under both names the site's forms use: it narrows the
// listing whichever one the site reads.
TEST_F(PublicRecordJobTest, TheKeywordNarrowsUnderEitherFieldName) {
  auto c = Prefectures({13});
  c.keyword = "ひまわり";
  const auto named = Matching(13, [](const Business& b) { return b.name.find("ひまわり") != std::string::npos; });
  ASSERT_FALSE(named.empty());
  ASSERT_LT(named.size(), BusinessesOf(13).size());
  for (const auto field : {testsite::KeywordField::OnlyLowerCase, testsite::KeywordField::OnlyCapital}) {
    SCOPED_TRACE(static_cast<int>(field));
    SetUp();
    Site().SetKeywordField(field);
    TestHost host;
    JobReport report;
    EXPECT_EQ(Run(c, host, &report), ExpectedVersionCsv(named));
    EXPECT_EQ(DetailRequests().size(), named.size());
  }
}

// A site that no longer applies the posted conditions lists the whole
// prefecture: only the chosen service is fetched and written, the others
// counted; it costs listing pages only.
TEST_F(PublicRecordJobTest, ASiteIgnoringTheConditionsGivesOnlyTheChosenService) {
  Site().SetIgnoreConditions(true);
  auto c = Prefectures({13});
  c.serviceCode = "150";
  const auto tokyo = BusinessesOf(13);
  const auto chosen = Matching(13, [](const Business& b) { return b.serviceCd == "150"; });
  ASSERT_FALSE(chosen.empty());
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(c, host, &report), ExpectedVersionCsv(chosen));
  EXPECT_EQ(report.otherServicesLeftOut, static_cast<long>(tokyo.size() - chosen.size()));
  EXPECT_EQ(DetailRequests().size(), chosen.size());
  for (const auto& [service, number] : DetailRequests()) EXPECT_EQ(service, "150");
  EXPECT_EQ(RequestsContaining("action_kouhyou_pref_search_search").size(), 3u);
  EXPECT_NE(OtherServicesNote(report).find(std::to_string(report.otherServicesLeftOut) + "件"), std::string::npos);
  // Where the site applies them, nothing is left out and nothing is said.
  Site().SetIgnoreConditions(false);
  SetUp();
  TestHost applied;
  EXPECT_EQ(Run(c, applied, &report), ExpectedVersionCsv(chosen));
  EXPECT_EQ(report.otherServicesLeftOut, 0);
  EXPECT_EQ(OtherServicesNote(report), "");
}

// A site that no longer applies the corporation types: the rows that carry
// another HoujinType are left out and counted; the keyword, which no row
// can show applied, is named as not checked.
TEST_F(PublicRecordJobTest, ASiteIgnoringTheCorporationTypesGivesOnlyTheChosenTypes) {
  testsite::IgnoredConditions ignored;
  ignored.corporationType = true;
  Site().SetIgnoredConditions(ignored);
  auto c = Prefectures({13});
  c.keyword = "さくら";
  c.corporationTypes = {"01", "03"};
  auto named = [](const Business& b) { return b.name.find("さくら") != std::string::npos; };
  const auto chosen =
      Matching(13, [&](const Business& b) { return named(b) && (b.houjinType == "01" || b.houjinType == "03"); });
  const auto all = Matching(13, named);
  ASSERT_FALSE(chosen.empty());
  ASSERT_LT(chosen.size(), all.size());
  TestHost host;
  JobReport report;
  EXPECT_EQ(Run(c, host, &report), ExpectedVersionCsv(chosen));
  EXPECT_EQ(report.otherCorporationTypesLeftOut, static_cast<long>(all.size() - chosen.size()));
  EXPECT_EQ(report.otherServicesLeftOut, 0);
  EXPECT_EQ(DetailRequests().size(), chosen.size());
  EXPECT_EQ(report.uncheckedConditions, (JobReport::UncheckedConditions{true, false}));
  EXPECT_NE(OtherCorporationTypesNote(report).find(std::to_string(report.otherCorporationTypesLeftOut) + "件"),
            std::string::npos);
  EXPECT_NE(UncheckedConditionsNote(report).find("指定したキーワードの条件"), std::string::npos);
  // Where the site applies them, nothing is left out and nothing is said.
  Site().SetIgnoreConditions(false);
  SetUp();
  TestHost applied;
  EXPECT_EQ(Run(c, applied, &report), ExpectedVersionCsv(chosen));
  EXPECT_EQ(report.otherCorporationTypesLeftOut, 0);
  EXPECT_FALSE(report.uncheckedConditions.Any());
  EXPECT_EQ(OtherCorporationTypesNote(report), "");
  EXPECT_EQ(UncheckedConditionsNote(report), "");
}

// Rows that carry neither service nor corporation type show nothing; two
// cities whose listings begin alike show that the site listed more than
// either: the chosen keyword and cities are named as not checked.
TEST_F(JobTest, CitiesListedAlikeShowThatTheSiteAppliedNoCondition) {
  auto c = Tokyo({{"13101", "千代田区"}, {"13102", "中央区"}});
  c.keyword = "ヘルパー";
  Site().SetIgnoreConditions(true);
  TestHost host;
  JobReport report;
  Run(c, host, &report);
  EXPECT_EQ(report.uncheckedConditions, (JobReport::UncheckedConditions{true, true}));
  EXPECT_NE(UncheckedConditionsNote(report).find("指定したキーワード・市区町村の条件は一覧から確かめられない"),
            std::string::npos)
      << UncheckedConditionsNote(report);
  // One city alone cannot show it; applied conditions never do.
  for (const bool ignoring : {true, false}) {
    SetUp();
    Site().SetIgnoreConditions(ignoring);
    auto one = ignoring ? Tokyo({{"13101", "千代田区"}}) : c;
    one.keyword = c.keyword;
    TestHost again;
    Run(one, again, &report);
    EXPECT_FALSE(report.uncheckedConditions.Any()) << ignoring;
  }
  Site().SetIgnoreConditions(false);
}

// --- The job's life ----------------------------------------------------------

TEST_F(JobTest, TheHostMayDestroyTheJobWhenItEnds) {
  TestHost host;
  std::promise<void> ended;
  auto* job = new Job(Prefectures({1}), host, Options());
  long rows = 0;
  host.onEnd = [&](const JobReport& report) {
    delete job;                 // on the job's own thread
    rows = report.rowsWritten;  // the report outlives the job
    ended.set_value();
  };
  job->Start();
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::RowsWritten});
  EXPECT_EQ(rows, static_cast<long>(BusinessesOf(1).size()));
}

TEST_F(JobTest, DestroyingARunningJobStopsItAndWaits) {
  TestHost host;
  std::promise<void> firstBusiness;
  bool signalled = false;
  host.onStatus = [&](const Status&) {
    if (!signalled) firstBusiness.set_value();
    signalled = true;
  };
  {
    Job job(Prefectures({13}), host, Options());
    job.Start();
    ASSERT_EQ(firstBusiness.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }  // Stop + join
  EXPECT_EQ(host.endResults, Outcomes{JobOutcome::Stopped});
  EXPECT_LT(host.statuses.size(), 120u);
}

TEST_F(JobTest, StopEndsAStalledTransfer) {
  // The second business's page stalls after its first bytes (for 20 s).
  Site().SetFault("JigyosyoCd=" + BusinessesOf(1)[1]->BusinessCode() + "&", Fault::Stall);
  TestHost host;
  std::thread stopper;
  host.onStatus = [&](const Status& s) {
    if (std::get<1>(s) != 2) return;
    stopper = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      host.job->Stop();
    });
  };
  const auto start = std::chrono::steady_clock::now();
  const auto csv = CsvLines(Run(Prefectures({1, 13}), host));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the stop waited for the site";
  // The first row whole; the business whose page the stop cut short gets no
  // row, and nothing comes after.
  EXPECT_EQ(csv, CsvLines(ExpectedCsv({{BusinessesOf(1)[0]}})));
  EXPECT_EQ(RequestsContaining("JigyosyoCd=" + BusinessesOf(1)[1]->BusinessCode() + "&").size(), 1u);
  EXPECT_TRUE(RequestsContaining("/13/").empty());
}

TEST_F(JobTest, StopFromAnotherThreadAtAnyTime) {
  for (int delayMs : {0, 1, 5, 20}) {
    TestHost host;
    Job job(Prefectures({13}), host, Options());
    host.job = &job;
    job.Start();
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      job.Stop();
    });
    stopper.join();
    job.Wait();
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(host.endResults.size(), 1u);
    EXPECT_FALSE(host.runningAtEnd);
    // Whatever was written is whole rows, header first: the rows of the
    // businesses before the stop, exactly.
    const auto csv = test::ReadFileBytes(dir_ / "out.csv");
    const auto lines = CsvLines(csv);
    const auto tokyo = BusinessesOf(13);
    ASSERT_GE(lines.size(), 1u);
    ASSERT_LE(lines.size(), tokyo.size() + 1);
    const auto expected =
        CsvLines(ExpectedCsv({std::vector<const Business*>(tokyo.begin(), tokyo.begin() + (lines.size() - 1))}));
    EXPECT_EQ(lines, expected) << "delay " << delayMs;
  }
}

}  // namespace
}  // namespace pelun
