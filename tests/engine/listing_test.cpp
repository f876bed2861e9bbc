/*
 * Checks how a listing page becomes business and service codes. SplitListingLine cuts a line into
 * comma-separated items under quoting rules, and FindListingTotal, HasListingTotal and
 * ListingPairs then work on those items. ListingPairs carries the last business code through a
 * string the caller keeps between pages. ReadListing reads a whole JSON line by key, falls back to
 * the item path when the line is not whole JSON, and its Understood check depends on whether the
 * page is the first. SeenBusinesses remembers pairs across pages, and ListedDetailPath turns one
 * business into a detail page path.
 */
#include "engine/listing.h"

#include <gtest/gtest.h>

namespace pelun {
namespace {

using Items = std::vector<std::string>;

}  // namespace

// This sits in namespace pelun itself, not the unnamed one, because argument-dependent lookup only
// searches the type's own namespace. That is how gtest finds it and prints a ListingBusiness as
// its three codes in failure messages.
void PrintTo(const ListingBusiness& b, std::ostream* os) {
  *os << "{" << b.businessCode << " " << b.serviceCode << " " << b.versionCode << "}";
}

namespace {

// A quote at the start of an item opens it, and a doubled quote inside yields one quote. An
// unclosed quote runs to the end of the line. Text after a closing quote starts a new item, so
// "x"y,z gives x, y and z. Quotes that do not start an item are kept as text. Spaces outside
// quotes stay in the item. An empty line gives no items, while a lone comma gives two empty ones.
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

// The key must be a whole item equal to total after its spaces are trimmed, matched
// case-sensitively. The value is the next item without its colon and quotes, with commas dropped,
// so 1,234 reads as 1234. Text left over, such as 123}, or a value too large gives -1. A key with
// no value after it gives 0, and only the last such key counts.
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

// Only the presence of a bare total item matters here, whatever its value; a differently cased
// key, an HTML page or no items at all give false.
TEST(ListingTotal, PresenceOfTheItem) {
  EXPECT_TRUE(HasListingTotal(SplitListingLine("\"x\":1,\"total\":0")));
  EXPECT_TRUE(HasListingTotal(SplitListingLine(" total ,: 42 ")));
  EXPECT_FALSE(HasListingTotal(SplitListingLine("\"Total\":5")));
  EXPECT_FALSE(HasListingTotal(SplitListingLine("<html><body>maintenance</body></html>")));
  EXPECT_FALSE(HasListingTotal({}));
}

// The business code is the value after JigyosyoCd, a hyphen, then the value two items further on.
// Each ServiceCd item with a value after it yields one pair with the code current at that point.
// Values are trimmed before their colons and quotes are removed, so the spaces inside the quotes
// of " 430 " survive.
TEST(ListingPairs, EachServiceWithTheNearestBusinessBeforeIt) {
  const auto items = SplitListingLine(
      "{\"total\":4,\"list\":[{\"n\":1,\"JigyosyoCd\":\"1371000001\",\"JigyosyoEdaban\":\"00\",\"ServiceCd\":\"110\","
      "\"x\":1},"
      "{\"n\":2,\"ServiceCd\":\"150\",\"x\":1},"
      "{\"n\":3,\"JigyosyoCd\":\"1371000002\",\"JigyosyoEdaban\":\"01\",\"Name\":\"a,b\",\"ServiceCd\":\" 430 "
      "\",\"x\":1},"
      "{\"JigyosyoCd\":\"1371000003\",\"JigyosyoEdaban\":\"00\",\"ServiceCd\":\"120\",\"x\":1},"
      "{\"n\":4,\"JigyosyoCd\":\"1371000002\",\"JigyosyoEdaban\":\"01\",\"ServiceCd\":\"430\"}]}");
  // Starts empty and comes back holding the last business code read, ready to be handed to the
  // next page.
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

// A service met before any business takes whatever code the caller passed in, even an empty one.
TEST(ListingPairs, ServiceBeforeAnyBusinessAndShortTails) {
  std::string code;
  EXPECT_EQ(ListingPairs(SplitListingLine("\"ServiceCd\":\"110\""), code), (std::vector<ListingPair>{{"", "110"}}));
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
  // The key between the code and the sub code is never checked by name, here E. The values become
  // 1,23 and 00, so the pair's code is 1,23-00.
  EXPECT_EQ(ListingPairs(items, code), (std::vector<ListingPair>{{"1,23-00", "9"}}));
}

// Contains is exact on both strings. Codes that differ only by leading zeros, by length or by case
// are different, and pages added in any order, including an empty pair, are all found afterwards.
TEST(SeenBusinesses, EveryPairExactlyWhateverItsForm) {
  const std::vector<ListingPair> page1 = {
      {"1310100001-00", "110"}, {"0110100001-00", "110"}, {"131-X", "110"}, {"1310100002-00", "1100"}, {"", ""}};
  const std::vector<ListingPair> page2 = {{"1310100001-00", "130"}, {"1310100003-01", "110"}};
  // A later page whose codes sort before the earlier pages' own.
  const std::vector<ListingPair> page3 = {
      {"0110100000-00", "110"}, {"0110100001-00", "100"}, {"0210100001-00", "110"}, {"1310100000-00", "999"}};
  // A fresh set reports nothing as seen until a page has been added.
  SeenBusinesses seen;
  for (const auto& pair : page1) EXPECT_FALSE(seen.Contains(pair)) << pair.businessCode;
  seen.AddPage(page1);
  seen.AddPage(page2);
  seen.AddPage(page3);
  for (const auto& page : {page1, page2, page3})
    for (const auto& pair : page) EXPECT_TRUE(seen.Contains(pair)) << pair.businessCode << " " << pair.serviceCode;
  // Near misses: the same digits with another count (leading zeros), the
  // other part of the pair, a service code of another length.
  const ListingPair unseen[] = {
      {"110100001-00", "110"},  {"1310100001-0", "110"},  {"1310100001-00", "111"}, {"1310100001-00", "11"},
      {"1310100003-01", "130"}, {"1310100002-00", "110"}, {"131-x", "110"},         {"", "110"},
      {"01310100001-00", "110"}};
  for (const auto& pair : unseen) EXPECT_FALSE(seen.Contains(pair)) << pair.businessCode << " " << pair.serviceCode;
}

// The listing as the site's public record shows it, read by key; a line that
// is not JSON read as before.
TEST(ListingRead, ByKeyWhereverTheMembersStand) {
  using B = std::vector<ListingBusiness>;
  const std::string row1 =
      R"({"JigyosyoCd":"1310100001","JigyosyoSubCd":"00","ServiceCd":"110","VersionCd":"001","HoujinType":"05"})";
  const std::string row2 =
      R"({"VersionCd":"023","JigyosyoName":"a,\"b\"","ServiceCd":"430","JigyosyoSubCd":"01","JigyosyoCd":"1310100002"})";
  // The members stand in a different order in each row. The expected values show HoujinType
  // landing in the fourth field and JigyosyoName, escapes undone, in the fifth.
  const B two = {{"1310100001-00", "110", "001", "05"}, {"1310100002-01", "430", "023", "", "a,\"b\""}};
  const std::string data = R"("data":[)" + row1 + "," + row2 + "]";
  // json says whether the line was read as JSON. A total of -1 marks one that cannot be read, and
  // understood is judged as for a first page.
  const struct {
    const char* name;
    std::string line;
    bool json;
    int total;
    bool understood;  // as a first page
    B businesses;
  } cases[] = {
      {"total first", R"({"status":"success","pager":{"total":2,"next":50},)" + data + "}", true, 2, true, two},
      {"total in the middle", R"({"status":"success","pager":{"count":50,"total":2,"offset":0},)" + data + "}", true, 2,
       true, two},
      {"total last", R"({"status":"success","pager":{"next":50,"total":2},)" + data + "}", true, 2, true, two},
      {"a string total with a comma, at the top", R"({"total":"1,234",)" + data + "}", true, 1234, true, two},
      {"pager's total before any other", R"({"total":"9","pager":{"total":2},)" + data + R"(,"x":{"total":7}})", true,
       2, true, two},
      {"else the last total", R"({"total":9,)" + data + R"(,"x":{"total":" 2 "}})", true, 2, true, two},
      {"a BOM",
       "\xEF\xBB\xBF"
       R"({"pager":{"total":2},)" +
           data + "}",
       true, 2, true, two},
      {"codes as numbers, no sub code", R"({"pager":{"total":1},"data":[{"JigyosyoCd":1310100001,"ServiceCd":110}]})",
       true, 1, true, B{{"1310100001", "110", ""}}},
      {"data beside other objects holding JigyosyoCd: only the data rows",
       R"({"recommended":[{"JigyosyoCd":"1310100009","JigyosyoSubCd":"00","ServiceCd":"110","VersionCd":"001"}],)"
       R"("pager":{"total":2},)" +
           data + R"(,"side":{"pickup":{"JigyosyoCd":"1310100008","ServiceCd":"150"}}})",
       true, 2, true, two},
      {"no data: every object holding JigyosyoCd, in document order",
       R"({"pager":{"total":2},"list":[{"x":)" + row2 + "}," + row1 + "]}", true, 2, true,
       B{{"1310100002-01", "430", "023", "", "a,\"b\""}, {"1310100001-00", "110", "001", "05"}}},
      {"nothing found", R"({"status":"success","pager":{"total":0,"next":0},"data":[]})", true, 0, true, {}},
      {"status other than success", R"({"status":"error","pager":{"total":2},)" + data + "}", true, 2, false, two},
      {"businesses without a total", "{" + data + "}", true, 0, false, two},
      {"a total of no businesses", R"({"pager":{"total":5},"data":[]})", true, 5, false, {}},
      {"a total beyond 64 bits", R"({"pager":{"total":123456789012345678901234567890},)" + data + "}", true, -1, false,
       two},
      {"a negative total", R"({"pager":{"total":"-2"},)" + data + "}", true, -1, false, two},
      {"not JSON: read as items",
       R"("total":2,"JigyosyoCd":"1371000001","JigyosyoEdaban","00","ServiceCd":"110","ServiceCd":"150")", false, 2,
       true, B{{"1371000001-00", "110", ""}, {"1371000001-00", "150", ""}}},
      {"JSON cut off: read as items",
       R"({"pager":{"count":50,"total":1,"offset":0},"data":[{"PrefCd":"13","JigyosyoCd":"1371000001","JigyosyoSubCd":"00","ServiceCd":"110")",
       false, 1, true, B{{"1371000001-00", "110", ""}}},
      {"a maintenance page", "<html><body>maintenance</body></html>", false, 0, false, {}},
  };
  // Each case gets its own empty carried code, so no business code leaks from one case into the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> lines = {c.line};
    std::string carried;
    const ListingRead read = ReadListing(lines, carried);
    EXPECT_EQ(read.json, c.json);
    EXPECT_EQ(read.total, c.total);
    EXPECT_EQ(read.Understood(true), c.understood);
    EXPECT_EQ(read.businesses, c.businesses);
  }
}

// The lambda captures carried by reference, so every read below shares one carried code, as the
// pages of one listing would.
TEST(ListingRead, LaterPagesAndShapesThatAreNoListing) {
  std::string carried;
  auto read = [&](const std::string& line) { return ReadListing(std::vector<std::string_view>{line}, carried); };
  // A later page may leave the total out, and lists nothing past the end.
  EXPECT_TRUE(read(R"({"data":[{"JigyosyoCd":"1"}]})").Understood(false));
  // A later page may hold a total with no rows. A total that is no number, or an error status,
  // still fails.
  EXPECT_TRUE(read(R"({"pager":{"total":3},"data":[]})").Understood(false));
  EXPECT_FALSE(read(R"({"pager":{"total":"x"},"data":[]})").Understood(false));
  EXPECT_FALSE(read(R"({"status":"error"})").Understood(false));
  // Nesting: the objects and arrays open at once, the page's own object
  // counting as the first (a listing, {"data":[{...}]}, is three levels
  // deep). Up to 64 levels the page is read; deeper, in any amount, it is no
  // listing, and nothing crashes.
  const struct {
    std::size_t levels;
    bool read;
  } depths[] = {{64, true}, {65, false}, {70, false}, {200000, false}};
  for (const auto& d : depths) {
    SCOPED_TRACE(d.levels);
    // The x member's value adds levels minus one nested arrays under the page's object, so levels
    // counts every open level. At 64 the rows are read; beyond that the line is still JSON but not
    // whole.
    const std::string deep = R"({"pager":{"total":1},"data":[{"JigyosyoCd":"1"}],"x":)" +
                             std::string(d.levels - 1, '[') + std::string(d.levels - 1, ']') + "}";
    const ListingRead r = read(deep);
    EXPECT_TRUE(r.json);
    EXPECT_EQ(r.whole, d.read);
    EXPECT_EQ(r.Understood(true), d.read);
    if (d.read) {
      EXPECT_EQ(r.businesses, (std::vector<ListingBusiness>{{"1", "", ""}}));
    }
  }
  // Control bytes that JSON escapes can hold never reach a code.
  EXPECT_EQ(read(R"({"pager":{"total":1},"data":[{"JigyosyoCd":"13\r\n1","ServiceCd":"1\u000010"}]})").businesses,
            (std::vector<ListingBusiness>{{"131", "110", ""}}));
}

// The version is used when it is three digits. Otherwise the position, 7 here, is written as 007
// in its place.
TEST(ListingRead, DetailPageNamedByTheVersionElseByThePosition) {
  EXPECT_EQ(ListedDetailPath("13", {"1310100001-00", "110", "001"}, 7),
            "/13/index.php?action_kouhyou_detail_001_kani=true&JigyosyoCd=1310100001-00&ServiceCd=110&Type=search");
  for (const char* version : {"", "00a", " 001", "-1"})
    EXPECT_EQ(ListedDetailPath("13", {"1310100001-00", "110", version}, 7),
              "/13/index.php?action_kouhyou_detail_007_kani=true&JigyosyoCd=1310100001-00&ServiceCd=110&Type=search")
        << version;
}

}  // namespace
}  // namespace pelun
