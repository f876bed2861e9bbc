// The city refresh against the stand-in site over plain HTTP, on copies of
// the shipped database.
#include "areas/city_refresh.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "testsite/site.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using testsite::Fault;

// The query of a prefecture's map-service page, appended after "/NN". The NoCities test's override
// keyed on "mapservice" reaches every prefecture's page through it.
const std::string kMapQuery = "/index.php?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";

// Two digits with a leading zero, as the site's paths use: 7 gives "07".
std::string Code(int p) {
  char code[8];
  std::snprintf(code, sizeof code, "%02d", p);
  return code;
}

// A copy of the shipped database.
struct Scene {
  test::TempDir dir;
  fs::path file = dir / "pelun_data.db";
  RefreshOptions options;
  std::vector<int> progress;
  Scene() {
    fs::copy_file(PELUN_AREA_DB_MADE, file);
    // No pause between requests, so these tests do not wait.
    options.politeness.pause = std::chrono::milliseconds(0);
    // Records each prefecture number the refresh reports, in order.
    options.progress = [this](int p) { progress.push_back(p); };
    Reset();
  }
  ~Scene() { Reset(); }
  // The site is shared by all tests. Clearing it before and after each Scene keeps faults,
  // overrides and recorded requests from one test out of the next.
  static void Reset() {
    test::TheSite().ClearFaults();
    test::TheSite().ClearOverrides();
    test::TheSite().ClearRequests();
  }
};

std::vector<std::string> Targets() {
  std::vector<std::string> out;
  for (const auto& r : test::TheSite().Requests()) out.push_back(r.target);
  return out;
}

bool SameRows(const std::vector<CityRow>& a, const std::vector<CityRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].areaId != b[i].areaId || a[i].cityId != b[i].cityId || a[i].cityName != b[i].cityName ||
        a[i].sort != b[i].sort) {
      return false;
    }
  }
  return true;
}

std::string TypesOfPrefecture(const fs::path& file, int p) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Yields "integer 7" when AreaID is stored as the number 7. Text "07" would read "text 07".
  const std::string sql =
      "SELECT DISTINCT typeof(AreaID) || ' ' || AreaID FROM T01_CITY WHERE AreaID = " + std::to_string(p);
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  std::string out;
  while (sqlite3_step(stmt) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

TEST(RefreshCities, ReplacesTheTableWithEveryPrefecturesCities) {
  Scene s;
  AreaDb db(s.file);
  const RefreshResult result = RefreshCities(db, s.options);
  ASSERT_TRUE(result.Replaced()) << result.message;
  EXPECT_EQ(result.failedPrefecture, 0);

  std::vector<int> all;
  for (int p = 1; p <= 47; ++p) all.push_back(p);
  // Progress is reported once per prefecture, 1 to 47, in order.
  EXPECT_EQ(s.progress, all);

  // Two plain-HTTP requests per prefecture: the top page, then the map page.
  std::vector<std::string> expectedTargets;
  for (int p = 1; p <= 47; ++p) {
    expectedTargets.push_back("/" + Code(p) + "/index.php");
    expectedTargets.push_back("/" + Code(p) + kMapQuery);
  }
  EXPECT_EQ(Targets(), expectedTargets);
  for (const auto& r : test::TheSite().Requests()) {
    EXPECT_FALSE(r.tls) << r.target;
    EXPECT_EQ(r.method, "GET");
  }

  // Each prefecture: the page's cities in page order, Sort from 1.
  std::vector<CityRow> expected;
  std::vector<int> withoutCities;
  for (int p = 1; p <= 47; ++p) {
    // Expected rows come from the test site's own city lists, with Sort restarting at 1 for each
    // prefecture. Prefectures with no cities are collected for prefecturesWithoutList.
    int sort = 0;
    for (const auto& [code, name] : testsite::CitiesOf(p)) {
      expected.push_back(CityRow{p, code, name, ++sort});
    }
    if (sort == 0) withoutCities.push_back(p);
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(SameRows(db.AllCities(), expected));
  EXPECT_EQ(result.cityCount, static_cast<int>(expected.size()));
  EXPECT_EQ(result.prefecturesWithoutList, withoutCities);

  EXPECT_EQ(db.CityList(13), (std::vector<std::string>{"千代田区", "中央区", "港区", "新宿区"}));
  EXPECT_EQ(db.LookupCityID(13, "新宿区"), "13104");
  // Only T01_CITY is rewritten.
  EXPECT_EQ(db.PrefectureList().size(), 47u);  // the prefectures are not touched
  ASSERT_FALSE(testsite::CitiesOf(7).empty());
  EXPECT_EQ(TypesOfPrefecture(s.file, 7), "integer 7");
}

TEST(RefreshCities, PageAsTheSiteMightSendIt) {
  Scene s;
  // Prefecture 7: a list with the site's quirks; prefecture 13: no list at all.
  test::TheSite().SetOverride("/07" + kMapQuery,
                              "<script>\r\n"
                              "  var serviceGroupCdArray = [];\r\n"
                              "  {'x':'07201','name':'福島市'},\r\n"
                              "  {'x':'07202'},\r\n"                     // no name: skipped
                              "  {'code':'07203','name':'郡山市'},\r\n"  // the key code ends at e':'
                              "  {'x':'07204','name':'いわき市'},\r\n"
                              "  var mapZoom = 12;\r\n"
                              "  {'x':'07205','name':'白河市'},\r\n");
  test::TheSite().SetOverride("/13" + kMapQuery, "<html><body>メンテナンス中</body></html>\n");
  AreaDb db(s.file);
  const RefreshResult result = RefreshCities(db, s.options);
  ASSERT_TRUE(result.Replaced()) << result.message;

  // The opening line ending in "[];" still opens the list. 07202 has no name and is skipped. On
  // the 'code' line the first e':' falls in the code key, so its name is read as "07203". "var
  // mapZoom" ends the list, so 07205 is never read.
  EXPECT_EQ(db.CityList(7), (std::vector<std::string>{"福島市", "07203", "いわき市"}));
  EXPECT_EQ(db.LookupCityID(7, "いわき市"), "07204");
  EXPECT_EQ(TypesOfPrefecture(s.file, 7), "integer 7");
  // A page without a list gives no rows for that prefecture, but it does not stop the replacement.
  EXPECT_TRUE(db.CityList(13).empty());
  EXPECT_NE(std::find(result.prefecturesWithoutList.begin(), result.prefecturesWithoutList.end(), 13),
            result.prefecturesWithoutList.end());
  EXPECT_EQ(s.progress.size(), 47u);
}

TEST(RefreshCities, MissingPageKeepsTheOldTable) {
  struct Case {
    int prefecture;
    Fault fault;
    // The HTTP status the result reports: 0 when the server closed without answering. A cut-off
    // body still had status 200, yet it counts as a missing page.
    long status;
  } cases[] = {
      {20, Fault::Status500, 500},
      {1, Fault::CloseWithoutAnswer, 0},
      {47, Fault::Status404, 404},
      {13, Fault::CutOffBody, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefecture);
    Scene s;
    AreaDb db(s.file);
    const auto before = db.AllCities();
    test::TheSite().SetFault("/" + Code(c.prefecture) + kMapQuery, c.fault);

    const RefreshResult result = RefreshCities(db, s.options);
    EXPECT_EQ(result.outcome, RefreshOutcome::PageMissing);
    EXPECT_EQ(result.failedPrefecture, c.prefecture);
    EXPECT_EQ(result.httpStatus, c.status);
    EXPECT_NE(result.message.find(testsite::PrefectureName(c.prefecture)), std::string::npos) << result.message;
    EXPECT_TRUE(SameRows(db.AllCities(), before));
    // Progress was reported only for the prefectures before the failing one, so no progress is
    // given for a failed prefecture.
    EXPECT_EQ(s.progress.size(), static_cast<std::size_t>(c.prefecture - 1));
    // Nothing is asked after the failing page.
    const auto targets = Targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back(), "/" + Code(c.prefecture) + kMapQuery);
  }
}

TEST(RefreshCities, StopKeepsTheOldTable) {
  Scene s;
  AreaDb db(s.file);
  const auto before = db.AllCities();
  std::atomic<bool> stop{false};
  s.options.stop = &stop;
  s.options.progress = [&](int p) {
    s.progress.push_back(p);
    // The stop is set while prefecture 5 is reported. Ten requests, two for each of prefectures 1
    // to 5, show it is noticed before prefecture 6 sends anything. That prefecture is reported as
    // failedPrefecture.
    if (p == 5) stop = true;
  };
  const RefreshResult result = RefreshCities(db, s.options);
  EXPECT_EQ(result.outcome, RefreshOutcome::Stopped);
  EXPECT_EQ(result.failedPrefecture, 6);
  EXPECT_EQ(s.progress, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(SameRows(db.AllCities(), before));
  EXPECT_EQ(Targets().size(), 10u);
}

TEST(RefreshCities, NoCityAnywhereKeepsTheOldTable) {
  Scene s;
  test::TheSite().SetOverride("mapservice", "<html><body>新しいページ</body></html>\n");
  AreaDb db(s.file);
  const auto before = db.AllCities();
  const RefreshResult result = RefreshCities(db, s.options);
  EXPECT_EQ(result.outcome, RefreshOutcome::NoCities);
  // Every page arrived, but none held a city, so the old table stays and the outcome is NoCities
  // rather than a replacement.
  EXPECT_EQ(result.prefecturesWithoutList.size(), 47u);
  EXPECT_EQ(s.progress.size(), 47u);
  EXPECT_TRUE(SameRows(db.AllCities(), before));
}

// The change is told once every page has arrived and before anything is
// written; a change not confirmed leaves the table as it was.
TEST(RefreshCities, TheChangeIsToldBeforeTheTableIsReplaced) {
  // Runs once declining the change and once confirming it.
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed);
    Scene s;
    AreaDb db(s.file);
    const auto before = db.AllCities();
    std::vector<CityChange> told;
    s.options.confirm = [&](const CityChange& change) {
      told.push_back(change);
      EXPECT_EQ(s.progress.size(), 47u) << "asked after the last page";
      EXPECT_TRUE(SameRows(db.AllCities(), before)) << "asked before anything is written";
      return confirmed;
    };
    const RefreshResult result = RefreshCities(db, s.options);
    ASSERT_EQ(told.size(), 1u);
    int siteCities = 0;
    std::vector<int> withoutCities;
    for (int p = 1; p <= 47; ++p) {
      siteCities += static_cast<int>(testsite::CitiesOf(p).size());
      if (testsite::CitiesOf(p).empty()) withoutCities.push_back(p);
    }
    EXPECT_EQ(told[0].oldCount, static_cast<int>(before.size()));
    // newCount is the total of rows read from all pages, and prefecturesWithoutCity lists the
    // prefectures with none, in order.
    EXPECT_EQ(told[0].newCount, siteCities);
    EXPECT_EQ(told[0].prefecturesWithoutCity, withoutCities);
    EXPECT_TRUE(told[0].LosesMany()) << "the stand-in lists far fewer cities than the shipped table";
    if (confirmed) {
      EXPECT_EQ(result.outcome, RefreshOutcome::Replaced);
      EXPECT_EQ(static_cast<int>(db.AllCities().size()), siteCities);
    } else {
      EXPECT_EQ(result.outcome, RefreshOutcome::Declined);
      EXPECT_EQ(result.message, "市区町村の一覧は変更していません。");
      EXPECT_TRUE(SameRows(db.AllCities(), before));
    }
  }
}

TEST(CityChange, LosingMoreThanATenthIsMany) {
  struct Case {
    int oldCount, newCount;
    bool many;
  };
  // LosesMany is true when more than a tenth of the old count is lost. 100 to 90 loses exactly a
  // tenth: false. 100 to 89 gives true. 1896 to 1707 loses 189, under 189.6: false; 1706 loses
  // 190: true. Zero to zero and any growth are never many.
  for (const Case& c : {Case{1896, 50, true}, Case{100, 90, false}, Case{100, 89, true}, Case{1896, 1707, false},
                        Case{1896, 1706, true}, Case{0, 0, false}, Case{10, 12, false}}) {
    CityChange change;
    change.oldCount = c.oldCount;
    change.newCount = c.newCount;
    EXPECT_EQ(change.LosesMany(), c.many) << c.oldCount << " -> " << c.newCount;
  }
}

TEST(CityChange, DescribedAsCountsAndThePrefecturesLeftWithoutACity) {
  CityChange change;
  change.oldCount = 1896;
  change.newCount = 50;
  // The first line always gives old → new. The second line appears only when some prefecture has
  // no city, and it gives their count and names in the listed order.
  EXPECT_EQ(DescribeCityChange(change), (std::vector<std::string>{"市区町村の数: 1896 → 50"}));
  change.prefecturesWithoutCity = {1, 13, 47};
  EXPECT_EQ(
      DescribeCityChange(change),
      (std::vector<std::string>{"市区町村の数: 1896 → 50", "市区町村のない都道府県（3）: 北海道、東京都、沖縄県"}));
}

TEST(RefreshCities, StopEndsALongPause) {
  Scene s;
  AreaDb db(s.file);
  std::atomic<bool> stop{false};
  s.options.stop = &stop;
  // An hour-long pause, which the stop arriving after 100 ms must cut short. failedPrefecture 1
  // shows the stop was noticed while the first prefecture was still in progress.
  s.options.politeness.pause = std::chrono::hours(1);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const RefreshResult result = RefreshCities(db, s.options);
  stopper.join();
  EXPECT_EQ(result.outcome, RefreshOutcome::Stopped);
  EXPECT_EQ(result.failedPrefecture, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));  // did not hang
}

TEST(RefreshCities, BadDatabaseFailsBeforeAnyRequest) {
  Scene s;
  // The database is checked before anything is fetched. A damaged or missing file throws
  // AreaDbError with no request sent and no progress reported, and the missing file is not
  // created.
  test::WriteFileBytes(s.file, "not a database at all, just text");
  AreaDb db(s.file);
  EXPECT_THROW(RefreshCities(db, s.options), AreaDbError);
  AreaDb missing(s.dir / "missing.db");
  EXPECT_THROW(RefreshCities(missing, s.options), AreaDbError);
  EXPECT_FALSE(fs::exists(s.dir / "missing.db"));
  EXPECT_TRUE(Targets().empty());
  EXPECT_TRUE(s.progress.empty());
}

}  // namespace
}  // namespace pelun
