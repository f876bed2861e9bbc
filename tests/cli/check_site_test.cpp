// pelun-cli check-site against the stand-in in each of its forms: one line
// per rule, ✔ or ✗ in the right places, the exit status, the requests.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/process.h"
#include "tests/support/site_env.h"

namespace pelun {
namespace {

using testsite::Fault;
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

TEST_F(CheckSite, EachRuleHoldsOrNotAsTheSiteIs) {
  // Rules: listing JSON, VersionCd, service filter, first detail page,
  // latest-updates icons, map cities.
  const struct {
    const char* name;
    Shape shape;
    bool ignoreConditions;
    const char* faultNeedle;
    Fault fault;
    const char* marks;
    const char* seen;  // in the output
  } cases[] = {
      {"the public record", Shape::PublicRecord, false, nullptr, Fault::None, "✔✔✔✔✔✔", "ServiceCd 110 → VersionCd 001"},
      {"the program's first reading", Shape::Original, false, nullptr, Fault::None, "✔✗✔✔✔✔", "中 0件"},
      {"conditions not applied", Shape::PublicRecord, true, nullptr, Fault::None, "✔✔✗✔✔✔",
       "サイトが検索条件を適用していません"},
      {"another business's page", Shape::PublicRecord, false, "action_kouhyou_detail_", Fault::AnotherBusiness,
       "✔✔✔✗✔✔", "と違います"},
      {"the site's error page", Shape::PublicRecord, false, "action_kouhyou_detail_", Fault::SiteError, "✔✔✔✗✔✔",
       "知っている見出しがありません"},
      {"no listing", Shape::PublicRecord, false, "action_kouhyou_pref_search_search", Fault::Status404,
       "✗✗✗✗✔✔", "HTTP 404"},
      {"no map page", Shape::PublicRecord, false, "mapservice", Fault::CloseWithoutAnswer, "✔✔✔✔✔✗", "応答がありません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    test::TheSite().SetShape(c.shape);
    test::TheSite().SetIgnoreConditions(c.ignoreConditions);
    if (c.faultNeedle) test::TheSite().SetFault(c.faultNeedle, c.fault);
    const auto r = test::Cli({"check-site", "--pref", "13"});
    EXPECT_EQ(Marks(r.out), c.marks) << r.out << r.err;
    EXPECT_NE(r.out.find(c.seen), std::string::npos) << r.out;
    EXPECT_EQ(r.status, std::string(c.marks) == "✔✔✔✔✔✔" ? 0 : 1) << r.err;
    EXPECT_LE(test::TheSite().Requests().size(), 8u);
  }
}

TEST_F(CheckSite, OnePrefectureByNumberOrNameAndNothingElse) {
  test::TheSite().SetShape(Shape::PublicRecord);
  const auto r = test::Cli({"--check-site", "--pref", "東京都"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("東京都（13）"), std::string::npos) << r.out;
  for (const auto& r2 : test::TheSite().Requests()) EXPECT_EQ(r2.target.rfind("/13/", 0), 0u) << r2.target;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check-site", "--pref", "1,13"}, {"check-site", "-o", "x.csv"},
        {"check-site", "--refresh-cities"}, {"check-site", "--pref", "どこか"}}) {
    const auto refused = test::Cli(args);
    EXPECT_EQ(refused.status, 2) << refused.err;
  }
}

}  // namespace
}  // namespace pelun
