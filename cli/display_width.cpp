#include "cli/display_width.h"

namespace pelun::cli {

int DisplayWidth(const std::string& utf8) {
  int width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Three- and four-byte sequences are mostly CJK, kana and full-width forms;
    // half-width katakana (EF BD A1 .. EF BE 9F) take one column.
    bool halfKana = false;
    if (len == 3 && i + 2 < utf8.size() && b == 0xEF) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      halfKana = (b1 == 0xBD && b2 >= 0xA1) || b1 == 0xBE;
    }
    width += (len >= 3 && !halfKana) ? 2 : 1;
    i += static_cast<std::size_t>(len);
  }
  return width;
}

}  // namespace pelun::cli
