// Every URL the program asks the site for.
#include "site/site_urls.h"

#include <gtest/gtest.h>

namespace pelun {
namespace {

// The listing URL carries count and offset as given, sorted by business code ascending. Stepping
// the offset by the count therefore walks the whole list.
TEST(SiteUrls, SearchAndLatestLists) {
  EXPECT_EQ(PrefectureTopUrl("13"), "https://www.kaigokensaku.mhlw.go.jp/13/index.php");
  EXPECT_EQ(ListingUrl("13", 50, 100),
            "https://www.kaigokensaku.mhlw.go.jp/13/index.php?action_kouhyou_pref_search_search=true"
            "&method=search&p_count=50&p_offset=100&p_sort_name=JigyosyoCd&p_order=0");
  EXPECT_EQ(LatestListUrl("01"),
            "https://www.kaigokensaku.mhlw.go.jp/01/index.php?action_kouhyou_pref_latestinfo_list=true");
}

// The ordinal is zero-padded to three digits, so 2 gives "002" and 10 gives "010". Wider numbers
// stay whole, so 1000 stays "1000". An empty business code passes through unchanged.
TEST(SiteUrls, DetailPaths) {
  EXPECT_EQ(DetailPath("13", 2, "1371234567-00", "110"),
            "/13/index.php?action_kouhyou_detail_002_kani=true&JigyosyoCd=1371234567-00&ServiceCd=110&Type=search");
  EXPECT_EQ(DetailPath("01", 10, "", "110"),
            "/01/index.php?action_kouhyou_detail_010_kani=true&JigyosyoCd=&ServiceCd=110&Type=search");
  EXPECT_NE(DetailPath("01", 1000, "x", "1").find("_detail_1000_kani="), std::string::npos);

  // DetailUrl prefixes the host and turns every "kani" into "kihon", including inside the path.
  // The match is case-sensitive, so "KANI" stays. No slash is added before a relative path.
  EXPECT_EQ(DetailUrl("/13/index.php?action_kouhyou_detail_001_kani=true&JigyosyoCd=1-00&ServiceCd=110&Type=search"),
            "https://www.kaigokensaku.mhlw.go.jp/13/index.php?action_kouhyou_detail_001_kihon=true"
            "&JigyosyoCd=1-00&ServiceCd=110&Type=search");
  EXPECT_EQ(DetailUrl("/kani/kani"), "https://www.kaigokensaku.mhlw.go.jp/kihon/kihon");
  EXPECT_EQ(DetailUrl("/x?KANI=1"), "https://www.kaigokensaku.mhlw.go.jp/x?KANI=1");
  EXPECT_EQ(DetailUrl("rel"), "https://www.kaigokensaku.mhlw.go.jprel");
}

// Only these two pages are asked for over plain HTTP rather than HTTPS.
TEST(SiteUrls, MapServiceOverPlainHttp) {
  EXPECT_EQ(PlainPrefectureTopUrl("07"), "http://www.kaigokensaku.mhlw.go.jp/07/index.php");
  EXPECT_EQ(MapServiceUrl("47"),
            "http://www.kaigokensaku.mhlw.go.jp/47/index.php"
            "?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab");
}

}  // namespace
}  // namespace pelun
