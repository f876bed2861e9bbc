/*
 * Tests the line reader of the detail page: ScanDetailPage, given the page as lines and a URL,
 * fills a BusinessRow whose fields are CP932, and the tests turn them back to UTF-8 to compare.
 * PageBuilder puts each label on a line of its own and each value at a set distance below it,
 * filling the gaps with "<tr>" lines, so a test states exactly which offset below a label is read.
 * Filled keeps only the columns that differ from BusinessRow::WithDefaults, so an expected map
 * lists just what was read. A value equal to its default, such as "なし", never appears in Filled
 * and is checked on the row directly.
 */
#include "engine/detail.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/text.h"

namespace pelun {
namespace {

using Lines = std::vector<std::string>;

// Gives "<th " with an attribute, the form the label matcher reads. The bare "<th>" of ThPlain is
// matched apart and knows other labels, so the two are not interchangeable.
std::string HeaderCell(const std::string& label) { return "<th class=\"item\">" + label + "</th>"; }
std::string ThPlain(const std::string& label) { return "<th>" + label + "</th>"; }
std::string DataCell(const std::string& value) { return "<td>" + value + "</td>"; }

// Both yes/no labels are long and used twice, in the full page and in YesNoFields, which tells
// them apart by the address of the string, not its text.
const std::string kWelfare = "生活保護法第５４条の２に規定する介護機関（生活保護の介護扶助を行う機関）の指定";
const std::string kSuction = "社会福祉士及び介護福祉士法第４８条の３に規定する登録喀痰吸引等事業者";

// Builds a page (UTF-8 lines) of label blocks: a label line, then filler
// lines with the values at their distances below it.
class PageBuilder {
 public:
  // Appends the line as is, with no filler below it, so a label added this way has only the lines
  // the test adds after it.
  PageBuilder& Line(const std::string& line) {
    lines_.push_back(line);
    return *this;
  }
  // Distances count from the label line k and should be 1 or more, since 0 would overwrite the
  // label itself. span counts the label too: Block(label, {{2, "a"}}, 6) pushes the label and
  // max(2, 5) = 5 filler lines, so the page ends at k + 5 and "a" sits at k + 2.
  PageBuilder& Block(const std::string& label, const std::map<int, std::string>& values, int span = 0) {
    const std::size_t k = lines_.size();
    int last = 0;
    for (const auto& [distance, v] : values) last = std::max(last, distance);
    lines_.push_back(label);
    // The filler runs to the greatest distance or to span - 1, whichever is larger, so span can
    // make a block longer than its values but never shorter.
    for (int i = 1; i <= std::max(last, span - 1); ++i) lines_.push_back("<tr>");
    // Done after the filler is pushed, so every k + distance index already exists.
    for (const auto& [distance, v] : values) lines_[k + static_cast<std::size_t>(distance)] = v;
    return *this;
  }
  const Lines& lines() const { return lines_; }
  // "U" stands for the page's URL; the row keeps it in kColDetailUrl, which FullPage and the
  // random test check.
  BusinessRow Scan() const { return ScanDetailPage(lines_, "U"); }
  // ScanDetailLines takes string_views; these point into lines_, so they stay valid only while
  // this builder lives.
  bool AnyLabel() const {
    const std::vector<std::string_view> views(lines_.begin(), lines_.end());
    return ScanDetailLines(views, "U").anyLabel;
  }

 private:
  Lines lines_;
};

// The row's fields in UTF-8, for readable failures.
std::map<int, std::string> Filled(const BusinessRow& row) {
  std::map<int, std::string> out;
  const auto defaults = BusinessRow::WithDefaults("U");
  for (int c = 0; c < kCsvColumnCount; ++c)
    if (row[c] != defaults[c]) out[c] = Cp932ToUtf8(row[c]);
  return out;
}

// Every value is placed at the distance its label reads. The second entry-date div lies below the
// transport label, which ends the scan, so 2099/01/01 is never read.
TEST(DetailPage, FullPage) {
  PageBuilder page;
  page.Line("<html>")
      .Line("  <div class=\"text-right\">記入日：2024/05/01</div>")
      .Block(HeaderCell("介護保険事業所番号"), {{1, DataCell("1371000001")}})
      .Block(HeaderCell("事業所の名称"),
             {{2, DataCell("かいごじぎょうしょこう")}, {6, DataCell("介護事業所\"甲\" &amp; 乙")}})
      .Block(ThPlain("介護サービスの種類"), {{2, DataCell("訪問介護")}})
      .Block(ThPlain("所在地"), {{2, DataCell("〒100-0001 東京都千代田区千代田１－１　ビル")}})
      .Block(HeaderCell("電話番号"), {{1, DataCell("０３-１２３４-５６７８")}})
      .Block(HeaderCell("FAX番号"), {{1, DataCell("０３-１２３４-５６７９")}})
      .Block(HeaderCell("ホームページ"), {{2, DataCell("<a href=\"https://a.example/\">https://a.example/</a>")}})
      .Block(HeaderCell("氏名"), {{1, DataCell("山田　太郎")}})
      .Block(HeaderCell("職名"), {{1, DataCell("管理者")}})
      .Block(HeaderCell("事業の開始（予定）年月日"),
             {{1, DataCell("2010/04/01")},
              {6, DataCell("")},
              {7, DataCell("2010/05/01※半角で記入してください（例：2013/04/01）")},
              {11, DataCell("2022/04/01")},
              {18, DataCell("2099/01/01")}})
      .Block(HeaderCell("法人等の種類"), {{1, DataCell("営利法人")}})
      .Block(HeaderCell("名称"), {{1, "<th>ふりがな</th>"},
                                  {2, DataCell("かぶしきがいしゃこう")},
                                  {6, DataCell("株式会社甲")},
                                  {11, "<td>〒100-0002 </td>"},
                                  {16, DataCell("東京都千代田区丸の内２－２")}})
      .Block(
          HeaderCell("法人番号"),
          {{1, DataCell("1234567890123")}, {6, DataCell("〒100-0003")}, {11, DataCell("東京都千代田区一ツ橋３－３")}})
      .Block(HeaderCell("電話番号"), {{1, DataCell("０３-１１１１-２２２２")}})
      .Block(HeaderCell("ＦＡＸ番号"), {{1, DataCell("０３-１１１１-２２２３")}})
      .Block(HeaderCell("ホームページ"), {{2, DataCell("https://corp.example/")}})
      .Block(HeaderCell("氏名"), {{1, DataCell("鈴木一郎")}})
      .Block(HeaderCell("職名"), {{1, DataCell("代表取締役")}})
      .Block(HeaderCell("法人等の設立年月日"), {{1, DataCell("2000/01/01")}})
      .Block(HeaderCell(kWelfare), {{1, "<td><img src=\"/img/icon_ari.png\"></td>"}})
      .Block(HeaderCell(kSuction), {{1, "<td><img src=\"/img/icon_nashi.png\"></td>"}})
      .Line("<a href=\"https://maps.google.co.jp/maps?q=35.6895,139.6917&z=16\" target=\"_blank\">地図</a>")
      .Block(HeaderCell("事業所までの主な利用交通手段"),
             {{5, DataCell("ＪＲ線")}, {6, DataCell("　渋谷駅　徒歩５分")}, {7, DataCell("")}})
      .Line("<div class=\"text-right\">記入日：2099/01/01</div>")
      .Line("</html>");
  // The numbers show each rule at work: the business phone and corporation phone and fax lose
  // their full-width digits, while the business fax keeps them. The date at k + 6 is empty, so the
  // designated date comes from k + 7 with its hint cut off. The corporation's postal code and
  // address come from the later 法人番号 block, which overwrites what 名称 gave.
  const std::map<int, std::string> expected = {
      {kColJigyosyoNo, "1371000001"},
      {kColName, "介護事業所\"甲\" &amp; 乙"},
      {kColNameKana, "かいごじぎょうしょこう"},
      {kColServiceKind, "訪問介護"},
      {kColPostalCode, "〒100-0001"},
      {kColAddress, "東京都千代田区千代田1-1 ビル"},
      {kColTel, "03-1234-5678"},
      {kColFax, "０３-１２３４-５６７９"},
      {kColUrl, "https://a.example/"},
      {kColManager, "山田　太郎"},
      {kColManagerTitle, "管理者"},
      {kColStartDate, "2010/04/01"},
      {kColDesignatedDate, "2010/05/01"},
      {kColRenewalDate, "2022/04/01"},
      {kColCorpKind, "営利法人"},
      {kColCorpName, "株式会社甲"},
      {kColCorpNameKana, "かぶしきがいしゃこう"},
      {kColCorpNumber, "1234567890123"},
      {kColCorpPostalCode, "〒100-0003"},
      {kColCorpAddress, "東京都千代田区一ツ橋3-3"},
      {kColCorpTel, "03-1111-2222"},
      {kColCorpFax, "03-1111-2223"},
      {kColCorpUrl, "https://corp.example/"},
      {kColCorpRepresentative, "鈴木一郎"},
      {kColCorpRepresentativeTitle, "代表取締役"},
      {kColCorpFoundedDate, "2000/01/01"},
      {kColWelfareAid, "あり"},
      {kColTransport, "ＪＲ線渋谷駅 徒歩５分"},
      {kColLatitude, "35.6895"},
      {kColLongitude, "139.6917"},
      {kColEntryDate, "2024/05/01"},
  };
  const auto row = page.Scan();
  EXPECT_EQ(Filled(row), expected);
  // "なし" is the default for this column, so Filled hides it; the row is checked in CP932 instead.
  EXPECT_EQ(row[kColSuction], Cp932Literal("なし"));
  EXPECT_EQ(row[kColDetailUrl], "U");
  EXPECT_EQ(row[kColUpdateType], "");
}

// Comparing whole CSV lines checks every column, not only those Filled would show, for an empty
// page and for a page whose one label is unknown.
TEST(DetailPage, NothingFoundGivesTheDefaults) {
  for (const Lines& lines : {Lines{}, Lines{"<html>", "<th class=\"x\">不明</th>", "<td>1</td>"}}) {
    const auto row = ScanDetailPage(lines, "https://h/p");
    EXPECT_EQ(CsvRowLine(row, false), CsvRowLine(BusinessRow::WithDefaults("https://h/p"), false));
  }
}

// The postal code is the first ten CP932 bytes, and only when the cell holds "〒". "〒100-0001" is 2
// + 8 = 10 bytes, so the space after it goes to the address and is trimmed there. In "〒１２３－４５６７",
// "〒１２３－" is five double-byte characters, also 10 bytes.
TEST(DetailPage, Address) {
  const struct {
    const char* cell;
    const char* postal;
    const char* address;
  } cases[] = {
      {"〒100-0001 東京都千代田区千代田１－１", "〒100-0001", "東京都千代田区千代田1-1"},
      {"東京都千代田区千代田１‐１", "", "東京都千代田区千代田1-1"},
      {"東京都 〒100-0001", "東京都 〒1", "00-0001"},  // the first ten bytes, wherever the mark is
      {"〒１２３－４５６７　札幌市", "〒１２３－", "4567 札幌市"},
  };
  for (const auto& tc : cases) {
    const auto row = PageBuilder().Block(ThPlain("所在地"), {{2, DataCell(tc.cell)}}).Scan();
    EXPECT_EQ(Cp932ToUtf8(row[kColPostalCode]), tc.postal) << tc.cell;
    EXPECT_EQ(Cp932ToUtf8(row[kColAddress]), tc.address) << tc.cell;
  }
}

// Each case puts "X" at both k + 1 and k + 2, so a label is found whichever distance it reads.
// Only "<th " followed by attributes, in lower case, matches; tags inside the cell are dropped,
// but spaces around the label are not.
TEST(DetailPage, HeaderCellKindsAndLabelsMustMatchExactly) {
  const struct {
    std::string label;
    int column;  // -1: nothing filled
  } cases[] = {
      {HeaderCell("氏名"), kColManager},
      {"\t<th colspan=\"2\">氏名</th>  ", kColManager},
      {ThPlain("氏名"), -1},                   // case D knows only two labels
      {HeaderCell("介護サービスの種類"), -1},  // case C does not know it
      {"<th class=\"x\"> 氏名 </th>", -1},     // the label is not trimmed
      {"<th class=\"x\"><span>氏名</span></th>", kColManager},
      {"<TH class=\"x\">氏名</TH>", -1},
      {"<th\tclass=\"x\">氏名</th>", -1},
      {"<td class=\"x\">氏名</td>", -1},
  };
  for (const auto& tc : cases) {
    const auto filled = Filled(PageBuilder().Block(tc.label, {{1, DataCell("X")}, {2, DataCell("X")}}).Scan());
    if (tc.column < 0) {
      EXPECT_TRUE(filled.empty()) << tc.label;
    } else {
      EXPECT_EQ(filled, (std::map<int, std::string>{{tc.column, "X"}})) << tc.label;
    }
  }
  // Case D: a value two lines below, needing that line.
  EXPECT_EQ(Filled(PageBuilder().Line(ThPlain("介護サービスの種類")).Line("<td>").Scan()).size(), 0u);
}

// 法人等の種類 switches 電話番号, 氏名 and ホームページ to the corporation's columns until 法人等の設立年月日 switches them
// back. So phone 02 is the corporation's, while 01 and 03 both go to kColTel, where the later one
// overwrites the earlier.
TEST(DetailPage, CorporationSectionDecidesWhoseFieldsTheyAre) {
  const auto row = PageBuilder()
                       .Block(HeaderCell("電話番号"), {{1, DataCell("01")}})
                       .Block(HeaderCell("ホームページ"), {{2, DataCell("u1")}})
                       .Block(HeaderCell("法人等の種類"), {{1, DataCell("k")}})
                       .Block(HeaderCell("電話番号"), {{1, DataCell("02")}})
                       .Block(HeaderCell("氏名"), {{1, DataCell("rep")}})
                       .Block(HeaderCell("ホームページ"), {{2, DataCell("u2")}})
                       .Block(HeaderCell("法人等の設立年月日"), {{1, DataCell("d")}})
                       .Block(HeaderCell("電話番号"), {{1, DataCell("03")}})
                       .Block(HeaderCell("職名"), {{1, DataCell("t")}})
                       .Block(HeaderCell("ＦＡＸ番号"), {{1, DataCell("１")}})  // the corporation's, whatever the flag
                       .Scan();
  // kColManagerTitle holds "t" because 職名 comes after the switch back; the full-width fax label
  // writes the corporation's column in either section.
  const std::map<int, std::string> expected = {
      {kColTel, "03"},  // the last one wins
      {kColUrl, "u1"},     {kColCorpKind, "k"},        {kColCorpTel, "02"},     {kColCorpRepresentative, "rep"},
      {kColCorpUrl, "u2"}, {kColCorpFoundedDate, "d"}, {kColManagerTitle, "t"}, {kColCorpFax, "1"},
  };
  EXPECT_EQ(Filled(row), expected);
}

TEST(DetailPage, CorporationNameAndNumber) {
  // The 名称 block reads k + 1 for the "ふりがな" heading, k + 2 for the kana, k + 6 for the name, k +
  // 11 for the postal code and k + 16 for the address.
  auto nameBlock = [](const std::string& kanaLine, const std::string& postalLine) {
    return PageBuilder()
        .Block(
            HeaderCell("名称"),
            {{1, kanaLine}, {2, DataCell("かな")}, {6, DataCell("法人")}, {11, postalLine}, {16, DataCell("住所１")}})
        .Scan();
  };
  // Here the postal code keeps its leading space, unlike in the 法人番号 block below, and "住所１" turns
  // into half-width "住所1".
  EXPECT_EQ(Filled(nameBlock("<th>ふりがな</th>", "<td> 〒100-0001</td>")),
            (std::map<int, std::string>{{kColCorpNameKana, "かな"},
                                        {kColCorpName, "法人"},
                                        {kColCorpPostalCode, " 〒100-0001"},
                                        {kColCorpAddress, "住所1"}}));
  // Without "〒" at k + 11, neither the postal code nor the address is taken, though the name and
  // kana still are.
  EXPECT_EQ(Filled(nameBlock("<th>ふりがな</th>", "<td>100-0001</td>")),
            (std::map<int, std::string>{{kColCorpNameKana, "かな"}, {kColCorpName, "法人"}}));
  // Without "ふりがな" at k + 1, the block gives nothing at all, not even the postal code that holds
  // "〒".
  EXPECT_TRUE(Filled(nameBlock("<th>よみ</th>", "<td>〒1</td>")).empty());
  // Needs line k + 16.
  EXPECT_TRUE(
      Filled(PageBuilder().Block(HeaderCell("名称"), {{1, "ふりがな"}, {2, DataCell("a")}}, 16).Scan()).empty());

  EXPECT_EQ(Filled(PageBuilder()
                       .Block(HeaderCell("法人番号"),
                              {{1, DataCell("123")}, {6, DataCell(" 〒100-0001 ")}, {11, DataCell("住所１－２")}})
                       .Scan()),
            (std::map<int, std::string>{
                {kColCorpNumber, "123"}, {kColCorpPostalCode, "〒100-0001"}, {kColCorpAddress, "住所1-2"}}));
}

// The block reads the start date at k + 1, the designated date at k + 6 or else k + 7, and the
// renewal date at k + 11 or else k + 18. The "※" hint is cut from either end of a value.
TEST(DetailPage, Dates) {
  const std::string hint = "※半角で記入してください（例：2013/04/01）";
  auto dates = [](std::map<int, std::string> values, int span) {
    const auto row = PageBuilder().Block(HeaderCell("事業の開始（予定）年月日"), values, span).Scan();
    return std::vector<std::string>{Cp932ToUtf8(row[kColStartDate]), Cp932ToUtf8(row[kColDesignatedDate]),
                                    Cp932ToUtf8(row[kColRenewalDate])};
  };
  using V = std::vector<std::string>;
  // span 19 makes the page reach k + 18. Since k + 6 and k + 11 both hold "/", those two lines are
  // read and the "x" and "y" lines are not.
  EXPECT_EQ(dates({{1, DataCell("2001/01/01" + hint)},
                   {6, DataCell("2002/02/02")},
                   {7, DataCell("x")},
                   {11, DataCell(hint + "2003/03/03")},
                   {18, DataCell("y")}},
                  19),
            (V{"2001/01/01", "2002/02/02", "2003/03/03"}));
  // No "/" at k + 6 or k + 11: the lines below are taken, whatever they hold.
  EXPECT_EQ(dates({{1, DataCell("a")},
                   {6, DataCell(hint)},
                   {7, DataCell("b")},
                   {11, DataCell("2003-03-03")},
                   {18, DataCell("c")}},
                  19),
            (V{"a", "b", "c"}));
  // A page too short for line k + 18.
  EXPECT_EQ(dates({{1, DataCell("2001/01/01")}, {6, DataCell("2002/02/02")}}, 18), (V{"", "", ""}));
  // The corporation's founding date is trimmed and loses the hint too: " 1999/09/09※… " gives
  // "1999/09/09".
  EXPECT_EQ(Cp932ToUtf8(PageBuilder()
                            .Block(HeaderCell("法人等の設立年月日"), {{1, DataCell(" 1999/09/09" + hint + " ")}})
                            .Scan()[kColCorpFoundedDate]),
            "1999/09/09");
}

// A date is read only from a div whose class is text-right and whose text holds "記入日". With the
// full-width colon, the date after the first "記入日：" is kept and the rest of the text is dropped.
// With an ASCII colon, the whole text is kept as it stands.
TEST(DetailPage, EntryDateDiv) {
  const struct {
    const char* line;
    const char* date;
  } cases[] = {
      {"<div class=\"text-right\">記入日：2013/04/01</div>", "2013/04/01"},
      {"  <div class=\"text-right\"> 記入日：2013/04/01 記入日： </div>", "2013/04/01"},
      {"<div class=\"text-right\">記入日:2013/04/01</div>", "記入日:2013/04/01"},
      {"<div class=\"left\">記入日：2013/04/01</div>", ""},
      {"<div class=\"text-right\">更新日：2013/04/01</div>", ""},
      {"<span class=\"text-right\">記入日：2013/04/01</span>", ""},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(Cp932ToUtf8(ScanDetailPage({tc.line}, "U")[kColEntryDate]), tc.date) << tc.line;
}

// The link must start with "<a " and point at the map service. The part between "?" and the first
// "&" is split at its first ",", and every "q=" is removed. For "x=q=1,q=2&" that gives "x=1" and
// "2". The values are ASCII, so the raw row fields compare equal to UTF-8 literals.
TEST(DetailPage, MapLink) {
  const struct {
    const char* line;
    const char* latitude;
    const char* longitude;
  } cases[] = {
      {"<a href=\"https://maps.google.co.jp/maps?q=35.6895,139.6917&z=16\">", "35.6895", "139.6917"},
      {"<a href=\"https://maps.google.co.jp/maps?q=35.6895,139.6917\">", "", ""},  // no "&"
      {"<a href=\"https://maps.google.co.jp/maps/35,139&z=1\">", "", ""},          // no "?"
      {"<a href=\"https://maps.google.co.jp/maps?q=35.6895&z=16\">", "", ""},      // no ","
      {"<a href=\"https://example.jp/maps?q=35.6895,139.6917&z=16\">", "", ""},    // not the map service
      {"<a\thref=\"https://maps.google.co.jp/maps?q=1,2&z=16\">", "", ""},         // not "<a "
      {"<a href=\"https://maps.google.co.jp/maps?ll=1&q=2,3&z=4\">", "", ""},      // cut at the first "&"
      {"<a href=\"https://maps.google.co.jp/maps?q=1,2,3&z=4\">", "1", "2,3"},
      {"<a href=\"https://maps.google.co.jp/maps?x=q=1,q=2&\">", "x=1", "2"},
  };
  for (const auto& tc : cases) {
    const auto row = ScanDetailPage({tc.line}, "U");
    EXPECT_EQ(row[kColLatitude], tc.latitude) << tc.line;
    EXPECT_EQ(row[kColLongitude], tc.longitude) << tc.line;
  }
}

// An image whose name holds "_ari" on the line below the label gives "あり"; a "_nashi" image, or no
// line below at all, gives "なし".
TEST(DetailPage, YesNoFields) {
  for (const auto* label : {&kWelfare, &kSuction}) {
    const int column = label == &kWelfare ? kColWelfareAid : kColSuction;
    EXPECT_EQ(PageBuilder().Block(HeaderCell(*label), {{1, "<img src=\"x_ari.png\">"}}).Scan()[column],
              Cp932Literal("あり"));
    EXPECT_EQ(PageBuilder().Block(HeaderCell(*label), {{1, "<img src=\"x_nashi.png\">"}}).Scan()[column],
              Cp932Literal("なし"));
    EXPECT_EQ(PageBuilder().Line(HeaderCell(*label)).Scan()[column], Cp932Literal("なし"));
  }
}

TEST(DetailPage, TransportEndsTheScan) {
  // Lines after the transport label are never read; the page's last line
  // is never taken as a transport line.
  const auto row = PageBuilder()
                       .Block(HeaderCell("施設までの主な利用交通手段"),
                              {{5, DataCell("バス")}, {6, DataCell("　停留所")}, {7, DataCell("終点")}})
                       .Scan();
  EXPECT_EQ(Cp932ToUtf8(row[kColTransport]), "バス停留所");

  // The entry-date div and the 氏名 block come after the transport label, so the row keeps its
  // defaults even though both would be read anywhere else.
  const auto row2 =
      PageBuilder()
          .Block(HeaderCell("事業所までの主な利用交通手段"), {{5, DataCell("　")}, {6, DataCell("a")}, {7, "</table>"}})
          .Line("<div class=\"text-right\">記入日：2013/04/01</div>")
          .Block(HeaderCell("氏名"), {{1, DataCell("x")}})
          .Scan();
  EXPECT_EQ(Filled(row2), (std::map<int, std::string>{}));
  // A label near the end still ends the scan, with an empty value.
  EXPECT_EQ(Filled(PageBuilder()
                       .Line(HeaderCell("事業所までの主な利用交通手段"))
                       .Block(HeaderCell("氏名"), {{1, DataCell("x")}})
                       .Scan()),
            (std::map<int, std::string>{}));
}

// 施設の名称 reads like 事業所の名称: kana at k + 2, name at k + 6.
TEST(DetailPage, NeedsLinesBelowTheLabel) {
  // "事業所の名称" reads line k + 6: with only five lines below it, nothing.
  EXPECT_TRUE(Filled(PageBuilder().Block(HeaderCell("事業所の名称"), {{2, DataCell("a")}}, 6).Scan()).empty());
  EXPECT_EQ(Filled(PageBuilder().Block(HeaderCell("施設の名称"), {{2, DataCell("a")}, {6, DataCell("b")}}).Scan()),
            (std::map<int, std::string>{{kColNameKana, "a"}, {kColName, "b"}}));
  EXPECT_TRUE(Filled(PageBuilder().Line(HeaderCell("氏名")).Scan()).empty());
  // Value lines are examined as labels too.
  EXPECT_EQ(Filled(PageBuilder().Line(HeaderCell("氏名")).Line(HeaderCell("職名")).Line(DataCell("t")).Scan()),
            (std::map<int, std::string>{{kColManager, "職名"}, {kColManagerTitle, "t"}}));
}

// The cut-off UTF-8 sequence leaves the manager at its default, and "😀" has no CP932 form, so it
// becomes "?". The "\xFF" before 氏名 stops that label from matching, so "ignored" is never read.
TEST(DetailPage, BrokenUtf8AndUnmappableCharacters) {
  const auto row = PageBuilder()
                       .Block(HeaderCell("氏名"), {{1, "<td>\xE3\x81</td>"}})
                       .Block(HeaderCell("職名"), {{1, DataCell("a😀b")}})
                       .Line("<th class=\"x\">\xFF氏名</th>")
                       .Line(DataCell("ignored"))
                       .Scan();
  EXPECT_EQ(Filled(row), (std::map<int, std::string>{{kColManagerTitle, "a?b"}}));
}

TEST(DetailPage, RandomPagesKeepInvariants) {
  // Pages made of the page's own pieces in random order, with broken bytes.
  const std::vector<std::string> pieces = {HeaderCell("事業所の名称"),
                                           HeaderCell("名称"),
                                           HeaderCell("電話番号"),
                                           HeaderCell("法人等の種類"),
                                           HeaderCell("法人等の設立年月日"),
                                           HeaderCell("事業の開始（予定）年月日"),
                                           HeaderCell("事業所までの主な利用交通手段"),
                                           HeaderCell(kWelfare),
                                           ThPlain("所在地"),
                                           ThPlain("介護サービスの種類"),
                                           DataCell("〒100-0001 東京都"),
                                           DataCell("　"),
                                           DataCell(""),
                                           DataCell("_ari"),
                                           "<div class=\"text-right\">記入日：1",
                                           "<a href=\"https://maps.google.co.jp/?q=1,2&\">",
                                           "<a ",
                                           "<di",
                                           "th ",
                                           "th>",
                                           "ふりがな",
                                           "〒",
                                           "<",
                                           ">",
                                           "\xE3\x81",
                                           "\xFF\xFE",
                                           "😀",
                                           "\t",
                                           ""};
  // A fixed seed makes every run build the same 2000 pages, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string ari = Cp932Literal("あり"), nashi = Cp932Literal("なし");
  for (int round = 0; round < 2000; ++round) {
    Lines lines;
    // Each page has 0 to 39 lines, and each line joins 1 to 3 random pieces, since k runs from
    // rng() % 3 down to 0.
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      std::string line;
      for (int k = static_cast<int>(rng() % 3); k >= 0; --k) line += pieces[rng() % pieces.size()];
      lines.push_back(line);
    }
    // Whatever the labels and broken bytes, the row keeps its URL and an empty update type, each
    // yes/no column holds exactly "あり" or "なし", and no field holds a CR or LF that would break a
    // CSV line.
    const auto row = ScanDetailPage(lines, "U");
    ASSERT_EQ(row[kColDetailUrl], "U");
    ASSERT_TRUE(row[kColWelfareAid] == ari || row[kColWelfareAid] == nashi);
    ASSERT_TRUE(row[kColSuction] == ari || row[kColSuction] == nashi);
    ASSERT_TRUE(row[kColUpdateType].empty());
    for (const auto& field : row.fields) ASSERT_EQ(field.find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace pelun
