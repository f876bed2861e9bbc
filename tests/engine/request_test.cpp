// The checks both front ends make before a job starts.
#include "engine/request.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelun {
namespace {

// A success holds no error; otherwise error() names the first problem found. Updated-only with
// cities wins over no area, and no area wins over a keyword longer than 50 bytes.
TEST(CheckRequest, TheWindowsChecksInTheirOrder) {
  JobRequest prefs;
  prefs.prefectures = {"13"};
  JobRequest cities;
  cities.cityPrefecture = "13";
  cities.cities = {{"13101", "x"}};

  const struct {
    const char* what;
    JobRequest request;
    // A city list with nothing checked counts as no area at all.
    std::optional<RequestProblem> problem;  // nothing: the request may start
  } cases[] = {
      {"prefectures", prefs, std::nullopt},
      {"cities", cities, std::nullopt},
      {"no area", JobRequest{}, RequestProblem::NoArea},
      {"a prefecture's list with nothing checked",
       [&] {
         auto r = cities;
         r.cities.clear();
         return r;
       }(),
       RequestProblem::NoArea},
      {"updated-only by prefecture",
       [&] {
         auto r = prefs;
         r.updatedOnly = true;
         return r;
       }(),
       std::nullopt},
      {"updated-only with cities",
       [&] {
         auto r = cities;
         r.updatedOnly = true;
         return r;
       }(),
       RequestProblem::UpdatedOnlyWithCities},
      // Updated-only with a city list comes first, even with nothing checked.
      {"updated-only with an empty city list",
       [&] {
         auto r = cities;
         r.cities.clear();
         r.updatedOnly = true;
         return r;
       }(),
       RequestProblem::UpdatedOnlyWithCities},
      {"keyword of 50 bytes",
       [&] {
         auto r = prefs;
         r.keyword = std::string(50, 'a');
         return r;
       }(),
       std::nullopt},
      {"keyword of 51 bytes",
       [&] {
         auto r = prefs;
         r.keyword = std::string(51, 'a');
         return r;
       }(),
       RequestProblem::KeywordTooLong},
      {"no area before a long keyword",
       [&] {
         JobRequest r;
         r.keyword = std::string(51, 'a');
         return r;
       }(),
       RequestProblem::NoArea},
  };
  for (const auto& tc : cases) {
    const auto checked = CheckRequest(tc.request);
    // Turning success into nullopt and failure into its problem lets both be compared against one
    // optional.
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), tc.problem) << tc.what;
  }
}

// Two requests compare equal when everything but the output path matches, and a change to the
// corporation types alone makes them differ.
TEST(JobRequest, SameConditionsIgnoresTheOutputFile) {
  JobRequest a;
  a.prefectures = {"01", "13"};
  a.output = "a.csv";
  JobRequest b = a;
  b.output = "b.csv";
  EXPECT_TRUE(a.SameConditions(b));
  b.corporationTypes = {"99"};
  EXPECT_FALSE(a.SameConditions(b));
}

}  // namespace
}  // namespace pelun
