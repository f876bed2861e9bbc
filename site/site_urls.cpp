/*
 * Builds the site's URLs from a prefecture code and query parameters, and picks detail URLs apart.
 * Most URLs start from TopPath's "/<code>/index.php" behind the https origin;
 * PlainPrefectureTopUrl and MapServiceUrl use http instead. DetailPath names a "kani" page, which
 * DetailUrl turns into a full URL.
 */
#include "site/site_urls.h"

#include <cstdio>

#include "base/text.h"

namespace pelun {
namespace {

const std::string& HttpsOrigin() {
  // Built once, on the first call.
  static const std::string origin = "https://" + std::string(kSiteHost);
  return origin;
}

std::string TopPath(std::string_view prefCode) {
  std::string path = "/";
  path.append(prefCode).append("/index.php");
  return path;
}

}  // namespace

std::string PrefectureTopUrl(std::string_view prefCode) { return HttpsOrigin() + TopPath(prefCode); }

std::string ListingUrl(std::string_view prefCode, int pageSize, int offset) {
  return PrefectureTopUrl(prefCode) +
         "?action_kouhyou_pref_search_search=true&method=search&p_count=" + std::to_string(pageSize) +
         "&p_offset=" + std::to_string(offset) + "&p_sort_name=JigyosyoCd&p_order=0";
}

std::string LatestListUrl(std::string_view prefCode) {
  return PrefectureTopUrl(prefCode) + "?action_kouhyou_pref_latestinfo_list=true";
}

std::string DetailPath(std::string_view prefCode, int sequence, std::string_view businessCode,
                       std::string_view serviceCode) {
  char number[16];
  // Zero-pads the sequence to three digits: 7 gives "007".
  std::snprintf(number, sizeof number, "%3.3d", sequence);
  return DetailPath(prefCode, std::string_view(number), businessCode, serviceCode);
}

std::string DetailPath(std::string_view prefCode, std::string_view number, std::string_view businessCode,
                       std::string_view serviceCode) {
  return TopPath(prefCode) + "?action_kouhyou_detail_" + std::string(number) +
         "_kani=true&JigyosyoCd=" + std::string(businessCode) + "&ServiceCd=" + std::string(serviceCode) +
         "&Type=search";
}

// Scans the '&'-separated pairs after the first '?' for the exact name followed by '='. With
// "a=1&ab=2", the name "ab" gives "2", and "a" gives "1". The value is returned undecoded; a
// missing name, no '?' and an empty value all give an empty view.
std::string_view QueryValue(std::string_view url, std::string_view name) {
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return {};
  for (std::size_t at = query + 1; at < url.size();) {
    std::size_t end = url.find('&', at);
    if (end == std::string_view::npos) end = url.size();
    const std::string_view pair = url.substr(at, end - at);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// ReplaceAll changes every "kani" in the path, not only the one in the action name.
std::string DetailUrl(std::string_view path) { return HttpsOrigin() + ReplaceAll(path, "kani", "kihon"); }

std::string PlainPrefectureTopUrl(std::string_view prefCode) {
  return "http://" + std::string(kSiteHost) + TopPath(prefCode);
}

std::string MapServiceUrl(std::string_view prefCode) {
  return PlainPrefectureTopUrl(prefCode) + "?action_kouhyou_pref_search_mapservice_search=true&SelectTab=mapTab";
}

DetailUrlParts ParseDetailUrl(std::string_view url) {
  DetailUrlParts parts;
  parts.business = QueryValue(url, "JigyosyoCd");
  parts.service = QueryValue(url, "ServiceCd");
  const std::size_t at = url.find("/index.php");
  // A prefecture is taken only when "/index.php" follows a '/' and two digits: ".../13/index.php"
  // gives "13". The at >= 3 test keeps url[at - 3] in range.
  if (at != std::string_view::npos && at >= 3 && url[at - 3] == '/') {
    const std::string_view code = url.substr(at - 2, 2);
    if (code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9') parts.prefecture = code;
  }
  return parts;
}

}  // namespace pelun
