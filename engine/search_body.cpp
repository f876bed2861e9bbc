/*
 * Builds the form body the site's search takes for one area: fixed action fields, the prefecture
 * and city, a SearchConditions JSON value, then the optional service, keyword and corporation-type
 * fields. The keyword goes to code page 932 and back to UTF-8 before EncodeKeyword percent-encodes
 * it.
 */
#include "engine/search_body.h"

#include <algorithm>

#include "site/catalog.h"
#include "base/text.h"

namespace pelun {

std::string EncodeKeyword(std::string_view cp932Keyword) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The bytes escaped are those of the UTF-8 form, so the escapes describe UTF-8, not code page
  // 932.
  const std::string utf8 = Cp932ToUtf8(cp932Keyword);
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' ||
                      b == '$' || b == '\'' || b == '(' || b == ')' || b == '*' || b == '-' || b == '.' || b == '_' ||
                      b == '@';
    if (kept) {
      out.push_back(ch);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Each escaped byte is written as its high nibble then its low nibble from kHex. Example: "a
      // b" gives "a+b", and a byte 0xE3 gives "%e3".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string BuildSearchBody(const JobRequest& request, std::string_view prefCode, std::string_view cityCode) {
  const bool cityMode = request.CityMode();
  std::string body = "method=search&action_kouhyou_pref_search_condition_index=true&FromPage=kaigoConditionSearchPage";
  body += "&PrefCd=";
  body += prefCode;
  // In city mode the city code appears twice, as a form field and inside the JSON list; an empty
  // cityCode gives an empty field and [""].
  if (cityMode) {
    body += "&CityCdList[]=";
    body += cityCode;
  }
  body += "&SearchConditions={\"CityCdList\":[";
  if (cityMode) {
    body += '"';
    body += cityCode;
    body += '"';
  }
  body += "],\"ServiceFormType\":\"single\",\"CityFormType\":\"single\"}";
  if (!request.serviceCode.empty()) {
    body += "&ServiceCd[]=";
    body += request.serviceCode;
  }
  if (!request.keyword.empty()) {
    // The site's forms name the field in two ways (searchKeyword on the
    // search page, SearchKeyword on the top page); it is sent under both.
    const std::string keyword = EncodeKeyword(Utf8ToCp932(request.keyword));
    body += "&searchKeyword=";
    body += keyword;
    body += "&SearchKeyword=";
    body += keyword;
    // KeywordConjunction is sent only with a keyword: 1 for AND, 0 for OR.
    body += request.keywordAnd ? "&KeywordConjunction=1" : "&KeywordConjunction=0";
  }
  // Walking the catalog instead of the request puts the types in catalog order, drops codes the
  // catalog lacks, and sends a code listed twice in the request once.
  for (const CatalogEntry& type : kCorporationTypes) {
    if (std::find(request.corporationTypes.begin(), request.corporationTypes.end(), type.code) ==
        request.corporationTypes.end())
      continue;
    body += "&HoujinType[]=";
    body += type.code;
  }
  return body;
}

}  // namespace pelun
