// pelun-cli check-site against the stand-in in each of its forms: one line
// per rule, ✔ or ✗ in the right places, the exit status, the requests.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"

namespace pelun {
namespace {

using testsite::Fault;
using testsite::IgnoredConditions;
using testsite::Shape;

// The marks of the rule lines, in order: "✔✗✔…".
std::string Marks(const std::string& out) {
  std::string marks;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("✔ ", 0) == 0) marks += "✔";
    if (line.rfind("✗ ", 0) == 0) marks += "✗";
  }
  return marks;
}

class CheckSite : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    auto& site = test::TheSite();
    site.SetShape(Shape::Original);
    site.SetIgnoreConditions(false);
    site.ClearFaults();
    site.ClearOverrides();
    site.ClearRequests();
  }
};

// The first business of 東京都 that the check's search lists: of its
// service (訪問介護) and not of 営利法人.
const testsite::Business& FirstListed() {
  for (const testsite::Business* b : testsite::BusinessesOf(13))
    if (b->serviceCd == "110" && b->houjinType != "05") return *b;
  throw std::logic_error("no such business");
}

// The check's first listing, with only the last `withVersion` rows keeping
// their VersionCd.
std::string ListingWithSomeVersions(std::size_t withVersion) {
  std::vector<const testsite::Business*> listed;
  for (const testsite::Business* b : testsite::BusinessesOf(13))
    if (b->serviceCd == "110" && b->houjinType != "05") listed.push_back(b);
  std::string page = testsite::ListingPage(listed, 50, 0, Shape::PublicRecord);
  for (std::size_t i = withVersion; i < listed.size(); ++i) page.erase(page.find(R"("VersionCd":"001",)"), 18);
  return page;
}

// The latest-updates list with its entries and without any update icon.
std::string LatestListWithoutIcons() {
  return std::regex_replace(testsite::LatestListPage(13, Shape::PublicRecord),
                            std::regex(R"(<img src="/img/icon[^>]*>)"), "");
}

TEST_F(CheckSite, EachRuleHoldsOrNotAsTheSiteIs) {
  // Rules: listing JSON, VersionCd, service filter, corporation types,
  // keyword (OR), AND narrower than OR, city, first detail page,
  // latest-updates icons, map cities.
  IgnoredConditions keyword, city, corporationType, service;
  keyword.keyword = city.city = corporationType.corporationType = service.service = true;
  const std::string firstDetail = testsite::SearchDetailUrl(FirstListed(), 1);
  const struct {
    const char* name;
    Shape shape;
    IgnoredConditions ignored;
    const char* needle;  // a fault's or an override's
    Fault fault;
    std::string override;
    const char* marks;
    std::string seen;  // in the output
  } cases[] = {
      {"the public record",
       Shape::PublicRecord,
       {},
       nullptr,
       Fault::None,
       "",
       "✔✔✔✔✔✔✔✔✔✔",
       "ServiceCd 110 → VersionCd 001"},
      // Without VersionCd the page is named by its place, as a run names it.
      {"the program's first reading",
       Shape::Original,
       {},
       nullptr,
       Fault::None,
       "",
       "✔✗✔✗✔✔✔✔✔✔",
       firstDetail + ": 介護保険事業所番号"},
      {"the program's first reading, conditions not applied", Shape::Original, IgnoredConditions::All(), nullptr,
       Fault::None, "", "✔✗✗✗✗✗✗✔✔✔", firstDetail + ": 介護保険事業所番号"},
      {"VersionCd on some rows",
       Shape::PublicRecord,
       {},
       "p_count=50&",
       Fault::None,
       ListingWithSomeVersions(10),
       "✔✗✔✔✔✔✔✔✔✔",
       "15件中 10件"},
      {"conditions not applied", Shape::PublicRecord, IgnoredConditions::All(), nullptr, Fault::None, "", "✔✔✗✗✗✗✗✔✔✔",
       "サイトが検索条件を適用していません"},
      {"keyword not applied", Shape::PublicRecord, keyword, nullptr, Fault::None, "", "✔✔✔✔✗✗✔✔✔✔",
       "（OR）: 15件、絞り込む前 15件: サイトがこの条件を適用していません"},
      {"city not applied", Shape::PublicRecord, city, nullptr, Fault::None, "", "✔✔✔✔✔✔✗✔✔✔",
       "市区町村 千代田区（13101）: 15件、絞り込む前 15件: サイトがこの条件を適用していません"},
      {"corporation types not applied", Shape::PublicRecord, corporationType, nullptr, Fault::None, "", "✔✔✔✗✔✔✔✔✔✔",
       "が指定外（05）: サイトがこの条件を適用していません"},
      {"service not applied", Shape::PublicRecord, service, nullptr, Fault::None, "", "✔✔✗✔✔✔✔✔✔✔",
       "サイトが検索条件を適用していません"},
      {"another business's page",
       Shape::PublicRecord,
       {},
       "action_kouhyou_detail_",
       Fault::AnotherBusiness,
       "",
       "✔✔✔✔✔✔✔✗✔✔",
       "と違います"},
      {"the site's error page",
       Shape::PublicRecord,
       {},
       "action_kouhyou_detail_",
       Fault::SiteError,
       "",
       "✔✔✔✔✔✔✔✗✔✔",
       "知っている見出しがありません"},
      {"no listing",
       Shape::PublicRecord,
       {},
       "action_kouhyou_pref_search_search",
       Fault::Status404,
       "",
       "✗✗✗✗✗✗✗✗✔✔",
       "HTTP 404"},
      {"no map page",
       Shape::PublicRecord,
       {},
       "mapservice",
       Fault::CloseWithoutAnswer,
       "",
       "✔✔✔✔✔✔✗✔✔✗",
       "応答がありません"},
      {"the further searches' listings not understood",
       Shape::PublicRecord,
       {},
       "p_count=10&",
       Fault::None,
       R"({"status":"error","message":"busy"})",
       "✔✔✔✔✗✗✗✔✔✔",
       "一覧を読めません"},
      {"no update icon",
       Shape::PublicRecord,
       {},
       "action_kouhyou_pref_latestinfo_list",
       Fault::None,
       LatestListWithoutIcons(),
       "✔✔✔✔✔✔✔✔✗✔",
       "5件、更新アイコンのある事業所 0件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    test::TheSite().SetShape(c.shape);
    test::TheSite().SetIgnoredConditions(c.ignored);
    if (c.needle && c.fault != Fault::None) test::TheSite().SetFault(c.needle, c.fault);
    if (c.needle && !c.override.empty())
      test::TheSite().SetOverride(
          c.needle, c.override, c.override[0] == '{' ? "application/json; charset=UTF-8" : "text/html; charset=UTF-8");
    const auto r = test::Cli({"check-site", "--pref", "13"});
    EXPECT_EQ(Marks(r.out), c.marks) << r.out << r.err;
    EXPECT_NE(r.out.find(c.seen), std::string::npos) << r.out;
    EXPECT_EQ(r.status, std::string(c.marks) == "✔✔✔✔✔✔✔✔✔✔" ? 0 : 1) << r.err;
    EXPECT_LE(test::TheSite().Requests().size(), 12u);
  }
}

// The detail page asked for is the one a run would ask for: its number is
// the business's place among those a run fetches (rows of other services
// are not fetched), not its place in the listing.
TEST_F(CheckSite, TheDetailPageIsTheOneARunWouldAskFor) {
  IgnoredConditions service;
  service.service = true;
  for (const IgnoredConditions& ignored : {IgnoredConditions{}, service}) {
    Reset();
    test::TheSite().SetIgnoredConditions(ignored);
    const auto r = test::Cli({"check-site", "--pref", "13"});
    std::vector<std::string> details;
    for (const auto& request : test::TheSite().Requests())
      if (request.target.find("action_kouhyou_detail_") != std::string::npos) details.push_back(request.target);
    const std::string path = testsite::SearchDetailUrl(FirstListed(), 1).substr(35);
    EXPECT_EQ(details, std::vector<std::string>{path}) << r.out;
    EXPECT_NE(
        r.out.find("✔ 最初の事業所の詳細ページを読み取れ、求めた事業所である: https://www.kaigokensaku.mhlw.go.jp" +
                   path),
        std::string::npos)
        << r.out;
  }
}

// A refusal is told at once as the page's status: the check asks once and
// does not wait it out as a run does.
TEST_F(CheckSite, ARefusalIsToldAtOnce) {
  test::TheSite().SetShape(Shape::PublicRecord);
  test::TheSite().SetFault("action_kouhyou_detail_", Fault::Forbidden);
  const auto r = test::Cli({"check-site", "--pref", "13"});
  EXPECT_EQ(Marks(r.out), "✔✔✔✔✔✔✔✗✔✔") << r.out;
  EXPECT_NE(r.out.find("HTTP 403"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  std::size_t details = 0;
  for (const auto& request : test::TheSite().Requests())
    details += request.target.find("action_kouhyou_detail_") != std::string::npos;
  EXPECT_EQ(details, 1u);
}

// Ctrl-C ends the check at once with the interrupted status, not with the
// status of rules not met.
TEST_F(CheckSite, StoppedByCtrlCExitsAsInterrupted) {
  test::TheSite().SetFault("action_kouhyou_detail_", Fault::StallBeforeAnswer);
  test::TempDir dir;
  test::ChildProcess child({test::kCli, "check-site", "--pref", "13"}, test::Fast(), dir.path());
  auto detailAsked = [] {
    for (const auto& request : test::TheSite().Requests())
      if (request.target.find("action_kouhyou_detail_") != std::string::npos) return true;
    return false;
  };
  for (int i = 0; i < 3000 && !detailAsked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(detailAsked());
  const auto asked = std::chrono::steady_clock::now();
  child.Signal(SIGINT);
  const auto r = child.Wait(std::chrono::seconds(60));
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  EXPECT_NE(r.out.find("✗ 最初の事業所の詳細ページ"), std::string::npos) << r.out;
}

TEST_F(CheckSite, OnePrefectureByNumberOrNameAndNothingElse) {
  test::TheSite().SetShape(Shape::PublicRecord);
  const auto r = test::Cli({"--check-site", "--pref", "東京都"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("東京都（13）"), std::string::npos) << r.out;
  for (const auto& r2 : test::TheSite().Requests()) EXPECT_EQ(r2.target.rfind("/13/", 0), 0u) << r2.target;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check-site", "--pref", "1,13"},
                                               {"check-site", "-o", "x.csv"},
                                               {"check-site", "--refresh-cities"},
                                               {"check-site", "--pref", "どこか"}}) {
    const auto refused = test::Cli(args);
    EXPECT_EQ(refused.status, 2) << refused.err;
  }
}

}  // namespace
}  // namespace pelun
