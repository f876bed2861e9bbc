// The fixed lists of the search conditions: service types with their site
// codes, corporation types and the 47 prefectures.
#include <array>
#include <string_view>

#include "engine/job.h"
#include "web/site.h"
#include "web/text.h"

namespace pelun {
namespace {

// One entry of the service list: the name shown to the user and the site's ServiceCd, empty for
// the first entry.
struct ServiceEntry {
  std::string_view name;
  std::string_view code;
};

// List position = index; position 0 is "no service condition".
constexpr std::array<ServiceEntry, 33> kServices = {{
    {"（指定なし）", ""},
    {"訪問介護", "110"},
    {"夜間対応訪問介護", "710"},
    {"訪問入浴", "120"},
    {"訪問看護", "130"},
    {"訪問リハビリ", "140"},
    {"デイサービス", "150"},
    {"地域密着型通所介護", "780"},
    {"認知症対応デイサービス", "720"},
    {"療養通所", "155"},
    {"デイケア", "160"},
    {"特定施設(有料老人ホーム)", "331"},
    {"地域特定施設(有料老人ホーム)", "361"},
    {"特定施設(軽費老人ホーム)", "332"},
    {"地域特定施設(軽費老人ホーム)", "362"},
    {"特定施設(サービス付き住宅)", "334"},
    {"地域特定施設(サービス付き住宅)", "364"},
    {"福祉用具貸与", "170"},
    {"福祉用具販売", "410"},
    {"定期巡回・随時対応サービス", "760"},
    {"小規模多機能型", "730"},
    {"グループホーム", "320"},
    {"複合型サービス", "770"},
    {"居宅介護支援", "430"},
    {"老人福祉施設", "510"},
    {"ショートステイ(福祉)", "210"},
    {"地域老人福祉施設", "540"},
    {"介護老人保健施設", "520"},
    {"ショートステイ(老健)", "220"},
    {"療養医療施設", "530"},
    {"ショートステイ(医療)", "230"},
    {"介護医療院", "550"},
    {"ショートステイ（介護医療院）", "551"},
}};

// Names shown in the corporation-type list, in display order; no code is paired with them here.
constexpr std::array<std::string_view, 13> kCompanyTypes = {
    "社会福祉法人（社協以外）", "社会福祉法人（社協）", "医療法人", "社団・財団", "営利法人",
    "ＮＰＯ", "農協", "生協", "その他法人", "地方公共団体（都道府県）",
    "地方公共団体（市町村）", "地方公共団体（連合・組合等）", "その他"};

// Maps each entry of range through get and then Cp, keeping range order, so list indices match the
// arrays above.
template <typename Range, typename Get>
std::vector<std::string> ToCp932(const Range& range, Get get) {
  std::vector<std::string> out;
  out.reserve(range.size());
  for (const auto& entry : range) out.push_back(Cp(get(entry)));
  return out;
}

}  // namespace

// Position 0 and any index outside the array give "", the same as no service condition; example: 1
// gives "110".
std::string ServiceCode(int position) {
  if (position < 1 || position >= static_cast<int>(kServices.size())) return {};
  return std::string(kServices[static_cast<std::size_t>(position)].code);
}

const std::vector<std::string>& ServiceNames() {
  // Built once, on the first call, and kept for the program's life; a function-local static is
  // initialized once even when several threads call at the same time.
  static const auto names = ToCp932(kServices, [](const ServiceEntry& e) { return e.name; });
  return names;
}

const std::vector<std::string>& CompanyTypeNames() {
  static const auto names = ToCp932(kCompanyTypes, [](std::string_view s) { return s; });
  return names;
}

const std::vector<std::string>& PrefectureNames() {
  // The prefecture names come from kPrefectureNamesUtf8, in its stored order.
  static const auto names = ToCp932(kPrefectureNamesUtf8, [](std::string_view s) { return s; });
  return names;
}

}  // namespace pelun
