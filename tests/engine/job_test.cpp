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
#include <tuple>

#include "engine/search_body.h"
#include "testsite/site.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "web/text.h"

namespace pelun {
namespace {

using testsite::Business;
using testsite::BusinessesOf;
using testsite::Fault;
using Status = std::tuple<std::string, int, int>;  // area name (UTF-8), done, total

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

std::string Normalised(const std::string& utf8) { return TrimText(ToHalfWidth(Cp(utf8))); }

std::string UpdateTypeOf(const Business& b) {
  std::vector<std::string> kinds;
  if (b.updateIcons.find("_shinki.png") != std::string::npos) kinds.push_back("新規事業所");
  if (b.updateIcons.find("_kouhyou.png") != std::string::npos) kinds.push_back("公表情報更新");
  if (b.updateIcons.find("_tokushoku.png") != std::string::npos) kinds.push_back("事業所の特色更新");
  std::string out;
  for (const auto& k : kinds) out += (out.empty() ? "" : "、") + k;
  return Cp(out);
}

BusinessRow ExpectedRow(const Business& b, int sequence, bool latest = false) {
  BusinessRow r = BusinessRow::WithDefaults(DetailUrlOf(b, sequence, latest));
  r[kColJigyosyoNo] = Cp(b.jigyosyoCd);
  r[kColName] = Cp(b.name);
  r[kColNameKana] = Cp(b.nameKana);
  r[kColServiceKind] = Cp(b.serviceKind);
  r[kColPostalCode] = Cp(b.postalCode);
  r[kColAddress] = Normalised(b.address);
  r[kColTel] = Normalised(b.tel);
  r[kColFax] = Cp(b.fax);
  r[kColUrl] = Cp(b.url);
  r[kColManager] = Cp(b.manager);
  r[kColManagerTitle] = Cp(b.managerTitle);
  r[kColStartDate] = Cp(b.startDate);
  r[kColDesignatedDate] = Cp(b.designatedDate);
  r[kColRenewalDate] = Cp(b.renewalDate);
  r[kColCorpKind] = Cp(b.corpKind);
  r[kColCorpName] = Cp(b.corpName);
  r[kColCorpNameKana] = Cp(b.corpNameKana);
  r[kColCorpNumber] = Cp(b.corpNumber);
  r[kColCorpPostalCode] = Cp(b.corpPostalCode);
  r[kColCorpAddress] = Normalised(b.corpAddress);
  r[kColCorpTel] = Normalised(b.corpTel);
  r[kColCorpFax] = Normalised(b.corpFax);
  r[kColCorpUrl] = Cp(b.corpUrl);
  r[kColCorpRepresentative] = Cp(b.corpRep);
  r[kColCorpRepresentativeTitle] = Cp(b.corpRepTitle);
  r[kColCorpFoundedDate] = Cp(b.corpFounded);
  r[kColWelfareAid] = Cp(b.welfareAid ? "あり" : "なし");
  r[kColSuction] = Cp(b.suction ? "あり" : "なし");
  std::string transport;
  std::size_t start = 0;
  while (start <= b.transport.size()) {
    std::size_t end = b.transport.find('\n', start);
    if (end == std::string::npos) end = b.transport.size();
    const std::string piece = TrimText(ReplaceAll(TrimText(Cp(b.transport.substr(start, end - start))), Cp("　"), " "));
    if (piece.empty()) break;
    transport += piece;
    start = end + 1;
  }
  r[kColTransport] = TrimText(transport);
  r[kColLatitude] = Cp(b.latitude);
  r[kColLongitude] = Cp(b.longitude);
  r[kColEntryDate] = Cp(b.entryDate);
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
  std::map<std::string, std::string> cities;  // UTF-8 name -> CityID (prefecture 13)
  std::function<void(const Status&)> onStatus;
  std::function<void()> onEnd;
  bool lookupFails = false;
  TMyThread* job = nullptr;

  int progressMax = -1;
  int steps = 0;
  std::vector<Status> statuses;
  std::vector<std::pair<int, std::string>> lookups;
  std::vector<int> endResults;
  bool runningAtEnd = true;
  bool endOnJobThread = false;
  std::thread::id mainThread = std::this_thread::get_id();

  void InitProgress(int areaCount) override { progressMax = areaCount; }
  void StepProgress() override { ++steps; }
  void ShowStatus(const std::string& areaName, int done, int total) override {
    statuses.emplace_back(Cp932ToUtf8(areaName), done, total);
    if (onStatus) onStatus(statuses.back());
  }
  std::string LookupCityID(int areaIndex, const std::string& cityName) override {
    lookups.emplace_back(areaIndex, Cp932ToUtf8(cityName));
    if (lookupFails) throw std::runtime_error("database is locked");
    const auto it = cities.find(Cp932ToUtf8(cityName));
    return areaIndex == 13 && it != cities.end() ? it->second : "";
  }
  void EndJob(int jobResult) override {
    endResults.push_back(jobResult);
    runningAtEnd = job != nullptr && job->Running();
    endOnJobThread = std::this_thread::get_id() != mainThread;
    if (onEnd) onEnd();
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

  SearchConditions Prefectures(std::initializer_list<int> numbers) {
    SearchConditions c;
    for (const int n : numbers) c.Areas.push_back({n - 1, PrefectureNames()[static_cast<std::size_t>(n - 1)]});
    c.OutputPath = dir_ / "out.csv";
    return c;
  }
  JobOptions Options() {
    JobOptions o;
    o.pause = std::chrono::milliseconds(0);
    o.tempFile = dir_ / "db" / "tmp.dat";
    return o;
  }
  // Runs a job to its end and returns the file's bytes.
  std::string Run(const SearchConditions& c, TestHost& host, JobStats* stats = nullptr) {
    TMyThread job(c, host, Options());
    host.job = &job;
    job.Start();
    job.Wait();
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(host.endResults.size(), 1u);
    EXPECT_FALSE(host.runningAtEnd);
    EXPECT_TRUE(host.endOnJobThread);
    if (!host.endResults.empty()) {
      EXPECT_EQ(job.JobResult(), host.endResults.front());
    }
    EXPECT_FALSE(std::filesystem::exists(Options().tempFile)) << "the temporary file stays";
    if (stats) *stats = job.Stats();
    host.job = nullptr;
    return test::ReadFileBytes(c.OutputPath);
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
  c.ServiceIndex = 1;  // 訪問介護, 110
  c.Keyword = Cp("さくら　ひまわり");
  c.KeywordOr = true;
  c.CompanyTypes = {3, 12};  // 社団・財団 (04) is never used by the site; その他 (99)
  auto keep = [](const Business& b) {
    return b.serviceCd == "110" && (b.houjinType == "04" || b.houjinType == "99") &&
           (b.name.find("さくら") != std::string::npos || b.name.find("ひまわり") != std::string::npos);
  };
  const auto hokkaido = Matching(1, keep);
  const auto tokyo = Matching(13, keep);
  ASSERT_FALSE(tokyo.empty());

  TestHost host;
  JobStats stats;
  EXPECT_EQ(Run(c, host, &stats), ExpectedCsv({hokkaido, tokyo}));
  EXPECT_EQ(host.endResults, std::vector<int>{kJobRowsWritten});
  EXPECT_EQ(host.progressMax, 2);
  EXPECT_EQ(host.steps, 2);
  EXPECT_TRUE(host.lookups.empty());
  EXPECT_EQ(stats.rowsWritten, static_cast<long>(hokkaido.size() + tokyo.size()));
  EXPECT_EQ(stats.defaultRows, 0);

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
  EXPECT_EQ(bodies, (std::vector<std::string>{BuildSearchBody(c, 0, ""), BuildSearchBody(c, 12, "")}));
  EXPECT_NE(bodies[1].find("&PrefCd=13&SearchConditions={\"CityCdList\":[],"), std::string::npos);
  EXPECT_NE(bodies[1].find("&ServiceCd[]=110&searchKeyword=%e3%81%95%e3%81%8f%e3%82%89%e3%80%80"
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

TEST_F(JobTest, CityModeLooksTheCitiesUp) {
  auto c = Prefectures({});
  c.AreaIndex = 13;
  c.PrefName = Cp("東京都");
  c.Areas = {{0, Cp(" 千代田区 ")}, {3, Cp("新宿区")}};
  c.CompanyTypes = {0};  // 社会福祉法人（社協以外）
  auto inCity = [](const char* city) {
    return Matching(13, [city](const Business& b) { return b.cityCd == city && b.houjinType == "01"; });
  };
  const auto chiyoda = inCity("13101");
  const auto shinjuku = inCity("13104");
  ASSERT_FALSE(chiyoda.empty());
  ASSERT_FALSE(shinjuku.empty());

  TestHost host;
  host.cities = {{"千代田区", "13101"}, {"新宿区", "13104"}};
  EXPECT_EQ(Run(c, host), ExpectedCsv({chiyoda, shinjuku}));
  EXPECT_EQ(host.lookups, (std::vector<std::pair<int, std::string>>{{13, "千代田区"}, {13, "新宿区"}}));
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

TEST_F(JobTest, CityLookupFailureGivesAnEmptyCode) {
  auto c = Prefectures({});
  c.AreaIndex = 13;
  c.PrefName = Cp("東京都");
  c.Areas = {{0, Cp("千代田区")}};
  TestHost host;
  host.lookupFails = true;
  host.onStatus = [&](const Status&) { host.job->Terminate(); };
  Run(c, host);
  std::vector<std::string> bodies;
  for (const auto& r : Site().Requests())
    if (r.method == "POST") bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("&CityCdList[]=&SearchConditions={\"CityCdList\":[\"\"],"), std::string::npos);
  EXPECT_EQ(host.endResults, std::vector<int>{kJobRowsWritten});
}

TEST_F(JobTest, UpdatedOnlyModeReadsTheLatestLists) {
  auto c = Prefectures({1, 2, 13});
  c.UpdatedOnly = true;
  c.Keyword = Cp("ignored");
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

TEST_F(JobTest, NothingFoundLeavesTheHeaderOnly) {
  auto c = Prefectures({2, 13});
  c.Keyword = Cp("該当なしの名前");
  TestHost host;
  EXPECT_EQ(Run(c, host), CsvHeaderLine(false));
  EXPECT_EQ(host.endResults, std::vector<int>{kJobNoRows});
  EXPECT_TRUE(host.statuses.empty());
  EXPECT_TRUE(RequestsContaining("action_kouhyou_detail_").empty());
}

TEST_F(JobTest, StopDuringTheSecondOfThreeAreas) {
  TestHost host;
  host.onStatus = [&](const Status& s) {
    if (std::get<0>(s) == "東京都" && std::get<1>(s) == 3) host.job->Terminate();
  };
  JobStats stats;
  const auto csv = CsvLines(Run(Prefectures({1, 13, 47}), host, &stats));
  const auto hokkaido = BusinessesOf(1);
  const auto tokyo = BusinessesOf(13);
  const auto expected = CsvLines(ExpectedCsv({hokkaido, {tokyo[0], tokyo[1]}}));
  ASSERT_EQ(csv.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(csv[i], expected[i]) << "line " << i;
  // The business being handled at the stop still gets its row.
  EXPECT_EQ(csv.back(), CsvRowLine(BusinessRow::WithDefaults(DetailUrlOf(*tokyo[2], 3, false)), false));
  EXPECT_TRUE(RequestsContaining("/47/").empty());
  EXPECT_EQ(host.endResults, std::vector<int>{kJobRowsWritten});
  EXPECT_EQ(host.steps, 2);
  EXPECT_TRUE(stats.failedUrls.empty());  // a stop is not a failure of the site
}

TEST_F(JobTest, FailedDetailPagesGiveRowsOfDefaults) {
  auto c = Prefectures({13});
  c.Keyword = Cp("千代田");
  const auto chiyoda = Matching(13, [](const Business& b) { return b.name.find("千代田") != std::string::npos; });
  ASSERT_GT(chiyoda.size(), 5u);
  Site().SetFault("JigyosyoCd=1310100002-00&", Fault::CloseWithoutAnswer);
  Site().SetFault("JigyosyoCd=1310100004-00&", Fault::Status404);

  TestHost host;
  JobStats stats;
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
  EXPECT_EQ(stats.defaultRows, 4);
  EXPECT_EQ(stats.rowsWritten, static_cast<long>(chiyoda.size()));
  EXPECT_EQ(host.endResults, std::vector<int>{kJobRowsWritten});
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
  c.UpdatedOnly = true;
  TestHost host;
  const auto updated = Matching(1, [](const Business& b) { return !b.updateIcons.empty(); });
  EXPECT_EQ(Run(c, host), ExpectedCsv({updated}, true));
  EXPECT_EQ(host.statuses.back(), (Status{"東京都", 0, 0}));
}

TEST_F(JobTest, UnreachableSite) {
  Site().SetFault("/", Fault::CloseWithoutAnswer);
  for (const bool updatedOnly : {false, true}) {
    auto c = Prefectures({1, 13});
    c.UpdatedOnly = updatedOnly;
    TestHost host;
    EXPECT_EQ(Run(c, host), CsvHeaderLine(updatedOnly));
    EXPECT_EQ(host.endResults, std::vector<int>{kJobSiteUnreachable});
  }
}

TEST_F(JobTest, OutputFileThatCannotBeCreated) {
  auto c = Prefectures({1});
  c.OutputPath = dir_ / "no such folder" / "out.csv";
  TestHost host;
  Run(c, host);
  EXPECT_EQ(host.endResults, std::vector<int>{kJobOutputFailed});
  EXPECT_FALSE(std::filesystem::exists(c.OutputPath));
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
    if (std::get<1>(s) == 2) MakeWritesFail(c.OutputPath);
  };
  const auto csv = Run(c, host);
  EXPECT_EQ(csv, ExpectedCsv({{BusinessesOf(13)[0]}}));
  EXPECT_EQ(host.endResults, std::vector<int>{kJobOutputFailed});
  EXPECT_EQ(RequestsContaining("action_kouhyou_detail_").size(), 2u);
}

TEST_F(JobTest, UnexpectedErrorStillEndsTheJob) {
  TestHost host;
  host.onStatus = [](const Status&) { throw std::runtime_error("boom"); };
  JobStats stats;
  EXPECT_EQ(Run(Prefectures({1}), host, &stats), CsvHeaderLine(false));
  EXPECT_TRUE(stats.unexpectedError);
  EXPECT_EQ(host.endResults, std::vector<int>{kJobNoRows});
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

// --- The job's life ----------------------------------------------------------

TEST_F(JobTest, TheHostMayDestroyTheJobInsideEndJob) {
  TestHost host;
  std::promise<void> ended;
  auto* job = new TMyThread(Prefectures({1}), host, Options());
  host.onEnd = [&] {
    delete job;  // on the job's own thread
    ended.set_value();
  };
  job->Start();
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(host.endResults, std::vector<int>{kJobRowsWritten});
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
    TMyThread job(Prefectures({13}), host, Options());
    job.Start();
    ASSERT_EQ(firstBusiness.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }  // Terminate + join
  EXPECT_EQ(host.endResults.size(), 1u);
  EXPECT_LT(host.statuses.size(), 120u);
  EXPECT_FALSE(std::filesystem::exists(Options().tempFile));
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
      host.job->Terminate();
    });
  };
  const auto start = std::chrono::steady_clock::now();
  const auto csv = CsvLines(Run(Prefectures({1, 13}), host));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the stop waited for the site";
  // The first row whole, the second with what had arrived; nothing after.
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[1], CsvLines(ExpectedCsv({{BusinessesOf(1)[0]}}))[1]);
  EXPECT_NE(csv[2].find(DetailUrlOf(*BusinessesOf(1)[1], 2, false)), std::string::npos);
  EXPECT_TRUE(RequestsContaining("/13/").empty());
}

TEST_F(JobTest, TerminateFromAnotherThreadAtAnyTime) {
  for (int delayMs : {0, 1, 5, 20}) {
    TestHost host;
    TMyThread job(Prefectures({13}), host, Options());
    host.job = &job;
    job.Start();
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      job.Terminate();
    });
    stopper.join();
    job.Wait();
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(host.endResults.size(), 1u);
    EXPECT_FALSE(host.runningAtEnd);
    EXPECT_FALSE(std::filesystem::exists(Options().tempFile));
    // Whatever was written is whole lines, header first.
    const auto csv = test::ReadFileBytes(dir_ / "out.csv");
    EXPECT_EQ(csv.rfind(CsvHeaderLine(false), 0), 0u);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  }
}

}  // namespace
}  // namespace pelun
