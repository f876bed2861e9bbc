// libFuzzer target for the city list parser: the input is split into page
// lines; the parser must not crash, and its rows must keep the table's
// invariants. Build with -DPELUN_FUZZ=ON and clang, then run
//   BUILD/fuzz/pelun_city_page_fuzz -max_total_time=60
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "areas/city_page.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto lines = pelun::SplitPageLines(content);
  const auto rows = pelun::ParseCityPage(lines, 13);
  int sort = 0;
  for (const auto& row : rows) {
    // The code may hold an apostrophe (see the parser tests); the name never.
    if (row.areaId != 13 || row.sort != ++sort || row.cityId.empty() || row.cityName.find('\'') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
