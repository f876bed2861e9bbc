/*
 * Maps prefecture numbers, codes and names to one another by their places in kPrefectures.
 */
#include "site/catalog.h"

#include <cstdio>

namespace pelun {

std::string PrefectureCode(int number) {
  char buffer[16];
  // Zero-pads to at least two digits: 5 gives "05". There is no range check, so 123 gives "123".
  std::snprintf(buffer, sizeof buffer, "%2.2d", number);
  return buffer;
}

std::optional<int> PrefectureNumber(std::string_view code) {
  for (std::size_t i = 0; i < kPrefectures.size(); ++i)
    if (kPrefectures[i].code == code) return static_cast<int>(i + 1);
  return std::nullopt;
}

std::string_view PrefectureName(std::string_view code) {
  const CatalogEntry* e = FindByCode(kPrefectures, code);
  return e ? e->name : std::string_view();
}

}  // namespace pelun
