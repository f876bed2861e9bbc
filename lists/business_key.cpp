/*
 * Derives a business's list key and its place in a list from its detail URL, both through
 * ParseDetailUrl.
 */
#include "lists/business_key.h"

#include "site/site_urls.h"

namespace pelun {

std::string BusinessKey(std::string_view detailUrl) {
  const DetailUrlParts parts = ParseDetailUrl(detailUrl);
  // With either part missing the whole URL is the key, so such a row matches no other business.
  if (parts.business.empty() || parts.service.empty()) return std::string(detailUrl);
  return std::string(parts.business) + " " + std::string(parts.service);
}

std::string PrefectureOfUrl(std::string_view detailUrl) { return std::string(ParseDetailUrl(detailUrl).prefecture); }

RowOrder RowOrderOf(std::string_view detailUrl) { return {PrefectureOfUrl(detailUrl), BusinessKey(detailUrl)}; }

}  // namespace pelun
