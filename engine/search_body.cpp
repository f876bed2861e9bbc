#include "engine/search_body.h"

#include <algorithm>
#include <cstdio>

#include "web/text.h"

namespace pelun {

std::string EncodeKeyword(std::string_view cp932Keyword) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string utf8 = Cp932ToUtf8(cp932Keyword);
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '!' || b == '$' || b == '\'' || b == '(' || b == ')' || b == '*' ||
                      b == '-' || b == '.' || b == '_' || b == '@';
    if (kept) {
      out.push_back(ch);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string HoujinTypeValue(int position, int listSize) {
  if (position == listSize - 1) return "99";
  return PrefectureCode(position + 1);
}

std::string BuildSearchBody(const SearchConditions& conditions, int areaPosition,
                            std::string_view cityId) {
  const bool cityMode = conditions.AreaIndex >= 1;
  std::string body =
      "method=search&action_kouhyou_pref_search_condition_index=true&FromPage=kaigoConditionSearchPage";
  body += "&PrefCd=";
  body += PrefectureCode(cityMode ? conditions.AreaIndex : areaPosition + 1);
  if (cityMode) {
    body += "&CityCdList[]=";
    body += cityId;
  }
  body += "&SearchConditions={\"CityCdList\":[";
  if (cityMode) {
    body += '"';
    body += cityId;
    body += '"';
  }
  body += "],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}";
  if (conditions.ServiceIndex > 0) {
    body += "&ServiceCd[]=";
    body += ServiceCode(conditions.ServiceIndex);
  }
  if (!conditions.Keyword.empty()) {
    body += "&searchKeyword=";
    body += EncodeKeyword(conditions.Keyword);
    body += conditions.KeywordOr ? "&KeywordConjunction=0" : "&KeywordConjunction=1";
  }
  // Once per checked entry, in list order, whatever order the front end
  // handed them in; positions outside the list are ignored.
  const int listSize = static_cast<int>(CompanyTypeNames().size());
  for (int position = 0; position < listSize; ++position) {
    if (std::find(conditions.CompanyTypes.begin(), conditions.CompanyTypes.end(), position) ==
        conditions.CompanyTypes.end())
      continue;
    body += "&HoujinType[]=";
    body += HoujinTypeValue(position, listSize);
  }
  return body;
}

}  // namespace pelun
