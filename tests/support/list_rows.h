// Row lines of small lists made in the tests (lists, sync's merge, diff).
#pragma once

#include <string>

#include "lists/row.h"
#include "base/text.h"

namespace pelun::test {

// A detail page's URL; `listing` adds the listing's own parameter.
inline std::string Url(const std::string& pref, const std::string& number, const std::string& service,
                       bool listing = true) {
  return "https://www.kaigokensaku.mhlw.go.jp/" + pref +
         "/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=" + number + "-00&ServiceCd=" + service +
         (listing ? "&Type=search" : "");
}

// One row line (without CR LF) of a business; `updateType` makes it a row of
// the updated-only mode (with the latest list's URL).
inline std::string Line(const std::string& number, const std::string& service, const std::string& name,
                        const char* updateType = nullptr, const std::string& tel = "03-0000-0000") {
  BusinessRow row;
  row[kColJigyosyoNo] = number;
  row[kColName] = Cp932Literal(name);
  row[kColServiceKind] = service;
  row[kColTel] = tel;
  row[kColDetailUrl] = Url(number.substr(0, 2), number, service, updateType == nullptr);
  if (updateType) row[kColUpdateType] = Cp932Literal(updateType);
  std::string line = CsvRowLine(row, updateType != nullptr);
  return line.substr(0, line.size() - 2);
}

}  // namespace pelun::test
