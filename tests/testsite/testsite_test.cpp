// The stand-in site's pages read the way the program reads them.
//
// The readers below follow the program's line rules (listing items, latest
// list lines, detail labels and distances, map-page city lines) on their own,
// so a layout slip in the stand-in shows here, not as a puzzling engine test.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "testsite/site.h"
#include "tests/support/site_env.h"
#include "transport/fetch.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

using testsite::Business;
using testsite::BusinessesOf;
using testsite::SampleBusinesses;

// ---- The listing: items split at commas, quoted items, "total", pairs.
std::vector<std::string> SplitItems(const std::string& line) {
  // Splits a line at commas. An item that starts with a quote runs to its closing quote, with a
  // doubled quote read as one quote. A trailing comma adds one empty item, so "a,b," gives three
  // items, and an empty line gives one empty item.
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    std::string item;
    if (i < n && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        item += line[i++];
      }
      items.push_back(item);
      // An unclosed quote takes the rest of the line. A quote that closes at the very end of the
      // line ends it with no empty item after.
      if (!closed || i >= n) break;
      if (line[i] == ',') {
        ++i;
        if (i == n) {
          items.emplace_back();
          break;
        }
        continue;
      }
      // Text after the closing quote up to the next comma is an item of its own.
      item.clear();
    }
    const std::size_t comma = line.find(',', i);
    items.push_back(item + line.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
    if (comma == std::string::npos) break;
    i = comma + 1;
    if (i == n) {
      items.emplace_back();
      break;
    }
  }
  return items;
}

// Trims, then drops every colon and double quote. For example, ` "12": ` becomes "12".
std::string Clean(const std::string& item) { return ReplaceAll(ReplaceAll(TrimText(item), ":", ""), "\"", ""); }

// What ReadListing finds on the first line of a listing page.
struct ListingRead {
  // Stays 0 when no "total" item exists, and becomes -1 when the item after it is not all digits.
  long total = 0;
  std::vector<std::string> codes;  // business code + "/" + service code, per ServiceCd pair
};

ListingRead ReadListing(const std::string& page) {
  ListingRead out;
  const auto lines = SplitPageLines(page);
  if (lines.empty()) return out;
  const auto items = SplitItems(lines[0]);
  // Scanning from the end makes the last "total" item win. Its value is the next item with commas
  // removed, so a quoted "1,234" reads 1234.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (TrimText(items[i]) != "total") continue;
    if (i + 1 < items.size()) {
      const std::string v = ReplaceAll(Clean(items[i + 1]), ",", "");
      out.total = v.empty() || v.find_first_not_of("0123456789") != std::string::npos ? -1 : std::stol(v);
    }
    break;
  }
  std::string code;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string t = TrimText(items[i]);
    // The business code joins the items one and three places after "JigyosyoCd" with "-". Every
    // later "ServiceCd" pairs with the latest code, so a business with two services gives two
    // entries.
    if (t == "JigyosyoCd" && i + 3 < items.size()) {
      code = Clean(items[i + 1]) + "-" + Clean(items[i + 3]);
    } else if (t == "ServiceCd" && i + 1 < items.size()) {
      out.codes.push_back(code + "/" + Clean(items[i + 1]));
    }
  }
  return out;
}

// A page of 5 at offset 5 must hold entries 6 to 10 of the 12, while the total still counts all
// 12.
TEST(TestsiteListing, TotalAndPairsAreFoundByTheItemSplitter) {
  const auto tokyo = BusinessesOf(13);
  const std::vector<const Business*> some(tokyo.begin(), tokyo.begin() + 12);
  const ListingRead r = ReadListing(testsite::ListingPage(some, 5, 5));
  EXPECT_EQ(r.total, 12);
  ASSERT_EQ(r.codes.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.codes[i], some[5 + i]->BusinessCode() + "/" + some[5 + i]->serviceCd);
  }
  // Past the end: the total still, no rows.
  const ListingRead past = ReadListing(testsite::ListingPage(some, 50, 50));
  EXPECT_EQ(past.total, 12);
  EXPECT_TRUE(past.codes.empty());
  // An empty list still states a total, and it must be 0.
  EXPECT_EQ(ReadListing(testsite::ListingPage({}, 50, 0)).total, 0);
}

// ---- The latest-updates list.
std::vector<std::string> ReadLatest(const std::string& page) {
  // Each entry line starts with "<a" and mentions listJigyosyoName. The link is the text after its
  // first single quote, with "';\">" removed and "&amp;" turned into "&". The update icons sit six
  // lines below, and each found entry becomes "link,kinds".
  std::vector<std::string> entries;
  const auto lines = SplitPageLines(page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // FindText counts from 1 and gives 0 when the text is absent, so 0 here means the marker is
    // missing.
    if (SubText(TrimText(lines[i]), 1, 2) != "<a" || FindText("listJigyosyoName", lines[i]) == 0) continue;
    const std::string s = Utf8ToCp932(TrimText(lines[i]));
    const std::size_t p = FindText("'", s);
    if (p == 0) continue;
    std::string link = SubText(s, p + 1, s.size() - p);
    link = ReplaceAllIgnoreCase(ReplaceAllIgnoreCase(link, "';\">", ""), "&amp;", "&");
    // An entry whose icons line would fall past the end of the page is skipped.
    if (link.empty() || i + 6 >= lines.size()) continue;
    const std::string icons = Utf8ToCp932(TrimText(lines[i + 6]));
    std::string type;
    // The kinds are joined with "、" in the fixed order new, public information, features, whatever
    // order the icons appear in.
    if (FindText("_shinki.png", icons)) type += Cp932Literal("新規事業所");
    if (FindText("_kouhyou.png", icons))
      type += (type.empty() ? "" : Cp932Literal("、")) + Cp932Literal("公表情報更新");
    if (FindText("_tokushoku.png", icons))
      type += (type.empty() ? "" : Cp932Literal("、")) + Cp932Literal("事業所の特色更新");
    entries.push_back(link + "," + type);
  }
  return entries;
}

// The expected entries come from the sample. Each business with update icons gets the next
// three-digit number in its prefecture, so the second such business in prefecture 1 gets
// "detail_002". Businesses without icons are not listed and use up no number.
TEST(TestsiteLatest, EveryListedBusinessGivesItsLinkAndUpdateKinds) {
  int tokyo = 0;
  for (int pref = 1; pref <= 47; ++pref) {
    std::vector<std::string> expected;
    int seq = 0;
    for (const Business* b : BusinessesOf(pref)) {
      if (b->updateIcons.empty()) continue;
      char nnn[16];
      std::snprintf(nnn, sizeof nnn, "%03d", ++seq);
      std::string type;
      auto add = [&](const char* icon, const char* text) {
        if (b->updateIcons.find(icon) == std::string::npos) return;
        type += (type.empty() ? "" : Cp932Literal("、")) + Cp932Literal(text);
      };
      add("_shinki.png", "新規事業所");
      add("_kouhyou.png", "公表情報更新");
      add("_tokushoku.png", "事業所の特色更新");
      char pp[4];
      std::snprintf(pp, sizeof pp, "%02d", pref);
      expected.push_back("/" + std::string(pp) + "/index.php?action_kouhyou_detail_" + nnn +
                         "_kani=true&JigyosyoCd=" + b->BusinessCode() + "&ServiceCd=" + b->serviceCd + "," + type);
    }
    // Prefecture 2 has no businesses, so its list must read as empty.
    EXPECT_EQ(ReadLatest(testsite::LatestListPage(pref)), expected) << pref;
    if (pref == 13) tokyo = static_cast<int>(expected.size());
    if (pref == 2) {
      EXPECT_TRUE(expected.empty());
    }
  }
  // Tokyo must list exactly 5 entries. Among them must be both the all-three combination and the
  // features-only kind, so that both joining and a single kind are exercised.
  EXPECT_EQ(tokyo, 5);
  const auto all = ReadLatest(testsite::LatestListPage(13));
  std::set<std::string> kinds;
  for (const auto& e : all) kinds.insert(e.substr(e.find(',') + 1));
  EXPECT_TRUE(kinds.count(Cp932Literal("新規事業所、公表情報更新、事業所の特色更新")));
  EXPECT_TRUE(kinds.count(Cp932Literal("事業所の特色更新")));
}

// ---- The map-service page.
std::vector<std::pair<std::string, std::string>> ReadCities(const std::string& page) {
  // Skips to the line that declares serviceGroupCdArray, then reads each following line until the
  // next "var". If that declaration never appears, the index passes the end and nothing is read.
  std::vector<std::pair<std::string, std::string>> out;
  const auto lines = SplitPageLines(page);
  std::size_t i = 0;
  while (i < lines.size() &&
         !(SubText(TrimText(lines[i]), 1, 3) == "var" && FindText("serviceGroupCdArray", lines[i]) > 0)) {
    ++i;
  }
  for (++i; i < lines.size(); ++i) {
    const std::string s = Utf8ToCp932(TrimText(lines[i]));
    if (SubText(s, 1, 3) == "var") break;
    std::string code;
    // The code runs from two characters past the first colon up to the next single quote. The name
    // runs from after "e':'" up to the next single quote. A line lacking either part is skipped.
    if (const std::size_t w = FindText(":", s); w > 0) {
      const std::string t = SubText(s, w + 2, s.size() - w);
      if (const std::size_t a = FindText("'", t); a > 0) code = SubText(t, 1, a - 1);
    }
    if (code.empty()) continue;
    const std::size_t e = FindText("e':'", s);
    if (e == 0) continue;
    const std::string t = SubText(s, e + 4, s.size() - e);
    const std::size_t a = FindText("'", t);
    if (a == 0) continue;
    out.emplace_back(code, Cp932ToUtf8(SubText(t, 1, a - 1)));
  }
  return out;
}

// The map page must list exactly the cities that the prefecture's businesses use. Each code must
// be five digits beginning with the two-digit prefecture number, like "13101" in prefecture 13.
TEST(TestsiteMap, CityLinesGiveCodeAndName) {
  const std::vector<std::pair<std::string, std::string>> wards = {
      {"13101", "千代田区"}, {"13102", "中央区"}, {"13103", "港区"}, {"13104", "新宿区"}};
  EXPECT_EQ(ReadCities(testsite::MapServicePage(13)), wards);
  for (int pref = 1; pref <= 47; ++pref) {
    const auto cities = ReadCities(testsite::MapServicePage(pref));
    EXPECT_EQ(cities, testsite::CitiesOf(pref)) << pref;
    std::set<std::string> used;
    for (const Business* b : BusinessesOf(pref)) used.insert(b->cityCd);
    EXPECT_EQ(cities.size(), used.size()) << pref;
    for (const auto& [code, name] : cities) {
      EXPECT_EQ(code.size(), 5u);
      EXPECT_EQ(code.substr(0, 2), (pref < 10 ? "0" : "") + std::to_string(pref));
    }
  }
  // Prefecture 2 has no businesses, so its map page lists no cities.
  EXPECT_TRUE(ReadCities(testsite::MapServicePage(2)).empty());
}

// ---- The detail page: every label found, every value at its distance.
std::vector<std::string> ReadDetail(const std::string& page, const std::string& url) {
  // Reimplements the program's detail rules: it finds each label line and reads its value a fixed
  // number of lines further on. The result is a 33-column row.
  const auto lines = SplitPageLines(page);
  const std::size_t n = lines.size();
  std::vector<std::string> row(33);
  // Columns 26 and 27 default to "なし", and column 32 is always the URL that was passed in.
  row[26] = Cp932Literal("なし");
  row[27] = Cp932Literal("なし");
  row[32] = url;
  // raw converts a trimmed line to code page 932 and stripped removes its tags. cell trims the
  // result, norm also makes it half-width, and date removes the input hint text.
  auto raw = [&](std::size_t k) { return Utf8ToCp932(TrimText(lines[k])); };
  auto stripped = [&](std::size_t k) { return StripTags(raw(k)); };
  auto cell = [&](std::size_t k) { return TrimText(stripped(k)); };
  auto norm = [&](std::size_t k) { return TrimText(ToHalfWidth(stripped(k))); };
  auto date = [&](std::size_t k) {
    return TrimText(ReplaceAll(stripped(k), Cp932Literal("※半角で記入してください（例：2013/04/01）"), ""));
  };
  // Set from the corporation-type label until the founding date. In that span phone, homepage,
  // name and title go to columns 20, 22, 23 and 24 instead of 6, 8, 9 and 10.
  bool corp = false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string t = TrimText(lines[k]);
    if (SubText(t, 1, 3) == "<di") {
      // The fill-in date sits in a right-aligned div, and its leading label is cut off.
      if (FindText("text-right", lines[k]) && FindText(Cp932Literal("記入日"), stripped(k))) {
        row[31] = TrimText(ReplaceAll(stripped(k), Cp932Literal("記入日："), ""));
      }
    } else if (SubText(t, 1, 3) == "<a ") {
      // The link's query gives columns 29 and 30. For example, "?q=35.1,139.2&z=1" loses "q=", is
      // cut at "&" to "35.1,139.2", and is split at the comma into "35.1" and "139.2".
      if (!FindText(std::string(kMapLinkMarker), lines[k])) continue;
      std::string s = raw(k);
      std::size_t p = FindText("?", s);
      if (!p) continue;
      s = ReplaceAll(SubText(s, p + 1, s.size()), "q=", "");
      if (!(p = FindText("&", s))) continue;
      s = SubText(s, 1, p - 1);
      if (!(p = FindText(",", s))) continue;
      row[29] = SubText(s, 1, p - 1);
      row[30] = SubText(s, p + 1, s.size());
    } else if (SubText(t, 2, 3) == "th ") {
      const std::string label = stripped(k);
      auto has = [&](std::size_t d) { return k + d < n; };
      if (label == Cp932Literal("介護保険事業所番号") && has(1))
        row[0] = cell(k + 1);
      else if ((label == Cp932Literal("事業所の名称") || label == Cp932Literal("施設の名称")) && has(6)) {
        row[2] = cell(k + 2);
        row[1] = cell(k + 6);
      } else if (label == Cp932Literal("法人等の種類") && has(1)) {
        row[14] = cell(k + 1);
        corp = true;
      } else if (label == Cp932Literal("名称") && has(16)) {
        if (FindText(Cp932Literal("ふりがな"), raw(k + 1))) {
          row[16] = cell(k + 2);
          row[15] = cell(k + 6);
          if (FindText(Cp932Literal("〒"), stripped(k + 11))) {
            row[18] = stripped(k + 11);
            row[19] = norm(k + 16);
          }
        }
      } else if (label == Cp932Literal("法人番号") && has(11)) {
        // With a corporation number, its value and the two fields after it sit 1, 6 and 11 lines
        // below the label.
        row[17] = cell(k + 1);
        row[18] = cell(k + 6);
        row[19] = norm(k + 11);
      } else if (label == Cp932Literal("電話番号") && has(1))
        row[corp ? 20 : 6] = norm(k + 1);
      else if (label == Cp932Literal("ＦＡＸ番号") && has(1))
        row[21] = norm(k + 1);
      else if (label == "FAX" + Cp932Literal("番号") && has(1))
        row[7] = cell(k + 1);
      else if (label == Cp932Literal("ホームページ") && has(2))
        row[corp ? 22 : 8] = cell(k + 2);
      else if (label == Cp932Literal("氏名") && has(1))
        row[corp ? 23 : 9] = cell(k + 1);
      else if (label == Cp932Literal("職名") && has(1))
        row[corp ? 24 : 10] = cell(k + 1);
      else if (label == Cp932Literal("法人等の設立年月日") && has(1)) {
        // The founding date ends the corporation span, so later phone and name labels fill the
        // business columns again.
        row[25] = date(k + 1);
        corp = false;
      } else if (label == Cp932Literal("事業の開始（予定）年月日") && has(18)) {
        // Each later date has two possible positions. When the nearer line holds no "/", the
        // farther one is used: +6 or else +7, and +11 or else +18. The hint text is removed first,
        // and it contains "/", so a line holding only the hint counts as having no date.
        row[11] = date(k + 1);
        row[12] = FindText("/", date(k + 6)) ? date(k + 6) : date(k + 7);
        row[13] = FindText("/", date(k + 11)) ? date(k + 11) : date(k + 18);
      } else if (label ==
                     Cp932Literal("生活保護法第５４条の２に規定する介護機関（生活保護の介護扶助を行う機関）の指定") &&
                 has(1)) {
        // The column changes to "あり" only when the line after the label contains "_ari".
        if (FindText("_ari", TrimText(lines[k + 1]))) row[26] = Cp932Literal("あり");
      } else if (label == Cp932Literal("社会福祉士及び介護福祉士法第４８条の３に規定する登録喀痰吸引等事業者") &&
                 has(1)) {
        if (FindText("_ari", TrimText(lines[k + 1]))) row[27] = Cp932Literal("あり");
      } else if (label == Cp932Literal("事業所までの主な利用交通手段") ||
                 label == Cp932Literal("施設までの主な利用交通手段")) {
        std::string text;
        for (std::size_t m = 0; n > 0 && k + 5 + m < n - 1; ++m) {
          const std::string piece = TrimText(ReplaceAll(cell(k + 5 + m), Cp932Literal("　"), " "));
          if (piece.empty()) break;
          text += piece;
        }
        row[28] = TrimText(text);
        // This label ends the scan, so nothing after it is read.
        break;
      }
    } else if (SubText(t, 2, 3) == "th>" && k + 2 < n) {
      // Plain header cells hold the service kind and the address, both two lines below.
      const std::string label = stripped(k);
      if (label == Cp932Literal("介護サービスの種類"))
        row[3] = cell(k + 2);
      else if (label == Cp932Literal("所在地")) {
        std::string a = cell(k + 2);
        // With a postal mark, the address's first ten positions as SubText counts them go to
        // column 4. The rest, from position 11 and made half-width, goes to column 5.
        if (FindText(Cp932Literal("〒"), a)) {
          row[4] = SubText(a, 1, 10);
          a = SubText(a, 11, a.size());
        }
        row[5] = TrimText(ToHalfWidth(a));
      }
    }
  }
  return row;
}

// Every sample page must read back exactly as ExpectedRow. All columns except 4, 17, 26, 27 and 32
// (0-based) must be filled, so a label missing from the page shows up as an empty field.
TEST(TestsiteDetail, EveryFieldSitsWhereTheParserReadsIt) {
  for (const Business& b : SampleBusinesses()) {
    const std::string url = testsite::SearchDetailUrl(b, 1);
    const auto row = ReadDetail(testsite::DetailPage(b), url);
    const auto expected = testsite::ExpectedRow(b, url);
    ASSERT_EQ(expected.size(), 33u);
    for (std::size_t i = 0; i < 33; ++i) {
      EXPECT_EQ(Cp932ToUtf8(row[i]), Cp932ToUtf8(expected[i])) << b.jigyosyoCd << " field " << i + 1;
    }
    for (std::size_t i : {0u,  1u,  2u,  3u,  5u,  6u,  7u,  8u,  9u,  10u, 11u, 12u, 13u, 14u,
                          15u, 16u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 28u, 29u, 30u, 31u}) {
      EXPECT_FALSE(row[i].empty()) << b.jigyosyoCd << " field " << i + 1;
    }
  }
}

// Each variant must occur in at least one sample business, so that every branch of ReadDetail is
// exercised.
TEST(TestsiteDetail, LayoutVariantsAreAllPresent) {
  // The sample covers both name labels, both date positions, pages with and
  // without the corporation number, and the values that need care.
  std::set<std::string> seen;
  for (const Business& b : SampleBusinesses()) {
    const std::string page = testsite::DetailPage(b);
    const auto lines = SplitPageLines(page);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string s = TrimText(lines[k]);
      // The date label anchors the checks six and eleven lines below, the distances ReadDetail
      // tries first. An empty cell there means the date sits at +7 or +18 instead.
      if (s == "<th class=\"w30\">事業の開始（予定）年月日</th>") {
        seen.insert(SplitPageLines(page)[k + 6] == "<td></td>" ? "designated+7 empty" : "");
        seen.insert(lines[k + 6].find("※") != std::string::npos ? "designated+7 hint" : "");
        seen.insert(lines[k + 11] == "<td></td>" ? "renewal+18" : "renewal+11");
      }
    }
    seen.insert(b.IsFacility() ? "facility" : "business");
    seen.insert(b.corpNumber.empty() ? "no corp number" : "corp number");
    if (b.postalCode.empty()) seen.insert("no postal mark");
    if (b.name.find('"') != std::string::npos) seen.insert("quote");
    if (b.name.find(',') != std::string::npos) seen.insert("comma");
    if (b.url.find("&amp;") != std::string::npos) seen.insert("amp");
    if (b.address.find("－") != std::string::npos) seen.insert("full-width address");
    if (b.fax.find("０") != std::string::npos || b.fax.find("１") != std::string::npos) seen.insert("full-width fax");
  }
  for (const char* want :
       {"designated+7 empty", "designated+7 hint", "renewal+18", "renewal+11", "facility", "business", "no corp number",
        "corp number", "no postal mark", "quote", "comma", "amp", "full-width address", "full-width fax"}) {
    EXPECT_TRUE(seen.count(want)) << want;
  }
}

// The sample's sizes are relied on elsewhere. Tokyo has 120 businesses, 30 in each of four wards;
// prefecture 1 has 3, prefecture 2 none, and every other prefecture 2.
TEST(TestsiteSample, CountsPerPrefectureAndWard) {
  std::map<std::string, int> tokyoWards;
  for (const Business* b : BusinessesOf(13)) ++tokyoWards[b->cityCd];
  EXPECT_EQ(tokyoWards, (std::map<std::string, int>{{"13101", 30}, {"13102", 30}, {"13103", 30}, {"13104", 30}}));
  EXPECT_EQ(BusinessesOf(1).size(), 3u);
  EXPECT_TRUE(BusinessesOf(2).empty());
  for (int pref = 3; pref <= 47; ++pref) {
    if (pref != 13) {
      EXPECT_EQ(BusinessesOf(pref).size(), 2u) << pref;
    }
  }
  // Listing order: JigyosyoCd, then ServiceCd.
  const auto tokyo = BusinessesOf(13);
  // Sorted by business code, then service code, the order the listing URL asks for. Listing
  // offsets therefore match positions in BusinessesOf(13).
  for (std::size_t i = 1; i < tokyo.size(); ++i) {
    const auto& a = *tokyo[i - 1];
    const auto& b = *tokyo[i];
    EXPECT_TRUE(a.jigyosyoCd < b.jigyosyoCd || (a.jigyosyoCd == b.jigyosyoCd && a.serviceCd < b.serviceCd));
  }
}

// ---- The search over HTTPS: conditions, keywords, paging.
class TestsiteSearch : public ::testing::Test {
 protected:
  // Top page, form, listing page (count, offset); the listing as read.
  ListingRead Run(const std::string& form, int count = 200, int offset = 0) {
    // The top page is fetched, the condition form is posted, and only then is the listing fetched.
    // The listing reflects the posted conditions; the form's fields are appended to fixed ones
    // naming prefecture 13.
    HttpGet(test::SiteUrl("/13/index.php"));
    HttpPost(
        test::SiteUrl("/13/index.php"),
        "method=search&action_kouhyou_pref_search_condition_index=true&FromPage=kaigoConditionSearchPage&PrefCd=13" +
            form);
    return ReadListing(
        HttpGet(test::SiteUrl("/13/index.php?action_kouhyou_pref_search_search=true&method=search&p_count=" +
                              std::to_string(count) + "&p_offset=" + std::to_string(offset) +
                              "&p_sort_name=JigyosyoCd&p_order=0"))
            .body);
  }
  // The number of Tokyo sample businesses for which keep holds, which is the total a search should
  // report.
  static long Count(const std::function<bool(const Business&)>& keep) {
    long n = 0;
    for (const Business* b : BusinessesOf(13)) n += keep(*b) ? 1 : 0;
    return n;
  }
};

// Each form must give a total, and a number of listed pairs, both equal to the sample count. Run's
// default count of 200 fits all 120 on one page. KeywordConjunction 0 asks for any word and 1 for
// all words; the last case separates its words differently and must match the one before it.
TEST_F(TestsiteSearch, ConditionsFilterTheListing) {
  auto has = [](const Business& b, const char* w) { return b.name.find(w) != std::string::npos; };
  struct Case {
    std::string form;
    std::function<bool(const Business&)> keep;
  };
  // さくら = %e3%81%95%e3%81%8f%e3%82%89, ケア = %e3%82%b1%e3%82%a2
  const std::vector<Case> cases = {
      {"&SearchConditions={\"CityCdList\":[],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}",
       [](const Business&) { return true; }},
      {"&CityCdList[]=13102", [](const Business& b) { return b.cityCd == "13102"; }},
      {"&ServiceCd[]=430", [](const Business& b) { return b.serviceCd == "430"; }},
      {"&HoujinType[]=03&HoujinType[]=99",
       [](const Business& b) { return b.houjinType == "03" || b.houjinType == "99"; }},
      {"&searchKeyword=%e3%81%95%e3%81%8f%e3%82%89+%e3%82%b1%e3%82%a2&KeywordConjunction=0",
       [&](const Business& b) { return has(b, "さくら") || has(b, "ケア"); }},
      {"&searchKeyword=%e3%81%95%e3%81%8f%e3%82%89+%e3%82%b1%e3%82%a2&KeywordConjunction=1",
       [&](const Business& b) { return has(b, "さくら") && has(b, "ケア"); }},
      {"&searchKeyword=%e3%81%95%e3%81%8f%e3%82%89%e3%80%80%e3%82%b1%e3%82%a2&KeywordConjunction=1",
       [&](const Business& b) { return has(b, "さくら") && has(b, "ケア"); }},
  };
  // Every case is a fresh run through top page, form and listing, so no condition carries over
  // from the case before.
  for (const Case& c : cases) {
    const long expected = Count(c.keep);
    const ListingRead r = Run(c.form);
    EXPECT_EQ(r.total, expected) << c.form;
    EXPECT_EQ(static_cast<long>(r.codes.size()), expected) << c.form;
  }
  // OR finds more than AND, and AND finds some: the sample makes both meaningful.
  EXPECT_GT(Count([&](const Business& b) { return has(b, "さくら") || has(b, "ケア"); }),
            Count([&](const Business& b) { return has(b, "さくら") && has(b, "ケア"); }));
  EXPECT_GT(Count([&](const Business& b) { return has(b, "さくら") && has(b, "ケア"); }), 0);
}

// Each kind of condition may go unapplied on its own; the others still apply.
TEST_F(TestsiteSearch, EachKindOfConditionCanBeIgnoredAlone) {
  using testsite::IgnoredConditions;
  // Each value ignores exactly one kind of condition.
  IgnoredConditions keyword, city, corporationType, service;
  keyword.keyword = city.city = corporationType.corporationType = service.service = true;
  const struct {
    const char* kind;  // as the stand-in's command line names it
    IgnoredConditions ignored;
    std::string form;
    std::function<bool(const Business&)> keep;
  } kinds[] = {
      {"keyword", keyword, "&searchKeyword=%e3%81%95%e3%81%8f%e3%82%89&KeywordConjunction=0",
       [](const Business& b) { return b.name.find("さくら") != std::string::npos; }},
      {"city", city, "&CityCdList[]=13102", [](const Business& b) { return b.cityCd == "13102"; }},
      {"corporation-type", corporationType, "&HoujinType[]=03", [](const Business& b) { return b.houjinType == "03"; }},
      {"service", service, "&ServiceCd[]=430", [](const Business& b) { return b.serviceCd == "430"; }},
  };
  // With one kind ignored, a search by that kind returns all 120 Tokyo businesses, while each
  // other kind still filters to its own count.
  for (const auto& ignoring : kinds) {
    EXPECT_EQ(testsite::ParseIgnoredConditions(ignoring.kind), ignoring.ignored);
    test::TheSite().SetIgnoredConditions(ignoring.ignored);
    for (const auto& asked : kinds) {
      const bool same = &asked == &ignoring;
      EXPECT_EQ(Run(asked.form).total, same ? 120 : Count(asked.keep)) << ignoring.kind << " " << asked.kind;
    }
  }
  // The site is shared by every test in the executable, so normal filtering is restored here.
  test::TheSite().SetIgnoreConditions(false);
  EXPECT_EQ(testsite::ParseIgnoredConditions("all"), IgnoredConditions::All());
  // The brace order follows IgnoredConditions' fields, so "city,service" sets the second and
  // fourth. Empty text, unknown or capitalised names and a trailing comma are all rejected.
  EXPECT_EQ(testsite::ParseIgnoredConditions("city,service"), (IgnoredConditions{false, true, false, true}));
  for (const char* bad : {"", "town", "city,", "City"}) EXPECT_FALSE(testsite::ParseIgnoredConditions(bad)) << bad;
}

// Offsets 0, 50 and 100 give pages of 50, 50 and 20 pairs, together all 120 in sample order.
TEST_F(TestsiteSearch, PagesFollowCountAndOffset) {
  const auto tokyo = BusinessesOf(13);
  std::vector<std::string> all;
  for (int offset = 0; offset < 120; offset += 50) {
    const ListingRead r = Run("", 50, offset);
    EXPECT_EQ(r.total, 120);
    all.insert(all.end(), r.codes.begin(), r.codes.end());
  }
  ASSERT_EQ(all.size(), 120u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i], tokyo[i]->BusinessCode() + "/" + tokyo[i]->serviceCd);
  }
}

// Each detail page must come back complete and read exactly as expected. The sequence number in
// the URL counts from 1 in listing order.
TEST_F(TestsiteSearch, DetailPagesAreServedForEveryListedBusiness) {
  int seq = 0;
  for (const Business* b : BusinessesOf(1)) {
    const std::string url = testsite::SearchDetailUrl(*b, ++seq);
    const FetchResult page = HttpGet(url);
    ASSERT_TRUE(page.complete);
    EXPECT_EQ(ReadDetail(page.body, url), testsite::ExpectedRow(*b, url));
  }
  // The "kani" form of the path is not a page.
  EXPECT_EQ(HttpGet(test::SiteUrl("/01/index.php?action_kouhyou_detail_001_kani=true&JigyosyoCd=" +
                                  BusinessesOf(1)[0]->BusinessCode() + "&ServiceCd=" + BusinessesOf(1)[0]->serviceCd))
                .status,
            404);
}

}  // namespace
}  // namespace pelun
