// The site's fixed lists: the 47 prefectures, the service types and the
// corporation types, each entry with the code the site knows it by and the
// name users see (UTF-8). The engine, the area database build, the window,
// pelun-cli and the stand-in site all read them from here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

struct CatalogEntry {
  std::string_view code;  // as the site sends and expects it
  std::string_view name;  // UTF-8
};

inline constexpr int kPrefectureCount = 47;

// In the site's fixed order: 北海道 "01" ... 沖縄県 "47". The prefecture's
// number (1..47) is also its AreaID in the area database.
inline constexpr std::array<CatalogEntry, kPrefectureCount> kPrefectures = {{
    {"01", "北海道"}, {"02", "青森県"},   {"03", "岩手県"}, {"04", "宮城県"},   {"05", "秋田県"}, {"06", "山形県"},
    {"07", "福島県"}, {"08", "茨城県"},   {"09", "栃木県"}, {"10", "群馬県"},   {"11", "埼玉県"}, {"12", "千葉県"},
    {"13", "東京都"}, {"14", "神奈川県"}, {"15", "新潟県"}, {"16", "富山県"},   {"17", "石川県"}, {"18", "福井県"},
    {"19", "山梨県"}, {"20", "長野県"},   {"21", "岐阜県"}, {"22", "静岡県"},   {"23", "愛知県"}, {"24", "三重県"},
    {"25", "滋賀県"}, {"26", "京都府"},   {"27", "大阪府"}, {"28", "兵庫県"},   {"29", "奈良県"}, {"30", "和歌山県"},
    {"31", "鳥取県"}, {"32", "島根県"},   {"33", "岡山県"}, {"34", "広島県"},   {"35", "山口県"}, {"36", "徳島県"},
    {"37", "香川県"}, {"38", "愛媛県"},   {"39", "高知県"}, {"40", "福岡県"},   {"41", "佐賀県"}, {"42", "長崎県"},
    {"43", "熊本県"}, {"44", "大分県"},   {"45", "宮崎県"}, {"46", "鹿児島県"}, {"47", "沖縄県"},
}};

// The entry that stands for "no service condition" at the top of the
// window's service list; it has no code.
inline constexpr std::string_view kNoServiceName = "（指定なし）";

// The 32 service types in the window's list order.
inline constexpr std::array<CatalogEntry, 32> kServiceTypes = {{
    {"110", "訪問介護"},
    {"710", "夜間対応訪問介護"},
    {"120", "訪問入浴"},
    {"130", "訪問看護"},
    {"140", "訪問リハビリ"},
    {"150", "デイサービス"},
    {"780", "地域密着型通所介護"},
    {"720", "認知症対応デイサービス"},
    {"155", "療養通所"},
    {"160", "デイケア"},
    {"331", "特定施設(有料老人ホーム)"},
    {"361", "地域特定施設(有料老人ホーム)"},
    {"332", "特定施設(軽費老人ホーム)"},
    {"362", "地域特定施設(軽費老人ホーム)"},
    {"334", "特定施設(サービス付き住宅)"},
    {"364", "地域特定施設(サービス付き住宅)"},
    {"170", "福祉用具貸与"},
    {"410", "福祉用具販売"},
    {"760", "定期巡回・随時対応サービス"},
    {"730", "小規模多機能型"},
    {"320", "グループホーム"},
    {"770", "複合型サービス"},
    {"430", "居宅介護支援"},
    {"510", "老人福祉施設"},
    {"210", "ショートステイ(福祉)"},
    {"540", "地域老人福祉施設"},
    {"520", "介護老人保健施設"},
    {"220", "ショートステイ(老健)"},
    {"530", "療養医療施設"},
    {"230", "ショートステイ(医療)"},
    {"550", "介護医療院"},
    {"551", "ショートステイ（介護医療院）"},
}};

// The 13 corporation types in list order, with their HoujinType codes: the
// place in the list as two digits, except the last entry's "99".
inline constexpr std::array<CatalogEntry, 13> kCorporationTypes = {{
    {"01", "社会福祉法人（社協以外）"},
    {"02", "社会福祉法人（社協）"},
    {"03", "医療法人"},
    {"04", "社団・財団"},
    {"05", "営利法人"},
    {"06", "ＮＰＯ"},
    {"07", "農協"},
    {"08", "生協"},
    {"09", "その他法人"},
    {"10", "地方公共団体（都道府県）"},
    {"11", "地方公共団体（市町村）"},
    {"12", "地方公共団体（連合・組合等）"},
    {"99", "その他"},
}};

// "%2.2d" of a prefecture number: 1 -> "01", 47 -> "47".
std::string PrefectureCode(int number);
// 1..47 for a prefecture's code ("01".."47"); nullopt for anything else.
std::optional<int> PrefectureNumber(std::string_view code);
// The prefecture's name (UTF-8) for its code; "" when there is none.
std::string_view PrefectureName(std::string_view code);

// The entry of `list` with this code, or null.
template <std::size_t N>
const CatalogEntry* FindByCode(const std::array<CatalogEntry, N>& list, std::string_view code) {
  for (const CatalogEntry& e : list)
    if (e.code == code) return &e;
  return nullptr;
}

// The names of a list in order (UTF-8), for list widgets and messages.
template <std::size_t N>
std::vector<std::string> NamesOf(const std::array<CatalogEntry, N>& list) {
  std::vector<std::string> names;
  names.reserve(N);
  for (const CatalogEntry& e : list) names.emplace_back(e.name);
  return names;
}

}  // namespace pelun
