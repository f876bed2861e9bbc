// The detail page read as a document, on pages of the site's markup whose
// lines do not sit where the line reader expects them.
#include "engine/detail_structure.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/detail.h"
#include "engine/detail_read.h"
#include "base/text.h"

namespace pelun {
namespace {

// The fields that differ from the defaults, in UTF-8.
std::map<int, std::string> Filled(const BusinessRow& row, const std::string& url) {
  std::map<int, std::string> out;
  const auto defaults = BusinessRow::WithDefaults(url);
  for (int c = 0; c < kCsvColumnCount; ++c)
    if (row[c] != defaults[c]) out[c] = Cp932ToUtf8(row[c]);
  return out;
}

// The business's rows of the site's markup (made-up values), each row on
// one line, so that the line reader finds no value below its label.
const std::string kBusinessRows =
    "<tr class='isRowSpan'><th class='border_top_none' abbr='' rowspan='8' id='rowSpanId13' "
    "data-item='{\"rowSpanId13\":8}'></th>"
    "<th abbr='事業所の名称' rowspan='2' colspan='9'>事業所の名称</th><th abbr='(ふりがな)' colspan='4'>(ふりがな)</th>"
    "<td abbr='' colspan='20'>さんぷるかいごせんたー</td></tr>"
    "<tr><td abbr='' colspan='24'>サンプル介護センター &amp; &#x3042;</td></tr>"
    "<tr class='isRowSpan'><th abbr='事業所の所在地' rowspan='3' colspan='9'>事業所の所在地</th>"
    "<td abbr='' colspan='7'>〒100-0001</td><th abbr='市区町村コード' colspan='6'>市区町村コード</th>"
    "<td abbr='' colspan='11'>千代田区</td></tr>"
    "<tr><th abbr='（都道府県から番地まで）' colspan='7'>（都道府県から番地まで）</th>"
    "<td abbr='' colspan='17'>東京都千代田区千代田1-1<input type=\"hidden\" id=\"adjustAddress\" value=\"x\"></td></tr>"
    "<tr><th abbr='（建物名・部屋番号等）' colspan='7'>（建物名・部屋番号等）</th><td abbr='' "
    "colspan='17'>サンプルビル2階</td></tr>"
    "<tr class='isRowSpan'><th abbr='事業所の連絡先' rowspan='3' colspan='9'>事業所の連絡先</th>"
    "<th abbr='電話番号' colspan='7'>電話番号</th><td abbr='' colspan='17'>０３-0000-0000</td></tr>"
    "<tr><th abbr='FAX番号' colspan='7'>FAX番号</th><td abbr='' colspan='17'>０３-0000-0001</td></tr>"
    "<tr><th abbr='ホームページ' colspan='7'>ホームページ</th>"
    "<td abbr='' colspan='8'><img alt=\"なし\" src=\"/img/pref/ico_jigyosyo_nashi.gif\"></td>"
    "<td abbr='' colspan='9'><div class=viewTypeUrl></div></td></tr>"
    "<tr><th abbr='介護保険事業所番号' colspan='10'>介護保険事業所番号</th><td abbr='' colspan='24'>NUMBER</td></tr>"
    "<tr class='isRowSpan'><th abbr='事業所の管理者の氏名及び職名' rowspan='2' "
    "colspan='10'>事業所の管理者の氏名及び職名</th>"
    "<th abbr='氏名' colspan='7'>氏名</th><td abbr='' colspan='17'>見本　花子</td></tr>"
    "<tr><th abbr='職名' colspan='7'>職名</th><td abbr='' colspan='17'>管理者</td></tr>";

// The corporation's contact and representative: the spanning label, not the
// place in the page, says whose they are.
const std::string kCorporationRows =
    "<tr class='isRowSpan'><th abbr='法人等の連絡先' rowspan='3' colspan='9'>法人等の連絡先</th>"
    "<th abbr='電話番号' colspan='7'>電話番号</th><td abbr='' colspan='17'>０６-1111-1111</td></tr>"
    "<tr><th abbr='ＦＡＸ番号' colspan='7'>ＦＡＸ番号</th><td abbr='' colspan='17'>０６-1111-1112</td></tr>"
    "<tr><th abbr='ホームページ' colspan='7'>ホームページ</th><td abbr='' colspan='8'></td>"
    "<td abbr='' colspan='9'><div class=viewTypeUrl><a "
    "href=\"https://corp.example/\">https://corp.example/</a></div></td></tr>"
    "<tr class='isRowSpan'><th abbr='法人等の代表者の&lt;br /&gt;氏名及び職名' rowspan='2' "
    "colspan='9'>法人等の代表者の<br />氏名及び職名</th>"
    "<th abbr='氏名' colspan='7'>氏名</th><td abbr='' colspan='17'>代表　太郎</td></tr>"
    "<tr><th abbr='職名' colspan='7'>職名</th><td abbr='' colspan='17'>理事長</td></tr>";

std::string Page(const std::string& number, const std::string& rows) {
  std::string page =
      "<html><body><div class=\"text-right\">記入日：2021年10月30日</div>"
      "<a href=\"javascript:void(0)\" onclick=\"window.open('http://maps.google.co.jp/maps?"
      "q=35.6895,139.6917&amp;hl=ja', '_blank')\">地図</a><table>" +
      rows + "</table></body></html>";
  return ReplaceAll(page, "NUMBER", number);
}

TEST(DetailStructure, TheSketchOfTheSitesMarkup) {
  const std::string url = "https://h/13/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=1300000001-00";
  const std::string page = Page("1300000001", kBusinessRows + kCorporationRows);
  const DetailScan scan = ReadDetailStructure(page, url);
  EXPECT_TRUE(scan.anyLabel);
  EXPECT_EQ(Filled(scan.row, url), (std::map<int, std::string>{
                                       {kColJigyosyoNo, "1300000001"},
                                       {kColName, "サンプル介護センター &amp; あ"},
                                       {kColNameKana, "さんぷるかいごせんたー"},
                                       {kColTel, "03-0000-0000"},
                                       {kColFax, "０３-0000-0001"},
                                       {kColManager, "見本　花子"},
                                       {kColManagerTitle, "管理者"},
                                       {kColCorpTel, "06-1111-1111"},
                                       {kColCorpFax, "06-1111-1112"},
                                       {kColCorpUrl, "https://corp.example/"},
                                       {kColCorpRepresentative, "代表　太郎"},
                                       {kColCorpRepresentativeTitle, "理事長"},
                                       {kColLatitude, "35.6895"},
                                       {kColLongitude, "139.6917"},
                                       {kColEntryDate, "2021年10月30日"},
                                   }));
  // A map link whose attribute runs over lines gives coordinates on one line.
  const DetailScan wrapped = ReadDetailStructure(ReplaceAll(page, "139.6917", "139.69\r\n17"), url);
  EXPECT_EQ(wrapped.row[kColLongitude], "139.6917");
  // A byte that is not UTF-8 early in the page spoils nothing after it.
  EXPECT_EQ(ReadDetailStructure("<p>\xE3\x81\xFF</p>" + page, url).row.fields, scan.row.fields);
}

// What real pages hold beside the labels: a table that opens with a row of
// column headers (one of them the business's own label, with no value
// beside it), the map button's words in the address's cell, and a value
// whose pieces a <br /> splits on one line. Both readers read the page as
// the site breaks its lines alike, and the document reader reads it the
// same with no line break at all.
TEST(DetailStructure, HeaderRowsTheMapButtonAndBreaksInsideValues) {
  const std::string url = "https://h/13/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=1300000001-00";
  const std::string served =
      "<div class=\"text-right\">記入日：2021年10月30日</div>\r\n"
      "<table>\r\n<tr>\r\n<th>介護サービスの種類</th>\r\n<td>\r\n訪問介護\r\n</td>\r\n</tr>\r\n"
      "<tr>\r\n<th>所在地</th>\r\n<td>\r\n"
      "<div>〒100-0001　東京都千代田区千代田1-1 <br />サンプルビル2階</div>\r\n<div>\r\n"
      "<a class=\"btn btn-map\" href=\"javascript:void(0)\" "
      "onclick=\"window.open('http://maps.google.co.jp/maps?q=35.6895,139.6917&amp;hl=ja', '_blank');\">\r\n"
      "&#13;\r\n地図を開く <span class=\"glyphicon glyphicon-new-window\" aria-hidden=\"true\"></span>\r\n"
      "</a>\r\n</div>\r\n</td>\r\n</tr>\r\n</table>\r\n"
      "<table>\r\n<tr>\r\n<th abbr='介護保険事業所番号' colspan='10'>介護保険事業所番号</th>\r\n"
      "<td abbr='' colspan='24'>1300000001</td>\r\n</tr>\r\n</table>\r\n"
      "<table class=\"table table-bordered\">\r\n"
      "<tr><th class='frontPrint' abbr='法人等が当該都道府県内で実施する介護サービス' colspan='34'>"
      "法人等が当該都道府県内で実施する介護サービス</th></tr>\r\n<tr>\r\n"
      "<th abbr='介護サービスの種類' colspan='17'>介護サービスの種類</th>\r\n"
      "<th abbr='か所数' colspan='3'>か所数</th>\r\n"
      "<th abbr='所　在　地　（主な事業所1箇所分を記載）' colspan='7'>所　在　地　（主な事業所1箇所分を記載）</th>\r\n"
      "</tr>\r\n<tr><th class='border_bottom_none' abbr='＜居宅サービス＞' colspan='34'>＜居宅サービス＞</th></tr>\r\n"
      "<tr><td abbr='' colspan='17'>通所介護</td><td abbr='' colspan='3'>2</td>"
      "<td abbr='' colspan='7'>大阪府大阪市北区1-1</td></tr>\r\n</table>\r\n";
  const std::map<int, std::string> expected = {
      {kColJigyosyoNo, "1300000001"},    {kColServiceKind, "訪問介護"},
      {kColPostalCode, "〒100-0001"},    {kColAddress, "東京都千代田区千代田1-1 サンプルビル2階"},
      {kColLatitude, "35.6895"},         {kColLongitude, "139.6917"},
      {kColEntryDate, "2021年10月30日"},
  };
  const auto lines = SplitPageViews(served);
  EXPECT_EQ(Filled(ScanDetailLines(lines, url).row, url), expected);
  EXPECT_EQ(Filled(ReadDetailStructure(served, url).row, url), expected);
  std::string oneLine = served;
  std::erase(oneLine, '\r');
  std::erase(oneLine, '\n');
  EXPECT_EQ(Filled(ReadDetailStructure(oneLine, url).row, url), expected);
}

// The document's row is used only when it names the business asked for.
TEST(DetailStructure, UsedOnlyForTheBusinessAskedFor) {
  const std::string url = "https://h/13/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=1300000001-00";
  struct Case {
    std::string number;
    bool understood;
  } cases[] = {{"1300000001", true}, {"１３０００００００１", true}, {"1300000002", false}, {"", false}};
  for (const auto& c : cases) {
    const std::string page = Page(c.number, kBusinessRows);
    const auto lines = SplitPageViews(page);
    const DetailRead read = ReadDetailPage(lines, page, url);
    EXPECT_EQ(read.understood, c.understood) << c.number;
    EXPECT_TRUE(read.anyLabel) << c.number;
    if (c.understood) {
      EXPECT_TRUE(read.byStructure);
      EXPECT_EQ(Cp932ToUtf8(read.row[kColJigyosyoNo]), c.number);
      EXPECT_EQ(Cp932ToUtf8(read.row[kColName]), "サンプル介護センター &amp; あ");
    }
  }
  // Pages without the site's tables: nothing read, nothing understood.
  for (const std::string page : {"", "<html><body><h2>エラーが発生しました</h2></body></html>", "<<<>>>&#;\xFF\xFE"}) {
    const auto lines = SplitPageViews(page);
    const DetailRead read = ReadDetailPage(lines, page, url);
    EXPECT_FALSE(read.understood);
    EXPECT_FALSE(read.anyLabel);
    EXPECT_EQ(read.row.fields, BusinessRow::WithDefaults(url).fields);
  }
}

}  // namespace
}  // namespace pelun
