#include "engine/listing.h"

#include <gtest/gtest.h>

namespace pelun {
namespace {

using Items = std::vector<std::string>;

TEST(ListingSplit, QuotingRules) {
  const struct {
    const char* line;
    Items items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {" a , b ", {" a ", " b "}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"a\"\",b\",c", {"a\",b", "c"}},
      {"\"\"", {""}},
      {"\"a\",", {"a", ""}},
      {"\"abc", {"abc"}},
      {"\"ab,c", {"ab,c"}},
      {"\"x\"y,z", {"x", "y", "z"}},
      {"\"JigyosyoCd\":\"1371234567\"", {"JigyosyoCd", ":\"1371234567\""}},
      {"{\"total\":120,\"list\":[{\"JigyosyoCd\":\"1371234567\"",
       {"{\"total\":120", "list", ":[{\"JigyosyoCd\":\"1371234567\""}},
      {"\"a\" \"b\"", {"a", " \"b\""}},
  };
  for (const auto& tc : cases) EXPECT_EQ(SplitListingLine(tc.line), tc.items) << tc.line;
}

TEST(ListingTotal, ValueOfTheLastTotalItem) {
  const struct {
    const char* line;
    int total;
  } cases[] = {
      {"\"total\":\"123\"", 123},
      {"\"total\":123", 123},
      {"\"total\",\"1,234\"", 1234},
      {"\"total\":123}", -1},
      {"\"total\":\"abc\"", -1},
      {"\"total\":\"\"", -1},
      {"\"total\":-5", -5},
      {"\"total\":99999999999", -1},
      {"\"total\"", 0},
      {"\"a\":1,\"b\":2", 0},
      {"\"total\":5,\"x\":1,\"total\":7", 7},
      {"\"total\":5,\"x\":1,\"total\"", 0},  // the later one counts, even with no value
      {" total ,: 42 ", 42},
      {"\"Total\":5", 0},
      {"{\"total\":120,\"list\":[]}", 0},  // "{"total" is not the bare key
  };
  for (const auto& tc : cases) EXPECT_EQ(FindListingTotal(SplitListingLine(tc.line)), tc.total) << tc.line;
}

TEST(ListingTotal, PresenceOfTheItem) {
  EXPECT_TRUE(HasListingTotal(SplitListingLine("\"x\":1,\"total\":0")));
  EXPECT_TRUE(HasListingTotal(SplitListingLine(" total ,: 42 ")));
  EXPECT_FALSE(HasListingTotal(SplitListingLine("\"Total\":5")));
  EXPECT_FALSE(HasListingTotal(SplitListingLine("<html><body>maintenance</body></html>")));
  EXPECT_FALSE(HasListingTotal({}));
}

TEST(ListingPairs, EachServiceWithTheNearestBusinessBeforeIt) {
  const auto items = SplitListingLine(
      "{\"total\":4,\"list\":[{\"n\":1,\"JigyosyoCd\":\"1371000001\",\"JigyosyoEdaban\":\"00\",\"ServiceCd\":\"110\",\"x\":1},"
      "{\"n\":2,\"ServiceCd\":\"150\",\"x\":1},"
      "{\"n\":3,\"JigyosyoCd\":\"1371000002\",\"JigyosyoEdaban\":\"01\",\"Name\":\"a,b\",\"ServiceCd\":\" 430 \",\"x\":1},"
      "{\"JigyosyoCd\":\"1371000003\",\"JigyosyoEdaban\":\"00\",\"ServiceCd\":\"120\",\"x\":1},"
      "{\"n\":4,\"JigyosyoCd\":\"1371000002\",\"JigyosyoEdaban\":\"01\",\"ServiceCd\":\"430\"}]}");
  std::string code;
  const std::vector<ListingPair> expected = {{"1371000001-00", "110"},
                                             {"1371000001-00", "150"},
                                             {"1371000002-01", " 430 "},
                                             // A key right after "{" is not an item of its own.
                                             {"1371000002-01", "120"},
                                             {"1371000002-01", "430}]}"}};  // not parsed as JSON
  EXPECT_EQ(ListingPairs(items, code), expected);
  EXPECT_EQ(code, "1371000002-01");
}

TEST(ListingPairs, ServiceBeforeAnyBusinessAndShortTails) {
  std::string code;
  EXPECT_EQ(ListingPairs(SplitListingLine("\"ServiceCd\":\"110\""), code),
            (std::vector<ListingPair>{{"", "110"}}));
  // A code carried over from an earlier page.
  code = "1300000000-00";
  EXPECT_EQ(ListingPairs(SplitListingLine("\"ServiceCd\":\"120\""), code),
            (std::vector<ListingPair>{{"1300000000-00", "120"}}));
  // Fewer than three items after "JigyosyoCd": the code is kept.
  EXPECT_EQ(ListingPairs(SplitListingLine("\"ServiceCd\":\"1\",\"JigyosyoCd\":\"99\",\"x\""), code),
            (std::vector<ListingPair>{{"1300000000-00", "1"}}));
  EXPECT_EQ(code, "1300000000-00");
  // "ServiceCd" as the last item has no value: no business.
  EXPECT_TRUE(ListingPairs(SplitListingLine("\"ServiceCd\""), code).empty());
  // Commas stay in a cleaned value; colons and quotes go.
  const Items items = {"JigyosyoCd", " :\"1,2:3\" ", "E", ":\"0\"0\"", " ServiceCd\t", ":\"9\""};
  EXPECT_EQ(ListingPairs(items, code), (std::vector<ListingPair>{{"1,23-00", "9"}}));
}

TEST(SeenBusinesses, EveryPairExactlyWhateverItsForm) {
  const std::vector<ListingPair> page1 = {{"1310100001-00", "110"}, {"0110100001-00", "110"}, {"131-X", "110"},
                                          {"1310100002-00", "1100"}, {"", ""}};
  const std::vector<ListingPair> page2 = {{"1310100001-00", "130"}, {"1310100003-01", "110"}};
  // A later page whose codes sort before the earlier pages' own.
  const std::vector<ListingPair> page3 = {{"0110100000-00", "110"}, {"0110100001-00", "100"},
                                          {"0210100001-00", "110"}, {"1310100000-00", "999"}};
  SeenBusinesses seen;
  for (const auto& pair : page1) EXPECT_FALSE(seen.Contains(pair)) << pair.businessCode;
  seen.AddPage(page1);
  seen.AddPage(page2);
  seen.AddPage(page3);
  for (const auto& page : {page1, page2, page3})
    for (const auto& pair : page) EXPECT_TRUE(seen.Contains(pair)) << pair.businessCode << " " << pair.serviceCode;
  // Near misses: the same digits with another count (leading zeros), the
  // other part of the pair, a service code of another length.
  const ListingPair unseen[] = {{"110100001-00", "110"},  {"1310100001-0", "110"}, {"1310100001-00", "111"},
                                {"1310100001-00", "11"}, {"1310100003-01", "130"}, {"1310100002-00", "110"},
                                {"131-x", "110"},        {"", "110"},              {"01310100001-00", "110"}};
  for (const auto& pair : unseen) EXPECT_FALSE(seen.Contains(pair)) << pair.businessCode << " " << pair.serviceCode;
}

}  // namespace
}  // namespace pelun
