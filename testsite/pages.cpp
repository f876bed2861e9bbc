// Sample data and the pages of the stand-in site.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "testsite/site.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include "site/catalog.h"
#include "base/text.h"

namespace pelun::testsite {
namespace {

// A city of the sample map. pref is the prefecture's number from 1 to 47, and one less than it
// indexes kPrefectures. code is the five-digit city code that begins every business number made in
// that city.
struct City {
  int pref;
  const char* code;
  const char* name;
  const char* postal;  // digits of the postal code, "1000001"
  const char* town;    // the part of the address after the city
};

// Real city codes (without the check digit). 青森県 has no business and so no
// city on its map page.
const City kCities[] = {
    {1, "01101", "札幌市中央区", "0600001", "北一条西"},
    {1, "01202", "函館市", "0400001", "五稜郭町"},
    {3, "03201", "盛岡市", "0200021", "中央通"},
    {4, "04101", "仙台市青葉区", "9800811", "一番町"},
    {5, "05201", "秋田市", "0100001", "中通"},
    {6, "06201", "山形市", "9900031", "十日町"},
    {7, "07201", "福島市", "9600101", "瀬上町"},
    {8, "08201", "水戸市", "3100011", "三の丸"},
    {9, "09201", "宇都宮市", "3200811", "大通り"},
    {10, "10201", "前橋市", "3710023", "本町"},
    {11, "11203", "川口市", "3320012", "本町"},
    {12, "12101", "千葉市中央区", "2600013", "中央"},
    {13, "13101", "千代田区", "1000001", "千代田"},
    {13, "13102", "中央区", "1040061", "銀座"},
    {13, "13103", "港区", "1050011", "芝公園"},
    {13, "13104", "新宿区", "1600022", "新宿"},
    {14, "14104", "横浜市中区", "2310023", "山下町"},
    {15, "15103", "新潟市中央区", "9518061", "西堀通"},
    {16, "16201", "富山市", "9300083", "総曲輪"},
    {17, "17201", "金沢市", "9200981", "片町"},
    {18, "18201", "福井市", "9100006", "中央"},
    {19, "19201", "甲府市", "4000031", "丸の内"},
    {20, "20201", "長野市", "3800833", "権堂町"},
    {21, "21201", "岐阜市", "5008833", "神田町"},
    {22, "22101", "静岡市葵区", "4200852", "紺屋町"},
    {23, "23101", "名古屋市千種区", "4640075", "内山"},
    {24, "24201", "津市", "5140004", "栄町"},
    {25, "25201", "大津市", "5200044", "京町"},
    {26, "26101", "京都市北区", "6038143", "小山"},
    {27, "27128", "大阪市中央区", "5410041", "北浜"},
    {28, "28101", "神戸市東灘区", "6580015", "本山南町"},
    {29, "29201", "奈良市", "6308213", "登大路町"},
    {30, "30201", "和歌山市", "6408156", "七番丁"},
    {31, "31201", "鳥取市", "6800011", "東町"},
    {32, "32201", "松江市", "6900887", "殿町"},
    {33, "33101", "岡山市北区", "7000024", "駅元町"},
    {34, "34101", "広島市中区", "7300011", "基町"},
    {35, "35203", "山口市", "7538501", "滝町"},
    {36, "36201", "徳島市", "7708570", "万代町"},
    {37, "37201", "高松市", "7608570", "番町"},
    {38, "38201", "松山市", "7908570", "一番町"},
    {39, "39201", "高知市", "7808570", "丸ノ内"},
    {40, "40133", "福岡市中央区", "8100001", "天神"},
    {41, "41201", "佐賀市", "8400041", "城内"},
    {42, "42201", "長崎市", "8508570", "尾上町"},
    {43, "43101", "熊本市中央区", "8608570", "水前寺"},
    {44, "44201", "大分市", "8708501", "大手町"},
    {45, "45201", "宮崎市", "8808501", "橘通東"},
    {46, "46201", "鹿児島市", "8908577", "鴨池新町"},
    {47, "47201", "那覇市", "9008570", "泉崎"},
};

// A kind of service. code is the service code that is listed and linked. facility switches the
// detail pages to the 施設 wording instead of 事業所.
struct Service {
  const char* code;
  const char* kind;    // 介護サービスの種類 as the page shows it
  const char* suffix;  // what the business's name ends in
  bool facility;
};

// Eight kinds. AddBusiness picks from them by index modulo 8, so the count has to stay at eight.
const Service kServices[] = {
    {"110", "訪問介護", "ヘルパーステーション", false},
    {"130", "訪問看護", "訪問看護ステーション", false},
    {"150", "通所介護", "デイサービスセンター", false},
    {"430", "居宅介護支援", "ケアプランセンター", false},
    {"320", "認知症対応型共同生活介護", "グループホーム", false},
    {"510", "介護老人福祉施設", "特別養護老人ホーム", true},
    {"520", "介護老人保健施設", "介護老人保健施設", true},
    {"170", "福祉用具貸与", "福祉用具センター", false},
};

const Service& ServiceByCode(const std::string& code) {
  // A code missing from the table falls back to the first entry, 訪問介護, so IsFacility is false for
  // it.
  for (const Service& s : kServices) {
    if (code == s.code) return s;
  }
  return kServices[0];
}

// A kind of corporation. An empty form marks a local government, whose corporation name becomes
// the prefecture and city name instead.
struct CorpKind {
  const char* type;
  const char* kind;  // 法人等の種類
  const char* form;  // how the corporation's name starts
};

// Seven kinds, chosen in AddBusiness by (n + pref) % 7.
const CorpKind kCorpKinds[] = {
    {"01", "社会福祉法人（社協以外）", "社会福祉法人"},
    {"02", "社会福祉法人（社協）", "社会福祉法人"},
    {"03", "医療法人", "医療法人社団"},
    {"05", "営利法人", "株式会社"},
    {"06", "特定非営利活動法人", "特定非営利活動法人"},
    {"11", "地方公共団体（市町村）", ""},
    {"99", "その他", "合同会社"},
};

// The three word tables are all indexed by n % 5, so each must hold five entries.
const char* const kWords[] = {"さくら", "ひまわり", "あおぞら", "みどり", "つばさ"};
const char* const kWordKana[] = {"さくら", "ひまわり", "あおぞら", "みどり", "つばさ"};
const char* const kCorpWords[] = {"桜会", "向日葵会", "青空会", "緑会", "翼会"};

// ASCII digits -> full-width digits, '-' -> '－'.
std::string FullWidth(const std::string& ascii) {
  // Other characters pass through unchanged; "5-6-4" becomes "５－６－４".
  static const char* const digits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string out;
  for (char c : ascii) {
    if (c >= '0' && c <= '9')
      out += digits[c - '0'];
    else if (c == '-')
      out += "－";
    else
      out += c;
  }
  return out;
}

std::string Pad(int value, int width) {
  char buf[32];
  // Pads with zeros to at least width digits and never cuts a wider number: Pad(7, 3) is "007",
  // while Pad(1234, 2) stays "1234".
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string Postal(const char* digits) {
  // Expects at least three digits; "1000001" becomes "〒100-0001".
  const std::string d(digits);
  return "〒" + d.substr(0, 3) + "-" + d.substr(3);
}

// One business (all its services) of `city`, number n within the city.
void AddBusiness(std::vector<Business>& out, const City& city, int n, int serviceCount, int firstService) {
  // w picks the word set. The business number is the city code followed by n in five digits, so
  // city 13101 with n 7 gives 1310100007.
  const int w = n % 5;
  const std::string jigyosyoCd = std::string(city.code) + Pad(n, 5);
  // Only the first service gives the business its name; the later entries share that name and
  // differ in service code and kind.
  const Service& first = kServices[firstService % 8];
  const CorpKind& corp = kCorpKinds[(n + city.pref) % 7];
  const std::string pref(kPrefectures[static_cast<std::size_t>(city.pref - 1)].name);

  Business b;
  b.pref = city.pref;
  b.cityCd = city.code;
  b.jigyosyoCd = jigyosyoCd;
  b.houjinType = corp.type;
  b.name = std::string(kWords[w]) + first.suffix + city.name;
  b.nameKana = std::string(kWordKana[w]) + "じぎょうしょ" + std::to_string(n);
  b.postalCode = Postal(city.postal);
  // Half the addresses use full-width digits and hyphens, as many real pages do.
  const std::string block = std::to_string(n % 9 + 1) + "-" + std::to_string(n % 7 + 2) + "-" + std::to_string(n);
  b.address = pref + city.name + city.town + (n % 2 == 0 ? FullWidth(block) : block);
  // The area digit comes from the prefecture and the rest from n. Prefecture 13 with n 4 gives
  // "05-1004-0148", and the FAX gives "05-1004-0149".
  const std::string tel =
      "0" + std::to_string(city.pref % 9 + 1) + "-" + Pad(1000 + n, 4) + "-" + Pad(n * 37 % 10000, 4);
  b.tel = n % 3 == 0 ? FullWidth(tel) : tel;
  const std::string fax =
      "0" + std::to_string(city.pref % 9 + 1) + "-" + Pad(1000 + n, 4) + "-" + Pad((n * 37 + 1) % 10000, 4);
  b.fax = n % 4 == 1 ? FullWidth(fax) : fax;  // FAX番号 keeps full-width digits as shown
  b.url = "https://www.example.jp/jigyosyo/" + jigyosyoCd + "/";
  b.manager = n % 2 == 0 ? "山田　太郎" : "鈴木　花子";
  b.managerTitle = n % 3 == 0 ? "施設長" : "管理者";
  // The year is "20" followed by two digits running from 05 to 19, depending on n.
  b.startDate = "20" + Pad(5 + n % 15, 2) + "/04/01";
  b.designatedDate = "20" + Pad(5 + n % 15, 2) + "/0" + std::to_string(n % 9 + 1) + "/01";
  b.renewalDate = "2023/" + Pad(n % 12 + 1, 2) + "/01";
  b.corpKind = corp.kind;
  // Local governments (empty form) get the prefecture and city name as their corporation name; the
  // others get the form followed by the word.
  b.corpName = corp.form[0] ? std::string(corp.form) + kCorpWords[w] : pref + city.name;
  b.corpNameKana = std::string(kWordKana[w]) + "かい";
  // Every fourth corporation page predates the corporation number row.
  b.corpNumber = n % 4 == 3 ? "" : "1" + jigyosyoCd.substr(0, 10) + Pad(n % 100, 2);
  b.corpPostalCode = Postal(city.postal);
  b.corpAddress = pref + city.name + city.town + FullWidth(std::to_string(n % 5 + 1) + "-1");
  // The corporation's numbers are the business's with the last four digits set to 0000 (telephone)
  // or 0001 (FAX), written in full width.
  b.corpTel = FullWidth(tel.substr(0, tel.size() - 4) + "0000");
  b.corpFax = FullWidth(fax.substr(0, fax.size() - 4) + "0001");
  b.corpUrl = "https://www.example.jp/houjin/" + std::to_string(city.pref) + "/" + std::to_string(n) + "/";
  b.corpRep = n % 2 == 0 ? "佐藤　一郎" : "高橋　次郎";
  b.corpRepTitle = n % 2 == 0 ? "理事長" : "代表取締役";
  b.corpFounded = "19" + Pad(70 + n % 29, 2) + "/10/01";
  // Each "\n" marks a separate line on the detail pages, and the full-width spaces indent the
  // lines after the first.
  static const char* const lines[] = {"ＪＲ線\n　渋谷駅\n　徒歩５分", "東京メトロ丸ノ内線\n　駅から徒歩３分",
                                      "都営バス\n　停留所前", "ＪＲ山手線　新宿駅　徒歩１０分"};
  b.transport = lines[n % 4];
  // Prefecture 13 with n 4 gives 600000 + 524 + 91, that is "35.600615".
  b.latitude = "35." + Pad(600000 + n * 131 + city.pref * 7, 6);
  b.longitude = "139." + Pad(700000 + n * 173 + city.pref * 11, 6);
  b.entryDate = "2024/" + Pad(n % 12 + 1, 2) + "/" + Pad(n % 28 + 1, 2);
  b.welfareAid = n % 2 == 0;
  b.suction = n % 3 == 0;

  // One entry per service, each a full copy of b. The services step by three through the eight
  // kinds, so firstService 5 with two services gives 510 and then 110.
  for (int i = 0; i < serviceCount; ++i) {
    Business e = b;
    const Service& s = kServices[(firstService + i * 3) % 8];
    e.serviceCd = s.code;
    e.serviceKind = s.kind;
    out.push_back(e);
  }
}

void SortListing(std::vector<Business>& mine) {
  // Ordered by business number and then by service code; stable_sort keeps equal entries in the
  // order they were added.
  std::stable_sort(mine.begin(), mine.end(), [](const Business& a, const Business& b) {
    return a.jigyosyoCd != b.jigyosyoCd ? a.jigyosyoCd < b.jigyosyoCd : a.serviceCd < b.serviceCd;
  });
}

const City& FirstCityOf(int pref) {
  // A prefecture with no city in kCities, such as 青森県, falls back to the first entry, a city of
  // prefecture 1.
  for (const City& c : kCities)
    if (c.pref == pref) return c;
  return kCities[0];
}

// A prefecture's sample businesses as a later edition holds them.
void ApplyEdition(int pref, std::vector<Business>& mine, Edition edition) {
  // Only prefectures 1 and 13 differ between editions. Every other prefecture, and the Sample
  // edition, returns the list as it is.
  if (edition == Edition::Sample || (pref != 1 && pref != 13)) return;
  auto find = [&](const std::string& code) -> Business* {
    for (Business& b : mine)
      if (b.jigyosyoCd == code) return &b;
    return nullptr;
  };
  std::vector<Business> added;
  if (pref == 13) {
    AddBusiness(added, FirstCityOf(13), 26, 1, 4);
    // The copy is taken before anything is added to mine, so the pointer from find is still valid.
    // Every code looked up in this function has to be in the sample list, because the result is
    // dereferenced without a check.
    Business second = *find("1310100007");
    second.serviceCd = "150";
    second.serviceKind = ServiceByCode("150").kind;
    added.push_back(second);
    for (const char* code : {"1310100004", "1310300015"}) {
      Business& b = *find(code);
      b.address += "　２階";
      // For 1310100004 the last four digits of the number give "03-9999-0004".
      b.tel = "03-9999-" + b.jigyosyoCd.substr(6);
      b.updateIcons = "_kouhyou.png";
    }
  } else {
    AddBusiness(added, FirstCityOf(1), 3, 1, 5);
    Business& b = *find("0110100002");
    b.manager = "田中　三郎";
    b.updateIcons = "_kouhyou.png";
  }
  // Every added entry, including the second service of 1310100007, is marked as new. This replaces
  // whatever AddBusiness or the copy carried.
  for (Business& b : added) b.updateIcons = "_shinki.png";
  mine.insert(mine.end(), added.begin(), added.end());
  if (edition == Edition::Reorganised || edition == Edition::Unannounced) {
    const std::string gone = pref == 13 ? "1310100010" : "0120200001";
    // erase_if takes out every service entry of the closed business, not just one of them.
    std::erase_if(mine, [&](const Business& b) { return b.jigyosyoCd == gone; });
  }
  if (edition == Edition::Unannounced && pref == 13) {
    std::vector<Business> unannounced;
    AddBusiness(unannounced, FirstCityOf(13), 27, 1, 6);
    // The unannounced business keeps the empty icons AddBusiness gives it, so no latest-updates
    // list ever shows it.
    for (Business& b : unannounced) mine.push_back(b);
    Business& renamed = *find("1310200008");
    renamed.name += "・本館";
    // Clearing the icons also keeps the renamed business out of the latest-updates list.
    renamed.updateIcons.clear();
  }
  // Sorting again puts the added entries into number order among the others.
  SortListing(mine);
}

// Prefecture 13 holds the four wards at 30 entries each, 120 in all; prefecture 1 holds three
// businesses; 青森県 holds none; every other prefecture holds two businesses in its first city.
std::vector<Business> MakeSamples(Edition edition) {
  std::vector<Business> all;
  for (int pref = 1; pref <= 47; ++pref) {
    std::vector<Business> mine;
    if (pref == 13) {
      int ward = 0;
      for (const City& c : kCities) {
        if (c.pref != 13) continue;
        // 25 businesses; the first five offer two services: 30 entries.
        for (int n = 1; n <= 25; ++n) AddBusiness(mine, c, n, n <= 5 ? 2 : 1, n + ward);
        // ward shifts each ward's first service by one, so the same n gets a different service in
        // each ward.
        ++ward;
      }
    } else if (pref == 1) {
      AddBusiness(mine, kCities[0], 1, 1, 0);
      AddBusiness(mine, kCities[0], 2, 1, 2);
      AddBusiness(mine, kCities[1], 1, 1, 3);
    } else if (pref != 2) {
      for (const City& c : kCities) {
        if (c.pref == pref) {
          AddBusiness(mine, c, 1, 1, pref);
          AddBusiness(mine, c, 2, 1, pref + 1);
          break;
        }
      }
    }
    // The positions picked further down count on this order.
    std::stable_sort(mine.begin(), mine.end(), [](const Business& a, const Business& b) {
      return a.jigyosyoCd != b.jigyosyoCd ? a.jigyosyoCd < b.jigyosyoCd : a.serviceCd < b.serviceCd;
    });
    if (pref == 13) {
      // Texts that need care in the CSV file and in the parser.
      for (Business& e : mine) {
        // Each of these names must already be in the list; the edits reach only entries whose
        // numbers match.
        if (e.jigyosyoCd == "1310100001") e.name = "介護ステーション\"ひまわり\"千代田";  // a double quote
        if (e.jigyosyoCd == "1310100002") e.name = "さくら,ケアプランセンター千代田";     // a comma
        if (e.jigyosyoCd == "1310100003") e.url = "https://www.example.jp/care?id=3&amp;lang=ja";
        if (e.jigyosyoCd == "1310100004") {  // an address without 〒
          e.postalCode = "";
          e.address = "東京都千代田区千代田　一番地";
        }
      }
      static const char* const icons[] = {"_shinki.png", "_kouhyou.png", "_shinki.png _kouhyou.png _tokushoku.png",
                                          "_tokushoku.png", "_kouhyou.png _tokushoku.png"};
      // The positions are indexes into the sorted list of 120 entries. The other entries get no
      // icon and so stay off the latest-updates list.
      const int picks[] = {0, 7, 15, 31, 64};
      for (int i = 0; i < 5; ++i) mine[picks[i]].updateIcons = icons[i];
    } else if (!mine.empty()) {
      mine[0].updateIcons = "_kouhyou.png";
      // Prefecture 1 has exactly three entries after sorting, and index 2 is its 函館市 business.
      if (pref == 1) mine[2].updateIcons = "_shinki.png";
    }
    ApplyEdition(pref, mine, edition);
    all.insert(all.end(), mine.begin(), mine.end());
  }
  return all;
}

// Appends one line with a "\r\n" ending.
struct Lines {
  std::string text;
  Lines& operator<<(const std::string& line) {
    text += line;
    text += "\r\n";
    return *this;
  }
};

void PageHead(Lines& p, const std::string& title) {
  // A fixed seven-line head ending in <body>; the caller writes the rest and closes the page.
  p << "<!DOCTYPE html>"
    << "<html lang=\"ja\">"
    << "<head>"
    << "<meta charset=\"UTF-8\">"
    << "<title>" + title + "｜介護事業所・生活関連情報検索</title>"
    << "</head>"
    << "<body>";
}

// The detail page numbers per service, as the site's own links showed them in 2021.
const std::pair<const char*, const char*> kVersionCds[] = {
    {"110", "001"}, {"120", "003"}, {"130", "004"}, {"140", "005"}, {"150", "006"}, {"160", "009"},
    {"170", "019"}, {"210", "025"}, {"220", "028"}, {"320", "022"}, {"331", "010"}, {"332", "013"},
    {"334", "016"}, {"336", "014"}, {"361", "012"}, {"362", "015"}, {"410", "020"}, {"430", "023"},
    {"510", "024"}, {"520", "027"}, {"530", "029"}, {"540", "026"}, {"550", "034"}, {"551", "035"},
    {"720", "007"}, {"730", "021"}, {"760", "031"}, {"770", "032"}, {"780", "033"},
};

std::string JsonEscaped(const std::string& text) {
  // Only double quotes and backslashes are escaped, so the sample name with a double quote comes
  // out as \"ひまわり\".
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string VersionCdOf(const std::string& serviceCd) {
  // Gives "" for a service code not in the table. Every sample service code is in it.
  for (const auto& [service, version] : kVersionCds)
    if (serviceCd == service) return version;
  return "";
}

bool Business::IsFacility() const { return ServiceByCode(serviceCd).facility; }

const std::vector<Business>& SampleBusinesses(Edition edition) {
  // Never destroyed: server threads may still read them while the process exits.
  static const std::vector<Business>* const sample = new std::vector<Business>(MakeSamples(Edition::Sample));
  static const std::vector<Business>* const updated = new std::vector<Business>(MakeSamples(Edition::Updated));
  static const std::vector<Business>* const reorganised = new std::vector<Business>(MakeSamples(Edition::Reorganised));
  static const std::vector<Business>* const unannounced = new std::vector<Business>(MakeSamples(Edition::Unannounced));
  return edition == Edition::Updated       ? *updated
         : edition == Edition::Reorganised ? *reorganised
         : edition == Edition::Unannounced ? *unannounced
                                           : *sample;
}

std::vector<const Business*> BusinessesOf(int pref, Edition edition) {
  // The pointers point into the never-destroyed edition vectors, so they stay valid for the life
  // of the process; the order is the edition's own.
  std::vector<const Business*> out;
  for (const Business& b : SampleBusinesses(edition)) {
    if (b.pref == pref) out.push_back(&b);
  }
  return out;
}

std::string PrefectureName(int pref) {
  // Numbers outside 1 to 47 give "".
  return pref >= 1 && pref <= 47 ? std::string(kPrefectures[static_cast<std::size_t>(pref - 1)].name) : "";
}

std::vector<std::pair<std::string, std::string>> CitiesOf(int pref) {
  // Code and name pairs in table order; empty for a prefecture with no city, such as 2.
  std::vector<std::pair<std::string, std::string>> out;
  for (const City& c : kCities) {
    if (c.pref == pref) out.emplace_back(c.code, c.name);
  }
  return out;
}

std::vector<std::string> ExpectedRow(const Business& b, const std::string& detailUrl) {
  // norm passes a value through Cp932Literal, ToHalfWidth and TrimText. It is used for the
  // addresses, the telephone numbers and the corporation's FAX. The business's own FAX goes
  // through Cp932Literal alone and so keeps its full-width digits.
  auto norm = [](const std::string& s) { return TrimText(ToHalfWidth(Cp932Literal(s))); };
  std::string transport;
  std::size_t start = 0;
  // Each line of the transport is taken on its own: its full-width spaces become ASCII spaces, it
  // is trimmed, and the lines are joined with nothing between them. The condition <= also handles
  // an empty transport and a final "\n", each as one empty piece.
  while (start <= b.transport.size()) {
    std::size_t end = b.transport.find('\n', start);
    if (end == std::string::npos) end = b.transport.size();
    transport += TrimText(ReplaceAll(Cp932Literal(b.transport.substr(start, end - start)), Cp932Literal("　"), " "));
    start = end + 1;
  }
  return {b.jigyosyoCd,
          Cp932Literal(b.name),
          Cp932Literal(b.nameKana),
          Cp932Literal(b.serviceKind),
          Cp932Literal(b.postalCode),
          norm(b.address),
          norm(b.tel),
          Cp932Literal(b.fax),
          Cp932Literal(b.url),
          Cp932Literal(b.manager),
          Cp932Literal(b.managerTitle),
          b.startDate,
          b.designatedDate,
          b.renewalDate,
          Cp932Literal(b.corpKind),
          Cp932Literal(b.corpName),
          Cp932Literal(b.corpNameKana),
          b.corpNumber,
          Cp932Literal(b.corpPostalCode),
          norm(b.corpAddress),
          norm(b.corpTel),
          norm(b.corpFax),
          Cp932Literal(b.corpUrl),
          Cp932Literal(b.corpRep),
          Cp932Literal(b.corpRepTitle),
          b.corpFounded,
          Cp932Literal(b.welfareAid ? "あり" : "なし"),
          Cp932Literal(b.suction ? "あり" : "なし"),
          TrimText(transport),
          b.latitude,
          b.longitude,
          b.entryDate,
          detailUrl};
}

std::string SearchDetailUrl(const Business& b, int seq) {
  // The prefecture is padded to two digits and seq to three, so prefecture 1 with seq 4 gives
  // "/01/index.php?action_kouhyou_detail_004_kihon=true...".
  return "https://www.kaigokensaku.mhlw.go.jp/" + Pad(b.pref, 2) + "/index.php?action_kouhyou_detail_" + Pad(seq, 3) +
         "_kihon=true&JigyosyoCd=" + b.BusinessCode() + "&ServiceCd=" + b.serviceCd + "&Type=search";
}

std::string VersionDetailUrl(const Business& b) {
  // Like the search link, but the number in the action comes from the service's version code, e.g.
  // 006 for service 150.
  return "https://www.kaigokensaku.mhlw.go.jp/" + Pad(b.pref, 2) + "/index.php?action_kouhyou_detail_" +
         VersionCdOf(b.serviceCd) + "_kihon=true&JigyosyoCd=" + b.BusinessCode() + "&ServiceCd=" + b.serviceCd +
         "&Type=search";
}

std::string TopPage(int pref) {
  // The search form posts method=search to the prefecture's index.php; the link leads to the
  // latest-updates list.
  Lines p;
  PageHead(p, PrefectureName(pref));
  p << "<h1>" + PrefectureName(pref) + "</h1>"
    << "<form method=\"post\" action=\"/" + Pad(pref, 2) + "/index.php\">"
    << "<input type=\"hidden\" name=\"method\" value=\"search\">"
    << "</form>"
    << "<a href=\"/" + Pad(pref, 2) + "/index.php?action_kouhyou_pref_latestinfo_list=true\">最新の更新情報</a>"
    << "</body>"
    << "</html>";
  return p.text;
}

// A JSON listing of the matches from offset, at most count of them. The public-record shape gives
// the pager only total and next, and puts JigyosyoCd first in each row. The other shape gives
// count, total and offset, and starts each row with PrefCd.
std::string ListingPage(const std::vector<const Business*>& matches, int count, int offset, Shape shape) {
  const bool record = shape == Shape::PublicRecord;
  const int size = static_cast<int>(matches.size());
  std::string s = "{\"status\":\"success\",\"pager\":{";
  if (record) {
    // "total" first on the first, third ... page, last on the others.
    const bool totalFirst = count <= 0 || (offset / count) % 2 == 0;
    const std::string total = "\"total\":" + std::to_string(size);
    // next is 0 on the last page. With 30 matches and count 10: offset 10 is the second page, so
    // it gives {"next":20,"total":30}; offset 20 is the third page, so it gives
    // {"total":30,"next":0}.
    const std::string next = "\"next\":" + std::to_string(offset + count < size ? offset + count : 0);
    s += totalFirst ? total + "," + next : next + "," + total;
  } else {
    // "total" in the middle of the pager object, and every row object starts
    // with a member before "JigyosyoCd".
    s += "\"count\":" + std::to_string(count) + ",\"total\":" + std::to_string(size) +
         ",\"offset\":" + std::to_string(offset);
  }
  s += "},\"data\":[";
  bool first = true;
  // A negative offset or one past the end yields an empty data array, and so does a count of 0.
  for (int i = offset; i >= 0 && i < size && i < offset + count; ++i) {
    const Business& b = *matches[i];
    if (!first) s += ",";
    first = false;
    if (record) {
      s += "{\"JigyosyoCd\":\"" + b.jigyosyoCd + "\",\"JigyosyoSubCd\":\"00\",\"ServiceCd\":\"" + b.serviceCd +
           "\",\"VersionCd\":\"" + VersionCdOf(b.serviceCd) + "\",\"HoujinType\":\"" + b.houjinType +
           "\",\"JigyosyoName\":\"" + JsonEscaped(b.name) + "\",\"PrefCd\":\"" + Pad(b.pref, 2) + "\"}";
    } else {
      s += "{\"PrefCd\":\"" + Pad(b.pref, 2) + "\",\"JigyosyoCd\":\"" + b.jigyosyoCd +
           "\",\"JigyosyoSubCd\":\"00\",\"ServiceCd\":\"" + b.serviceCd + "\",\"JigyosyoName\":\"" +
           JsonEscaped(b.name) + "\"}";
    }
  }
  s += "]}\n";
  return s;
}

std::string LatestListPage(int pref, Shape shape, Edition edition, std::chrono::system_clock::time_point asOf) {
  // Lists the edition's businesses of one prefecture in their sorted order.
  return LatestListPage(BusinessesOf(pref, edition), pref, shape, asOf);
}

std::string LatestListPage(const std::vector<const Business*>& businesses, int pref, Shape shape,
                           std::chrono::system_clock::time_point asOf) {
  // Only entries with update icons are listed. The "// i" notes mark how far each line lies from
  // the line with the link.
  Lines p;
  PageHead(p, PrefectureName(pref) + " 最新の更新情報");
  {
    // Japan's time: nine hours ahead of UTC.
    const std::time_t t = std::chrono::system_clock::to_time_t(asOf + std::chrono::hours(9));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char when[64];
    std::snprintf(when, sizeof when, "%04d年%02d月%02d日 %02d時%02d分", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    // The note line carries the time and the &nbsp; before 時点 that the list's reader expects.
    p << "<p class=\"latestNote\">１週間以内に更新された事業所です。（" + std::string(when) +
             "&nbsp;時点のデータです。）</p>";
  }
  p << "<div id=\"latestInfo\">"
    << "  <ul class=\"latestList\">";
  int seq = 0;
  for (const Business* b : businesses) {
    if (b->updateIcons.empty()) continue;
    ++seq;
    // In the public-record shape the link's number is the service's version code; otherwise it is
    // the entry's place among the listed ones, counting from 001.
    const std::string number = shape == Shape::PublicRecord ? VersionCdOf(b->serviceCd) : Pad(seq, 3);
    const std::string path = "/" + Pad(pref, 2) + "/index.php?action_kouhyou_detail_" + number +
                             "_kani=true&amp;JigyosyoCd=" + b->BusinessCode() + "&amp;ServiceCd=" + b->serviceCd;
    std::string icons;
    std::string rest = b->updateIcons;
    std::size_t start = 0;
    // The icon names are split on spaces and empty pieces are skipped, so "_shinki.png
    // _kouhyou.png" gives two img tags.
    while (start < rest.size()) {
      std::size_t end = rest.find(' ', start);
      if (end == std::string::npos) end = rest.size();
      if (end > start) icons += "<img src=\"/img/icon" + rest.substr(start, end - start) + "\" alt=\"\">";
      start = end + 1;
    }
    p << "    <li>"  // i - 1
      << "      <a class=\"listJigyosyoName\" href=\"javascript:void(0);\" onclick=\"location.href='" + path +
             "';\">"                                                  // i
      << "        " + b->name                                         // i + 1
      << "      </a>"                                                 // i + 2
      << "      <p class=\"serviceName\">" + b->serviceKind + "</p>"  // i + 3
      << "      <p class=\"address\">" + b->address + "</p>"          // i + 4
      << "      <div class=\"icons\">"                                // i + 5
      << "        " + icons                                           // i + 6
      << "      </div>"
      << "    </li>";
  }
  p << "  </ul>"
    << "</div>"
    << "</body>"
    << "</html>";
  return p.text;
}

std::vector<Business> GeneratedPrefecture(int pref, int count) {
  // Businesses 1 to count in the prefecture's first city, one service each, chosen by n % 8. None
  // has update icons, so none appears in a latest-updates list. AddBusiness takes the prefecture
  // number from the city, so a prefecture with no city in kCities gets the first city's
  // prefecture.
  std::vector<Business> out;
  const City& city = FirstCityOf(pref);
  for (int n = 1; n <= count; ++n) AddBusiness(out, city, n, 1, n % 8);
  for (Business& b : out) b.updateIcons.clear();
  SortListing(out);
  return out;
}

std::vector<Business> GeneratedLater(const std::vector<Business>& before, int newPerMille, int closedPerMille,
                                     int updatedPerMille) {
  std::vector<Business> out;
  const int count = static_cast<int>(before.size());
  // Spread evenly: every k-th business closes, every m-th changes.
  const int closeEvery = closedPerMille > 0 ? 1000 / closedPerMille : 0;
  const int updateEvery = updatedPerMille > 0 ? 1000 / updatedPerMille : 0;
  for (int i = 0; i < count; ++i) {
    // With closedPerMille 10, closeEvery is 100 and the businesses at indexes 50, 150, 250 and so
    // on close.
    if (closeEvery > 0 && i % closeEvery == closeEvery / 2) continue;
    Business b = before[static_cast<std::size_t>(i)];
    b.updateIcons.clear();
    // With updatedPerMille 20, updateEvery is 50 and the businesses at indexes 12, 62, 112 and so
    // on get a new telephone number and the 公表 icon.
    if (updateEvery > 0 && i % updateEvery == updateEvery / 4) {
      b.tel = "03-9999-" + b.jigyosyoCd.substr(6);
      b.updateIcons = "_kouhyou.png";
    }
    out.push_back(std::move(b));
  }
  // With an empty list, no new businesses are added, since there is no prefecture to take.
  if (!before.empty()) {
    const int pref = before.front().pref;
    const City& city = FirstCityOf(pref);
    // The result is rounded down: 250 businesses at 30 per mille give 7 new ones.
    const int added = count * newPerMille / 1000;
    std::vector<Business> fresh;
    // New numbers carry on after the old count, so they do not collide with the earlier numbers of
    // the same city.
    for (int n = count + 1; n <= count + added; ++n) AddBusiness(fresh, city, n, 1, n % 8);
    for (Business& b : fresh) {
      b.updateIcons = "_shinki.png";
      out.push_back(std::move(b));
    }
  }
  SortListing(out);
  return out;
}

std::string MapServicePage(int pref) {
  // A script with the prefecture code and an array of the prefecture's cities, each entry ending
  // in a comma; the array is empty for a prefecture with no city.
  Lines p;
  PageHead(p, PrefectureName(pref) + " 地図から探す");
  p << "<div id=\"map\"></div>"
    << "<script type=\"text/javascript\">"
    << "var prefCd = '" + Pad(pref, 2) + "';"
    << "var serviceGroupCdArray = ['1','2','3','4','5','6','7','8'];"
    << "cityArray = [";
  for (const auto& [code, name] : CitiesOf(pref)) p << "  {'x':'" + code + "','name':'" + name + "'},";
  p << "];"
    << "var mapZoom = 12;"
    << "</script>"
    << "</body>"
    << "</html>";
  return p.text;
}

// The rows of the business's name (with its reading) and its kind of
// service, from the name's heading cell to the end of the service's row.
static void NameAndServiceRows(Lines& p, const Business& b) {
  // Starts in the middle of a row: the caller has already written <tr>. Each << is a line of its
  // own, so the service kind stands two lines below its label, between "<td>" and "</td>".
  p << std::string("<th class=\"w30\" rowspan=\"2\">") + (b.IsFacility() ? "施設の名称" : "事業所の名称") + "</th>"
    << "<td class=\"sub\">ふりがな</td>"
    << "<td>" + b.nameKana + "</td>"
    << "</tr>"
    << "<tr>"
    << "<td class=\"sub\">名称</td>"
    << "<td>" + b.name + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th>介護サービスの種類</th>"
    << "<td>" << b.serviceKind << "</td>"
    << "</tr>";
}

std::string ShortTabPage(const Business& b) {
  // The short tab: the name, the kind of service and the telephone number only.
  Lines p;
  PageHead(p, b.name);
  p << "<div id=\"contents\">"
    << "<h2>" + b.name + "</h2>"
    << "<table class=\"kani\">"
    << "<tr>";
  NameAndServiceRows(p, b);
  p << "<tr>"
    << "<th class=\"w30\">電話番号</th>"
    << "<td>" + b.tel + "</td>"
    << "</tr>"
    << "</table>"
    << "</div>"
    << "</body>"
    << "</html>";
  return p.text;
}

std::string SiteErrorPage() {
  // A page of the site's own error text, with no business data.
  Lines p;
  PageHead(p, "エラー");
  p << "<div id=\"contents\">"
    << "<h2>エラーが発生しました</h2>"
    << "<p>該当するページが見つかりませんでした。</p>"
    << "</div>"
    << "</body>"
    << "</html>";
  return p.text;
}

std::string DetailPage(const Business& b) {
  // One element per line; every value sits at the distance below its label
  // that the program's parser reads it from.
  const int v = (b.jigyosyoCd.back() - '0') + (b.serviceCd[1] - '0');
  const std::string hint = "※半角で記入してください（例：2013/04/01）";
  const bool facility = b.IsFacility();
  Lines p;
  PageHead(p, b.name);
  p << "<div id=\"contents\">"
    << "<h2>" + b.name + "</h2>";

  // The business: number, name, kind of service.
  p << "<table class=\"kihon\">"
    << "<tr>"
    << "<th class=\"w30\">介護保険事業所番号</th>"
    << "<td>" + b.jigyosyoCd + "</td>"
    << "</tr>"
    << "<tr>";
  NameAndServiceRows(p, b);
  p << "</table>";

  // The corporation.
  p << "<h3>事業所を運営する法人等に関する事項</h3>"
    << "<table class=\"houjin\">"
    << "<tr>"
    << "<th class=\"w30\">法人等の種類</th>"
    << "<td>" + b.corpKind + "</td>"
    << "</tr>";
  // Corporations with a number get an earlier block that also repeats their postal code and
  // address. Without a number these lines are left out, and the name block that follows then
  // starts at the same place.
  if (!b.corpNumber.empty()) {
    p << "<tr>"
      << "<th class=\"w30\">法人番号</th>"  // k
      << "<td>" + b.corpNumber + "</td>"    // k + 1
      << "</tr>"
      << "<tr>"
      << "<th class=\"w30\" rowspan=\"2\">主たる事務所の所在地</th>"
      << "<td class=\"sub\">郵便番号</td>"
      << "<td>" + b.corpPostalCode + "</td>"  // k + 6
      << "</tr>"
      << "<tr>"
      << "<td class=\"sub\">所在地</td>"
      << "<td class=\"sep\"></td>"
      << "<td>" + b.corpAddress + "</td>"  // k + 11
      << "</tr>";
  }
  p << "<tr>"
    << "<th class=\"w30\" rowspan=\"2\">名称</th>"  // k
    << "<td class=\"sub\">ふりがな</td>"            // k + 1
    << "<td>" + b.corpNameKana + "</td>"            // k + 2
    << "</tr>"
    << "<tr>"
    << "<td class=\"sub\">名称</td>"
    << "<td>" + b.corpName + "</td>"  // k + 6
    << "</tr>"
    << "<tr>"
    << "<td class=\"sub\" rowspan=\"2\">主たる事務所の所在地</td>"
    << "<td class=\"sub\">郵便番号</td>"
    << "<td>" + b.corpPostalCode + "</td>"  // k + 11
    << "</tr>"
    << "<tr>"
    << "<td class=\"sub\">所在地</td>"
    << "<td class=\"sep\"></td>"
    << "<td>" + b.corpAddress + "</td>"  // k + 16
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">電話番号</th>"
    << "<td>" + b.corpTel + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">ＦＡＸ番号</th>"
    << "<td>" + b.corpFax + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">ホームページ</th>"
    << "<td>"
    << "<a href=\"" + b.corpUrl + "\" target=\"_blank\">" + b.corpUrl + "</a>"
    << "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\" rowspan=\"2\">代表者</th>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">氏名</th>"
    << "<td>" + b.corpRep + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">職名</th>"
    << "<td>" + b.corpRepTitle + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">法人等の設立年月日</th>"
    << "<td>" + b.corpFounded + (v % 2 ? hint : "") + "</td>"
    << "</tr>"
    << "</table>";

  // The business again: address and contacts, manager, dates, designations.
  p << "<h3>事業所の所在地等</h3>"
    << "<table class=\"jigyosyo\">"
    << "<tr>"
    << "<th>所在地</th>"
    << "<td>" << (b.postalCode.empty() ? b.address : b.postalCode + (v % 2 ? "　" : " ") + b.address) << "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">電話番号</th>"
    << "<td>" + b.tel + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">FAX番号</th>"
    << "<td>" + b.fax + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">ホームページ</th>"
    << "<td>"
    << "<a href=\"" + b.url + "\" target=\"_blank\">" + b.url + "</a>"
    << "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\" rowspan=\"2\">管理者</th>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">氏名</th>"
    << "<td>" + b.manager + "</td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">職名</th>"
    << "<td>" + b.managerTitle + "</td>"
    << "</tr>";

  // Dates: the designation date sits one line lower when its usual cell is
  // empty (or holds only the hint); the renewal date seven lines lower.
  const bool designatedLow = v % 3 != 0;
  // These rules on v are the same as the ones SiteDetailPage uses, so a business's dates sit the
  // same way in both layouts.
  const bool renewalLow = v % 2 == 1;
  p << "<tr>"
    << "<th class=\"w30\">事業の開始（予定）年月日</th>"     // k
    << "<td>" + b.startDate + (v % 2 ? hint : "") + "</td>"  // k + 1
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\" rowspan=\"3\">指定日</th>"  // k + 4
    << "<td class=\"sub\">指定年月日</td>";           // k + 5
  // When v % 3 is 1 the usual cell is empty; when it is 2 the cell holds the hint. Either way the
  // date comes one line later.
  if (designatedLow) {
    p << (v % 3 == 1 ? "<td></td>" : "<td>" + hint + "</td>")  // k + 6
      << "<td>" + b.designatedDate + "</td>";                  // k + 7
  } else {
    p << "<td>" + b.designatedDate + "</td>"  // k + 6
      << "<td class=\"sep\"></td>";           // k + 7
  }
  p << "</tr>"
    << "<tr>"                                // k + 8, 9
    << "<td class=\"sub\">更新年月日</td>";  // k + 10
  // The renewal date moves from k + 11 to k + 18: an empty cell, a row change, a sub-label and
  // three separator cells come before it.
  if (renewalLow) {
    p << "<td></td>"  // k + 11
      << "</tr>"
      << "<tr>"
      << "<td class=\"sub\">指定の更新</td>"
      << "<td class=\"sep\"></td>"
      << "<td class=\"sep\"></td>"
      << "<td class=\"sep\"></td>"
      << "<td>" + b.renewalDate + "</td>";  // k + 18
  } else {
    p << "<td>" + b.renewalDate + "</td>";  // k + 11
  }
  p << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">生活保護法第５４条の２に規定する介護機関（生活保護の介護扶助を行う機関）の指定</th>"
    << std::string("<td><img src=\"/img/icon") + (b.welfareAid ? "_ari" : "_nashi") + ".png\" alt=\"\"></td>"
    << "</tr>"
    << "<tr>"
    << "<th class=\"w30\">社会福祉士及び介護福祉士法第４８条の３に規定する登録喀痰吸引等事業者</th>"
    << std::string("<td><img src=\"/img/icon") + (b.suction ? "_ari" : "_nashi") + ".png\" alt=\"\"></td>"
    << "</tr>"
    << "</table>";

  // Entry date, map link, then the transport rows (read last).
  p << "<div class=\"text-right\">記入日：" + b.entryDate + "</div>"
    << "<div class=\"map\">"
    << "<a href=\"https://maps.google.co.jp/maps?q=" + b.latitude + "," + b.longitude + "&z=16\" target=\"_blank\">"
    << "地図を表示"
    << "</a>"
    << "</div>"
    << "<table class=\"access\">"
    << "<tr>"
    << std::string("<th class=\"w30\">") + (facility ? "施設までの主な利用交通手段" : "事業所までの主な利用交通手段") +
           "</th>"
    << "</tr>"
    << "<tr>"
    << "<td>"
    << "<div class=\"access\">";  // k + 1 .. k + 4
  std::size_t start = 0;
  // One <p> line for each line of the transport; the empty <p></p> after the loop follows the last
  // one.
  while (start <= b.transport.size()) {
    std::size_t end = b.transport.find('\n', start);
    if (end == std::string::npos) end = b.transport.size();
    p << "<p>" + b.transport.substr(start, end - start) + "</p>";  // k + 5 ...
    start = end + 1;
  }
  p << "<p></p>"
    << "</div>"
    << "</td>"
    << "</tr>"
    << "</table>";
  // Labels after the transport rows are never read by the program.
  p << "<table class=\"other\">"
    << "<tr>"
    << "<th class=\"w30\">電話番号</th>"
    << "<td>00-0000-0000</td>"
    << "</tr>"
    << "</table>";
  p << "</div>"
    << "</body>"
    << "</html>";
  return p.text;
}

}  // namespace pelun::testsite

namespace pelun::testsite {
namespace {

// A label cell as the site writes it: the label in abbr and as text.
std::string HeaderCell(const std::string& label, const std::string& spans = "") {
  // Builds a label cell in the page's single-quoted markup; spans carries the colspan or rowspan
  // text, with its leading space.
  return "<th abbr='" + label + "'" + spans + ">" + label + "</th>";
}

std::string DataCell(const std::string& value, const std::string& spans = " colspan='17'") {
  // A value cell; the default span is the 17 columns most value cells of the page take up.
  return "<td abbr=''" + spans + ">" + value + "</td>";
}

// The yes/no mark of a cell.
std::string Mark(bool yes) {
  // The yes-or-no picture the page uses in place of text.
  return std::string("<img alt=\"") + (yes ? "あり" : "なし") + "\" src=\"/img/pref/ico_jigyosyo_" +
         (yes ? "ari" : "nashi") + ".gif\">";
}

// The indent of a section's rows: an empty th spanning them.
std::string Indent(int id, int rows) {
  // Indent(1, 15) gives a th with rowspan='15', id='rowSpanId1' and data-item='{"rowSpanId1":15}'.
  const std::string n = std::to_string(rows), name = "rowSpanId" + std::to_string(id);
  return "<th class='border_top_none' abbr='' rowspan='" + n + "' id='" + name + "' data-item='{\"" + name + "\":" + n +
         "}'></th>";
}

}  // namespace

std::string SiteDetailPage(const Business& b) {
  // The public record's markup, its lines broken where the line reader
  // expects them (the distances are noted as k + n beside the lines).
  const int v = (b.jigyosyoCd.back() - '0') + (b.serviceCd[1] - '0');
  const std::string hint = "※半角で記入してください（例：2013/04/01）";
  const bool facility = b.IsFacility();
  Lines p;
  PageHead(p, b.name);
  p << "<div id=\"contents\">"
    << "<h2>" + b.name + "</h2>"
    << "<div class=\"text-right\">記入日：" + b.entryDate + "</div>";

  // The summary at the top: cells without attributes, the value two lines
  // down; the address shares its cell with the map button.
  p << "<table class=\"summary\">"
    << "<tr>"
    << "<th>介護サービスの種類</th>"
    << "<td>" << b.serviceKind << "</td>"
    << "</tr>"
    << "<tr>"
    << "<th>所在地</th>"
    << "<td>"
    << "<div>" + (b.postalCode.empty() ? b.address : b.postalCode + (v % 2 ? "　" : " ") + b.address) + "</div>"
    << "<div>"
    << "<a class=\"btn btn-map\" href=\"javascript:void(0)\" onclick=\"window.open('http://maps.google.co.jp/maps?q=" +
           b.latitude + "," + b.longitude + "&amp;hl=ja', '_blank');\">"
    << "地図を開く <span class=\"glyphicon glyphicon-new-window\" aria-hidden=\"true\"></span>"
    << "</a>"
    << "</div>"
    << "</td>"
    << "</tr>"
    << "</table>";

  // The corporation's section: a 15-row indent cell runs down its left side.
  p << "<table class='detailTable' summary='基本情報'>";
  // The corporation.
  p << "<tr>" << HeaderCell("１．事業所を運営する法人等に関する事項", " colspan='34'") << "</tr>"
    << "<tr class='isRowSpan'>" << Indent(1, 15) << HeaderCell("法人等の名称", " rowspan='6' colspan='9'")
    << HeaderCell("法人等の種類", " colspan='7'")  // k
    << DataCell(b.corpKind)                        // k + 1
    << "</tr>"
    << "<tr>" << HeaderCell("（その他の場合、その名称）", " colspan='7'") << DataCell("") << "</tr>"
    << "<tr class='isRowSpan'>" << HeaderCell("名称", " rowspan='2' colspan='3'")  // k
    << HeaderCell("（ふりがな）", " colspan='4'")                                  // k + 1
    << DataCell(b.corpNameKana)                                                    // k + 2
    << "</tr>"
    << "<tr>"
    << "<td abbr='' colspan='21'>" << b.corpName  // k + 6
    << "</td>"
    << "</tr>"
    << "<tr>" << HeaderCell("法人番号の有無", " colspan='7'")
    << DataCell(b.corpNumber.empty() ? "なし" : "あり")  // k + 11: no 〒
    << "</tr>"
    << "<tr>" << HeaderCell("法人番号", " colspan='7'")  // j
    << DataCell(b.corpNumber)                            // j + 1
    << "</tr>"
    << "<tr class='isRowSpan'>" << HeaderCell("法人等の主たる<br />事務所の所在地", " rowspan='2' colspan='9'")
    << "<td abbr='' colspan='25'>" << b.corpPostalCode + "</td>"  // j + 6
    << "</tr>"
    << "<tr>"
    << "<td abbr='' colspan='25'>"
    << "<input type=\"hidden\" id=\"adjustAddressHoujin\" value=\"" + b.corpAddress + "\">" << b.corpAddress  // j + 11
    << "</td>"
    << "</tr>";
  // The ホームページ row puts the mark and the link in two cells side by side.
  p << "<tr class='isRowSpan'>" << HeaderCell("法人等の連絡先", " rowspan='3' colspan='9'")
    << HeaderCell("電話番号", " colspan='7'") << DataCell(b.corpTel) << "</tr>"
    << "<tr>" << HeaderCell("ＦＡＸ番号", " colspan='7'") << DataCell(b.corpFax) << "</tr>"
    << "<tr>" << HeaderCell("ホームページ", " colspan='7'") << DataCell(Mark(true), " colspan='8'")
    << DataCell("<div class=viewTypeUrl><a href=\"" + b.corpUrl + "\" target=\"_blank\">" + b.corpUrl + "</a></div>",
                " colspan='9'")
    << "</tr>"
    << "<tr class='isRowSpan'>" << HeaderCell("法人等の代表者の<br />氏名及び職名", " rowspan='2' colspan='9'")
    << HeaderCell("氏名", " colspan='7'") << DataCell(b.corpRep) << "</tr>"
    << "<tr>" << HeaderCell("職名", " colspan='7'") << DataCell(b.corpRepTitle) << "</tr>"
    << "<tr>" << HeaderCell("法人等の設立年月日", " colspan='16'") << DataCell(b.corpFounded + (v % 2 ? hint : ""))
    << "</tr>"
    << "</table>";

  // The corporation's services in the prefecture: a table that opens with a
  // row of column headers, one of them the business's own label
  // 介護サービスの種類 with no value beside it.
  p << "<table class=\"table table-bordered\">"
    << "<tr>"
    << "<th class='frontPrint' abbr='法人等が当該都道府県内で実施する介護サービス' colspan='34'>"
       "法人等が当該都道府県内で実施する介護サービス</th>"
    << "</tr>"
    << "<tr>" << HeaderCell("介護サービスの種類", " colspan='17'") << HeaderCell("か所数", " colspan='3'")
    << HeaderCell("事業所等の名称　（主な事業所1箇所分を記載）", " colspan='7'")
    << HeaderCell("所　在　地　（主な事業所1箇所分を記載）", " colspan='7'") << "</tr>"
    << "<tr>"
    << "<th class='border_bottom_none' abbr='＜居宅サービス＞' colspan='34'>＜居宅サービス＞</th>"
    << "</tr>"
    << "<tr>" << DataCell(b.serviceKind, " colspan='17'") << DataCell("2", " colspan='3'")
    << DataCell(b.name + "第二", " colspan='7'") << DataCell(b.address, " colspan='7'") << "</tr>"
    << "</table>";
  // The business's section, in a second table of the same class.
  p << "<table class='detailTable' summary='基本情報'>";

  // The business.
  const std::string name = facility ? "施設の名称" : "事業所の名称";
  p << "<tr>" << HeaderCell("２．介護サービスを提供し、又は提供しようとする事業所に関する事項", " colspan='34'")
    << "</tr>"
    << "<tr class='isRowSpan'>" << Indent(13, 11) << HeaderCell(name, " rowspan='2' colspan='9'")  // k
    << HeaderCell("(ふりがな)", " colspan='4'")                                                    // k + 1
    << DataCell(b.nameKana, " colspan='20'")                                                       // k + 2
    << "</tr>"
    << "<tr>"
    << "<td abbr='' colspan='24'>" << b.name  // k + 6
    << "</td>"
    << "</tr>";
  // The postal code and the city code share the first row; the street address also appears again
  // in a hidden input on the same line.
  p << "<tr class='isRowSpan'>" << HeaderCell(facility ? "施設の所在地" : "事業所の所在地", " rowspan='3' colspan='9'")
    << DataCell(b.postalCode, " colspan='7'") << HeaderCell("市区町村コード", " colspan='6'")
    << DataCell(b.cityCd, " colspan='11'") << "</tr>"
    << "<tr>" << HeaderCell("（都道府県から番地まで）", " colspan='7'")
    << DataCell(b.address + "<input type=\"hidden\" id=\"adjustAddress\" value=\"" + b.address + "\">") << "</tr>"
    << "<tr>" << HeaderCell("（建物名・部屋番号等）", " colspan='7'") << DataCell("") << "</tr>";
  p << "<tr class='isRowSpan'>" << HeaderCell(facility ? "施設の連絡先" : "事業所の連絡先", " rowspan='3' colspan='9'")
    << HeaderCell("電話番号", " colspan='7'") << DataCell(b.tel) << "</tr>"
    << "<tr>" << HeaderCell("FAX番号", " colspan='7'") << DataCell(b.fax) << "</tr>"
    << "<tr>" << HeaderCell("ホームページ", " colspan='7'") << DataCell(Mark(true), " colspan='8'")
    << DataCell("<div class=viewTypeUrl><a href=\"" + b.url + "\" target=\"_blank\">" + b.url + "</a></div>",
                " colspan='9'")
    << "</tr>"
    << "<tr>" << HeaderCell("介護保険事業所番号", " colspan='10'") << DataCell(b.jigyosyoCd, " colspan='24'") << "</tr>"
    << "<tr class='isRowSpan'>"
    << HeaderCell(facility ? "施設の管理者の氏名及び職名" : "事業所の管理者の氏名及び職名", " rowspan='2' colspan='10'")
    << HeaderCell("氏名", " colspan='7'") << DataCell(b.manager) << "</tr>"
    << "<tr>" << HeaderCell("職名", " colspan='7'") << DataCell(b.managerTitle) << "</tr>";

  // Dates: the designation date one cell further when its usual cell is
  // empty (or holds only the hint), the renewal date in the next row when
  // its first cell is empty.
  const bool designatedLow = v % 3 != 0;
  const bool renewalLow = v % 2 == 1;
  // k counts from the start-date label, as the notes beside the lines show.
  p << "<tr>" << HeaderCell("事業の開始（予定）年月日", " colspan='10'")  // k
    << DataCell(b.startDate + (v % 2 ? hint : ""), " colspan='24'")       // k + 1
    << "</tr>"
    << "<tr>" << HeaderCell("指定の年月日", " colspan='10'")  // k + 4
    << HeaderCell("介護サービス", " colspan='7'");            // k + 5
  if (designatedLow) {
    p << DataCell(v % 3 == 1 ? "" : hint, " colspan='8'")  // k + 6
      << DataCell(b.designatedDate, " colspan='9'");       // k + 7
  } else {
    p << DataCell(b.designatedDate, " colspan='8'")  // k + 6
      << DataCell("", " colspan='9'");               // k + 7
  }
  // When renewalLow holds, the 介護サービス cell is empty and the date sits inside the span of the
  // 介護予防サービス row.
  p << "</tr>"
    << "<tr class='isRowSpan'>" + HeaderCell("指定の更新年月日<br />（直近）", " rowspan='2' colspan='10'")  // k + 9
    << HeaderCell("介護サービス", " colspan='7'")                                                            // k + 10
    << DataCell(renewalLow ? "" : b.renewalDate)                                                             // k + 11
    << "</tr>"
    << "<tr>" << HeaderCell("介護予防サービス", " colspan='7'")  // k + 14
    << "<td abbr='' colspan='17'>"
    << "<input type=\"hidden\" name=\"renewal\" value=\"\">"
    << "<span class=\"date\">" << (renewalLow ? b.renewalDate : "") + "</span>"  // k + 18
    << "</td>"
    << "</tr>";
  p << "<tr>"
    << HeaderCell("生活保護法第５４条の２に規定する介護機関（生活保護の介護扶助を行う機関）の指定", " colspan='17'")
    << DataCell(Mark(b.welfareAid)) << "</tr>"
    << "<tr>" << HeaderCell("社会福祉士及び介護福祉士法第４８条の３に規定する登録喀痰吸引等事業者", " colspan='17'")
    << DataCell(Mark(b.suction)) << "</tr>";

  // The transport, read last: its lines from five lines below the label to
  // the first empty one.
  p << "<tr>" << HeaderCell(facility ? "施設までの主な利用交通手段" : "事業所までの主な利用交通手段", " colspan='10'")
    << "<td abbr='' colspan='24'>"  // k + 1
    << "<input type=\"hidden\" name=\"access\" value=\"\">"
    << "<div class=\"access\">"
    << "<span>";  // k + 4
  // Each line of the transport takes a line of its own ending in <br />; "</span></div>" on the
  // next line closes them.
  std::size_t start = 0;
  while (start <= b.transport.size()) {
    std::size_t end = b.transport.find('\n', start);
    if (end == std::string::npos) end = b.transport.size();
    p << b.transport.substr(start, end - start) + "<br />";  // k + 5 ...
    start = end + 1;
  }
  p << "</span></div>"
    << "</td>"
    << "</tr>"
    << "</table>";
  // The page's furniture: headings of its own, none of the business's fields.
  p << "<h3>検索条件</h3>"
    << "<table id=\"detailSearchForm\"></table>"
    << "<table class=\"history\">"
    << "<tr>" << HeaderCell("電話番号", " colspan='7'") << DataCell("00-0000-0000") << "</tr>"
    << "</table>"
    << "</div>"
    << "</body>"
    << "</html>";
  return p.text;
}

namespace {

bool IsVoid(const std::string& name) {
  // Tags that never get an end tag; BrowserCopy leaves the depth unchanged for them.
  return name == "br" || name == "img" || name == "input" || name == "meta" || name == "link" || name == "hr";
}

// Every character beyond ASCII as a hexadecimal character reference.
std::string AsReferences(const std::string& utf8) {
  std::string out;
  // When DecodeUtf8 gives nothing, the text is returned unchanged. Otherwise ASCII stays as it is
  // and "あ" becomes "&#x3042;".
  const auto decoded = DecodeUtf8(utf8);
  if (!decoded) return utf8;
  for (const char32_t c : *decoded) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// One start tag of the page written again: attributes in double quotes,
// each on a line of its own when the tag is long, the label in abbr as
// character references.
std::string RewriteStartTag(const std::string& tag, const std::string& indent, std::string& name) {
  // The tag name runs up to a space, '>' or '/'. A value may be in single quotes, double quotes or
  // no quotes, and an attribute with no value is written with an empty one. Double quotes inside a
  // value become &quot;.
  std::size_t i = 1;
  while (i < tag.size() && tag[i] != ' ' && tag[i] != '>' && tag[i] != '/') ++i;
  name = tag.substr(1, i - 1);
  std::vector<std::string> attributes;
  while (i < tag.size()) {
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '/' || tag[i] == '>')) ++i;
    if (i >= tag.size()) break;
    const std::size_t nameStart = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != ' ' && tag[i] != '>') ++i;
    const std::string attr = tag.substr(nameStart, i - nameStart);
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      if (tag[i] == '\'' || tag[i] == '"') {
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        value = tag.substr(i, end - i);
        i = end + 1;
      } else {
        const std::size_t end = tag.find_first_of(" >", i);
        value = tag.substr(i, end - i);
        i = end;
      }
    }
    value = ReplaceAll(value, "\"", "&quot;");
    if (attr == "abbr") value = AsReferences(value);
    attributes.push_back(attr + "=\"" + value + "\"");
  }
  std::string oneLine = "<" + name;
  for (const auto& a : attributes) oneLine += " " + a;
  // A tag stays on one line when it fits in 60 characters with its indent, or when it has fewer
  // than two attributes. Otherwise the first attribute stays beside the name and each later one
  // gets a line of its own, four spaces further in. <td abbr='' colspan='17'> becomes <td abbr=""
  // colspan="17">, 24 characters before the '>', which stays on one line up to an indent of 36.
  if (oneLine.size() + indent.size() <= 60 || attributes.size() < 2) return indent + oneLine + ">";
  std::string out = indent + "<" + name + " " + attributes[0];
  for (std::size_t k = 1; k < attributes.size(); ++k) out += "\n" + indent + "    " + attributes[k];
  return out + ">";
}

std::string BrowserCopy(const std::string& page) {
  // Puts every tag and every text on its own line, ending in "\n" rather than "\r\n", indented two
  // spaces per open element. inLabel counts open th elements, and the text inside them is written
  // as character references.
  std::string out;
  int depth = 0;
  int inLabel = 0;
  std::size_t i = 0;
  auto indent = [&] { return std::string(static_cast<std::size_t>(std::max(depth, 0)) * 2, ' '); };
  while (i < page.size()) {
    if (page[i] == '<') {
      // The tag's end: the first '>' outside quotes.
      std::size_t j = i + 1;
      char quote = 0;
      // A '>' inside a quoted attribute value, such as in onclick or data-item, does not end the
      // tag.
      while (j < page.size() && (quote || page[j] != '>')) {
        if (quote && page[j] == quote)
          quote = 0;
        else if (!quote && (page[j] == '\'' || page[j] == '"'))
          quote = page[j];
        ++j;
      }
      const std::string tag = page.substr(i, j - i + 1);
      i = j + 1;
      if (tag.starts_with("</")) {
        // The depth drops before the indent is taken, so a closing tag lines up with its opening
        // tag. indent() treats a negative depth as 0.
        --depth;
        if (tag == "</th>") --inLabel;
        out += indent() + tag + "\n";
      } else if (tag.starts_with("<!")) {
        // Declarations such as <!DOCTYPE html> are written without an indent and change no depth.
        out += tag + "\n";
      } else {
        std::string name;
        out += RewriteStartTag(tag, indent(), name) + "\n";
        if (name == "th") ++inLabel;
        if (!IsVoid(name)) ++depth;
      }
      continue;
    }
    const std::size_t next = page.find('<', i);
    const std::string text = TrimText(page.substr(i, next == std::string::npos ? std::string::npos : next - i));
    i = next == std::string::npos ? page.size() : next;
    // Texts are trimmed, and a text that is empty after trimming leaves no line.
    if (!text.empty()) out += indent() + (inLabel > 0 ? AsReferences(text) : text) + "\n";
  }
  return out;
}

// A value's text with <br /> inside: after each space, and between the
// halves of the text.
std::string WithBreaks(const std::string& text) {
  auto spaced = [](const std::string& part) { return ReplaceAll(part, " ", " <br />"); };
  // middle is moved back to the start of a UTF-8 character, so no character is split. "abc def"
  // splits at 3 and gives "abc<br /> <br />def".
  std::size_t middle = text.size() / 2;
  while (middle > 0 && (static_cast<unsigned char>(text[middle]) & 0xC0) == 0x80) --middle;
  // A text whose first character reaches past its middle is not split; only its spaces get breaks.
  if (middle == 0) return spaced(text);
  return spaced(text.substr(0, middle)) + "<br />" + spaced(text.substr(middle));
}

// The page with <br /> inside every value that stands on a line of its own
// (<td abbr=''>TEXT</td> or <div>TEXT</div>), the lines where they were.
std::string BreaksInValues(const std::string& page) {
  // Works line by line on the CRLF lines of the served page. It changes only lines that are whole
  // value cells, so the page keeps its number of lines.
  std::string out;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find("\r\n", start);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(start, end - start);
    const bool value = (line.starts_with("<td abbr=''") && line.ends_with("</td>")) ||
                       (line.starts_with("<div>") && line.ends_with("</div>"));
    if (value) {
      // The value runs from the first '>' to the last '<' of the line.
      const std::size_t open = line.find('>') + 1, close = line.rfind('<');
      const std::string text = line.substr(open, close - open);
      // A value with markup in it, such as a link or a mark, is left as it is.
      if (!text.empty() && text.find('<') == std::string::npos)
        line = line.substr(0, open) + WithBreaks(text) + line.substr(close);
    }
    out += line;
    // CRLF is put back after every line but the last. When no CRLF is left, end + 2 goes past the
    // end and stops the loop.
    if (end < page.size()) out += "\r\n";
    start = end + 2;
  }
  return out;
}

}  // namespace

std::string InLayout(const std::string& page, DetailLayout layout) {
  switch (layout) {
    case DetailLayout::AsServed:
      return page;
    case DetailLayout::OneLine: {
      std::string out = page;
      // Takes out both CR and LF, so the whole page becomes a single line.
      std::erase(out, '\r');
      std::erase(out, '\n');
      return out;
    }
    case DetailLayout::BrowserCopy:
      return BrowserCopy(page);
    case DetailLayout::BreaksInValues:
      return BreaksInValues(page);
  }
  // Reached only for a value outside the enum's named cases; the page is returned as served.
  return page;
}

}  // namespace pelun::testsite
