// The program's own page readers (engine, areas) over the stand-in's pages:
// whatever the stand-in serves, the parsers read as the sample data says.
#include <gtest/gtest.h>

#include "areas/city_page.h"
#include "engine/detail.h"
#include "engine/detail_read.h"
#include "engine/detail_structure.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "testsite/site.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

using testsite::Business;
using testsite::BusinessesOf;

TEST(TestsiteWithParsers, DetailScanGivesTheExpectedRowForEveryBusiness) {
  for (const Business& b : testsite::SampleBusinesses()) {
    const std::string url = testsite::SearchDetailUrl(b, 7);
    const BusinessRow row = ScanDetailPage(SplitPageLines(testsite::DetailPage(b)), url);
    const auto expected = testsite::ExpectedRow(b, url);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(Cp932ToUtf8(row[static_cast<int>(i)]), Cp932ToUtf8(expected[i]))
          << b.jigyosyoCd << "/" << b.serviceCd << " column " << i + 1;
    }
  }
}

// The public record's markup: the line reader and the document reader give
// the same row, the expected one, for every business in every layout where
// the lines stay where the site breaks them (as served, and with <br />
// inside values); with the lines moved (none at all, or as a browser saves
// the page) the document reader alone still gives that row. Every page
// holds a table opening with column headers (介護サービスの種類 among them)
// and the map button's words in the address's cell.
TEST(TestsiteWithParsers, SiteMarkupGivesTheExpectedRowInEveryLayout) {
  using testsite::DetailLayout;
  const struct {
    DetailLayout layout;
    const char* name;
    bool linesKept;
  } layouts[] = {{DetailLayout::AsServed, "as served", true},
                 {DetailLayout::OneLine, "one line", false},
                 {DetailLayout::BrowserCopy, "browser copy", false},
                 {DetailLayout::BreaksInValues, "breaks in values", true}};
  for (const Business& b : testsite::SampleBusinesses()) {
    const std::string url = testsite::VersionDetailUrl(b);
    const auto expected = testsite::ExpectedRow(b, url);
    const std::string served = testsite::SiteDetailPage(b);
    for (const auto& [layout, name, linesKept] : layouts) {
      const std::string page = testsite::InLayout(served, layout);
      if (layout == DetailLayout::BreaksInValues) {
        ASSERT_GT(page.size(), served.size() + 20 * std::string_view("<br />").size()) << "values broken";
      }
      const auto lines = SplitPageViews(page);
      const DetailRead read = ReadDetailPage(lines, page, url);
      const DetailScan byLines = ScanDetailLines(lines, url);
      const DetailScan byStructure = ReadDetailStructure(page, url);
      EXPECT_TRUE(read.understood) << b.jigyosyoCd << " " << name;
      EXPECT_EQ(read.byStructure, !linesKept) << b.jigyosyoCd << " " << name;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const int c = static_cast<int>(i);
        EXPECT_EQ(Cp932ToUtf8(read.row[c]), Cp932ToUtf8(expected[i]))
            << b.jigyosyoCd << "/" << b.serviceCd << " " << name << " column " << i + 1;
        EXPECT_EQ(Cp932ToUtf8(byStructure.row[c]), Cp932ToUtf8(expected[i]))
            << b.jigyosyoCd << "/" << b.serviceCd << " " << name << ", document, column " << i + 1;
        if (linesKept) {
          EXPECT_EQ(Cp932ToUtf8(byLines.row[c]), Cp932ToUtf8(expected[i]))
              << b.jigyosyoCd << "/" << b.serviceCd << " " << name << ", lines, column " << i + 1;
        }
      }
    }
    if (HasFailure()) break;
  }
}

TEST(TestsiteWithParsers, ListingGivesTotalAndEveryPairInOrder) {
  const auto tokyo = BusinessesOf(13);
  std::string code;
  std::vector<ListingPair> pairs;
  for (int offset = 0; offset < 120; offset += 50) {
    const auto items = SplitListingLine(SplitPageLines(testsite::ListingPage(tokyo, 50, offset))[0]);
    EXPECT_EQ(FindListingTotal(items), 120);
    const auto page = ListingPairs(items, code);
    pairs.insert(pairs.end(), page.begin(), page.end());
  }
  ASSERT_EQ(pairs.size(), tokyo.size());
  for (std::size_t i = 0; i < tokyo.size(); ++i) {
    EXPECT_EQ(pairs[i], (ListingPair{tokyo[i]->BusinessCode(), tokyo[i]->serviceCd}));
    EXPECT_EQ(DetailUrl(DetailPath("13", static_cast<int>(i) + 1, pairs[i].businessCode, pairs[i].serviceCode)),
              testsite::SearchDetailUrl(*tokyo[i], static_cast<int>(i) + 1));
  }
}

TEST(TestsiteWithParsers, LatestListEntriesLeadToServedDetailPages) {
  for (int pref = 1; pref <= 47; ++pref) {
    const auto entries = CollectLatestEntries(SplitPageLines(testsite::LatestListPage(pref)));
    std::size_t listed = 0;
    for (const Business* b : BusinessesOf(pref)) listed += b->updateIcons.empty() ? 0 : 1;
    ASSERT_EQ(entries.size(), listed) << pref;
    for (const auto& e : entries) {
      EXPECT_NE(e.link.find("&JigyosyoCd="), std::string::npos);
      EXPECT_EQ(e.link.find("&amp;"), std::string::npos);
      EXPECT_FALSE(e.updateType.empty());
      EXPECT_NE(DetailUrl(e.link).find("_kihon=true&"), std::string::npos);
    }
  }
  const auto tokyo = CollectLatestEntries(SplitPageLines(testsite::LatestListPage(13)));
  EXPECT_EQ(Cp932ToUtf8(tokyo[2].updateType), "新規事業所、公表情報更新、事業所の特色更新");
}

TEST(TestsiteWithParsers, MapPageGivesTheCitiesInOrder) {
  for (int pref = 1; pref <= 47; ++pref) {
    const auto rows = ParseCityPage(SplitPageLines(testsite::MapServicePage(pref)), pref);
    const auto cities = testsite::CitiesOf(pref);
    ASSERT_EQ(rows.size(), cities.size()) << pref;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].areaId, pref);
      EXPECT_EQ(rows[i].cityId, cities[i].first);
      EXPECT_EQ(rows[i].cityName, cities[i].second);
      EXPECT_EQ(rows[i].sort, static_cast<int>(i) + 1);
    }
  }
}

}  // namespace
}  // namespace pelun
