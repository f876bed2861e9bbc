// What the lists know a business by, and its place in a list.
#pragma once

#include <string>
#include <string_view>

namespace pelun {

// A business's key in every list: its business number and service code, as
// the detail page URL carries them ("JigyosyoCd=1310100001-00" and
// "ServiceCd=110"). Not the whole URL: it also holds the business's place in
// the listing, which moves when the site gains or loses a business. A URL
// without both is its own key.
std::string BusinessKey(std::string_view detailUrl);

// A row's place in a list the program writes: its prefecture (the code in
// the detail URL's path), then its BusinessKey.
struct RowOrder {
  std::string prefecture;  // "13"; "" when the URL has none
  std::string key;         // "1310100001-00 110"
  bool operator<(const RowOrder& o) const {
    return prefecture != o.prefecture ? prefecture < o.prefecture : key < o.key;
  }
};
RowOrder RowOrderOf(std::string_view detailUrl);

// The prefecture code in a detail URL's path ("…/13/index.php?…" → "13"),
// "" when there is none.
std::string PrefectureOfUrl(std::string_view detailUrl);

}  // namespace pelun
