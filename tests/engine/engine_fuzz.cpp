// libFuzzer target for the engine's page parsers: the input is read as a
// downloaded page (the detail page by lines and as a document). No parser
// may crash; rows keep their invariants (no line
// break in any field, the detail URL in its column, the defaults' yes/no
// values); the fast code page 932 conversion equals the converter. Build
// with -DPELUN_FUZZ=ON and clang, then run
//   BUILD/fuzz/pelun_engine_fuzz -max_total_time=60
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/detail.h"
#include "engine/detail_read.h"
#include "engine/detail_structure.h"
#include "engine/latest.h"
#include "engine/listing.h"
#include "tests/support/cp932_reference.h"
#include "transport/page.h"
#include "base/text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelun;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  PageText page;
  page.Assign(std::string(content));
  const auto& views = page.lines();
  const auto lines = SplitPageLines(content);
  Check(std::vector<std::string>(views.begin(), views.end()) == lines);

  const auto row = ScanDetailLines(views, "URL").row;
  Check(row[kColDetailUrl] == "URL");
  Check(row[kColUpdateType].empty());
  const std::string ari = Cp932Literal("あり"), nashi = Cp932Literal("なし");
  Check(row[kColWelfareAid] == ari || row[kColWelfareAid] == nashi);
  Check(row[kColSuction] == ari || row[kColSuction] == nashi);
  for (const auto& field : row.fields) Check(!HasLineBreak(field));

  // The same invariants for the document reader, and the choice between the
  // two: a row that is used names the business asked for.
  const auto url = "https://h/13/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=1310100001-00";
  const DetailScan byStructure = ReadDetailStructure(page.content(), url);
  Check(byStructure.row[kColDetailUrl] == url);
  Check(byStructure.row[kColUpdateType].empty());
  Check(byStructure.row[kColWelfareAid] == ari || byStructure.row[kColWelfareAid] == nashi);
  Check(byStructure.row[kColSuction] == ari || byStructure.row[kColSuction] == nashi);
  for (const auto& field : byStructure.row.fields) Check(!HasLineBreak(field));
  const DetailRead read = ReadDetailPage(views, page.content(), url);
  if (read.understood) Check(TrimText(ToHalfWidth(read.row[kColJigyosyoNo])) == "1310100001");

  for (const auto& entry : CollectLatestEntries(lines))
    Check(!HasLineBreak(entry.link) && !HasLineBreak(entry.updateType));

  if (!lines.empty()) {
    const auto items = SplitListingLine(lines.front());
    FindListingTotal(items);
    std::string code;
    for (const auto& pair : ListingPairs(items, code)) Check(!HasLineBreak(pair.serviceCode));
  }
  // The listing read as JSON (nested, cut off, very large or deep JSON,
  // numbers beyond 64 bits), and as a job reads it: every code fits one line
  // of a URL, a total is a whole number or -1.
  std::string carried;
  for (const bool firstPage : {true, false}) {
    const ListingRead read = ReadListing(views, carried);
    read.Understood(firstPage);
    Check(read.total >= -1 || !read.json);
    Check(read.hasTotal || read.total == 0);
    int position = 0;
    for (const ListingBusiness& b : read.businesses) {
      Check(!HasLineBreak(b.businessCode) && !HasLineBreak(b.serviceCode) && !HasLineBreak(b.versionCode));
      Check(!HasLineBreak(ListedDetailPath("13", b, ++position)));
    }
  }
  // The whole input as one listing line, whatever its line breaks.
  if (const auto json = ReadJsonListing(content))
    for (const ListingBusiness& b : json->businesses) Check(!HasLineBreak(b.businessCode));
  for (const auto& line : lines) Check(Utf8ToCp932(line) == test::IconvUtf8ToCp932(line));
  return 0;
}
