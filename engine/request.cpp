/*
 * Compares requests by their search conditions and runs the checks that must pass before a job
 * starts.
 */
#include "engine/request.h"

#include <tuple>

#include "base/text.h"

namespace pelun {

bool JobRequest::SameConditions(const JobRequest& o) const {
  auto conditions = [](const JobRequest& r) {
    // std::tie builds tuples of references, so each listed member is compared with ==; output is
    // not among them.
    return std::tie(r.prefectures, r.cityPrefecture, r.cities, r.serviceCode, r.keyword, r.keywordAnd,
                    r.corporationTypes, r.updatedOnly);
  };
  return conditions(*this) == conditions(o);
}

Expected<void, RequestProblem> CheckRequest(const JobRequest& request) {
  if (request.updatedOnly && request.CityMode()) return Unexpected(RequestProblem::UpdatedOnlyWithCities);
  if (request.AreaCount() == 0) return Unexpected(RequestProblem::NoArea);
  // The limit counts bytes after conversion to code page 932, not UTF-8 bytes or characters.
  if (Utf8ToCp932(request.keyword).size() > kMaxKeywordBytes) return Unexpected(RequestProblem::KeywordTooLong);
  return {};
}

}  // namespace pelun
