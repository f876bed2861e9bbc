// What a job collects, in the site's own codes. The front ends turn what the
// user chose into a JobRequest before the job starts; the job asks nothing
// back. Its texts are UTF-8; they become code page 932 only where they leave
// the program (the search form's body).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.h"

namespace pelun {

// One city of the request's prefecture.
struct City {
  std::string code;  // the site's CityID ("13101"); "" when the area database had none
  std::string name;  // as the area list shows it, UTF-8
  bool operator==(const City&) const = default;
};

struct JobRequest {
  // Prefecture mode: the prefectures' codes ("01".."47"), in list order.
  std::vector<std::string> prefectures;
  // City mode: the prefecture's code, and its chosen cities in list order.
  // Empty in prefecture mode.
  std::string cityPrefecture;
  std::vector<City> cities;

  std::string serviceCode;                    // "110"; "" for none
  std::string keyword;                        // UTF-8, as typed; "" for none
  bool keywordAnd = false;                    // false: OR, true: AND
  std::vector<std::string> corporationTypes;  // HoujinType codes ("01", "99"), in list order
  bool updatedOnly = false;                   // the latest-updates lists instead of a search
  std::filesystem::path output;               // the CSV file

  bool CityMode() const { return !cityPrefecture.empty(); }
  // The number of areas the job walks.
  std::size_t AreaCount() const { return CityMode() ? cities.size() : prefectures.size(); }
  // Everything but the output file.
  bool SameConditions(const JobRequest& other) const;
};

// Why a request cannot be started, in the order the checks are made: the
// engine's error (its calls that can fail return it in an Expected).
enum class RequestProblem {
  UpdatedOnlyWithCities,  // the latest-updates lists exist per prefecture only
  NoArea,                 // no prefecture or city chosen
  KeywordTooLong,         // more than kMaxKeywordBytes bytes in code page 932
};

// The keyword holds at most this many bytes once in code page 932.
inline constexpr std::size_t kMaxKeywordBytes = 50;

// The checks both front ends make before a job starts: the first problem
// found, if any.
Expected<void, RequestProblem> CheckRequest(const JobRequest& request);

}  // namespace pelun
