/*
 * Turns the lines of a business detail page into a BusinessRow. ScanDetailLines starts from a row
 * of defaults and dispatches on how each trimmed line begins. A text-right div gives the entry
 * date and an anchor holding the map link marker gives the coordinates. Header cells, with or
 * without attributes, give labelled values that sit at fixed line offsets below their label. A
 * corporation flag, set by the corporation kind and cleared by the founding date, sends shared
 * labels (telephone, home page, person name, job title) to the corporation's or the business's
 * columns. The transport label ends the scan.
 */
#include "engine/detail.h"

#include "engine/detail_labels.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace L = detail_labels;

// Drops bytes up to 0x20 at both ends: spaces, tabs, CR and other controls. A UTF-8 full-width
// space is left in place.
std::string_view TrimView(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return text.substr(b, e - b);
}

// The page's labels and fixed texts (engine/detail_labels.h), in code page 932.
struct Texts {
  std::string entryDate = Cp932Literal(L::kEntryDate);
  std::string entryDatePrefix = Cp932Literal(L::kEntryDatePrefix);
  std::string dateHint = Cp932Literal(L::kDateHint);
  std::string postalMark = Cp932Literal(L::kPostalMark);
  std::string furigana = Cp932Literal(L::kFurigana);
  std::string fullWidthSpace = Cp932Literal(L::kFullWidthSpace);
  std::string ari = Cp932Literal(L::kYes);
  // Header cells with attributes.
  std::string jigyosyoNo = Cp932Literal(L::kJigyosyoNo);
  std::string businessName = Cp932Literal(L::kBusinessName);
  std::string facilityName = Cp932Literal(L::kFacilityName);
  std::string corpKind = Cp932Literal(L::kCorpKind);
  std::string name = Cp932Literal(L::kName);
  std::string corpNumber = Cp932Literal(L::kCorpNumber);
  std::string tel = Cp932Literal(L::kTel);
  std::string fullWidthFax = Cp932Literal(L::kFullWidthFax);
  std::string fax = Cp932Literal(L::kFax);
  std::string homePage = Cp932Literal(L::kHomePage);
  std::string personName = Cp932Literal(L::kPersonName);
  std::string jobTitle = Cp932Literal(L::kJobTitle);
  std::string corpFounded = Cp932Literal(L::kCorpFounded);
  std::string startDate = Cp932Literal(L::kStartDate);
  std::string welfareAid = Cp932Literal(L::kWelfareAid);
  std::string suction = Cp932Literal(L::kSuction);
  std::string businessTransport = Cp932Literal(L::kBusinessTransport);
  std::string facilityTransport = Cp932Literal(L::kFacilityTransport);
  // Header cells without attributes.
  std::string serviceKind = Cp932Literal(L::kServiceKind);
  std::string location = Cp932Literal(L::kLocation);
};

// Built once on first use; page text is also turned into code page 932 before it is compared with
// these labels.
const Texts& Labels() {
  static const Texts texts;
  return texts;
}

// The texts derived from page lines, computed only when a rule asks.
class Page {
 public:
  // Holds only a span, so the lines must outlive the Page. Each accessor recomputes its text on
  // every call.
  explicit Page(std::span<const std::string_view> lines) : lines_(lines) {}
  std::size_t size() const { return lines_.size(); }
  bool Has(std::size_t k) const { return k < lines_.size(); }
  std::string_view Raw(std::size_t k) const { return lines_[k]; }
  // TrimText of the line (raw bytes).
  std::string_view Trimmed(std::size_t k) const { return TrimView(lines_[k]); }
  // The trimmed line in code page 932.
  std::string RawText(std::size_t k) const { return Utf8ToCp932(Trimmed(k)); }
  std::string Stripped(std::size_t k) const { return StripTags(RawText(k)); }
  std::string Cell(std::size_t k) const { return TrimText(Stripped(k)); }
  std::string Normalised(std::size_t k) const { return TrimText(ToHalfWidth(Stripped(k))); }
  // The date hint text is removed before trimming, so only the date itself remains.
  std::string Date(std::size_t k) const { return TrimText(ReplaceAll(Stripped(k), Labels().dateHint, "")); }

 private:
  std::span<const std::string_view> lines_;
};

// FindText takes the needle first and gives a 1-based position, with 0 for none, as the map link
// parsing below also relies on.
bool Contains(std::string_view haystack, std::string_view needle) { return FindText(needle, haystack) > 0; }

// The map link's query "...?q=LAT,LON&..." gives the coordinates.
void ReadMapLink(const Page& page, std::size_t k, BusinessRow& row) { CoordinatesFromMapLink(page.RawText(k), row); }

// The transport lines start five lines below the label and run to the first
// empty cell; the page's last line is never read.
std::string ReadTransport(const Page& page, std::size_t k) {
  std::string collected;
  for (std::size_t n = 0;; ++n) {
    if (k + 5 + n + 1 >= page.size()) break;  // k + 5 + n must be below N - 1
    // Full-width spaces become ASCII spaces before trimming, so a piece made only of them counts
    // as empty and ends the list. Pieces are joined with no separator.
    const std::string piece = TrimText(ReplaceAll(page.Cell(k + 5 + n), Labels().fullWidthSpace, " "));
    if (piece.empty()) break;
    collected += piece;
  }
  return TrimText(collected);
}

// A header cell with attributes; `found` is set when it is one of the
// labels. Returns true when the scan must end.
bool HeaderWithAttributes(const Page& page, std::size_t k, bool& corporation, BusinessRow& row, bool& found) {
  const Texts& t = Labels();
  const std::string label = page.Stripped(k);
  // Each branch checks its farthest offset before reading. A page too short for it leaves those
  // columns as they were, yet still counts as a label found.
  auto needs = [&](std::size_t distance) { return page.Has(k + distance); };

  if (label == t.jigyosyoNo) {
    if (needs(1)) row[kColJigyosyoNo] = page.Cell(k + 1);
  } else if (label == t.businessName || label == t.facilityName) {
    if (needs(6)) {
      row[kColNameKana] = page.Cell(k + 2);
      row[kColName] = page.Cell(k + 6);
    }
  } else if (label == t.corpKind) {
    if (needs(1)) {
      row[kColCorpKind] = page.Cell(k + 1);
      corporation = true;
    }
  } else if (label == t.name) {
    // The corporation name block is read only when the next line holds the furigana text. The
    // postal code (+11) and address (+16) are kept only if the postal mark is present.
    if (needs(16) && Contains(page.RawText(k + 1), t.furigana)) {
      row[kColCorpNameKana] = page.Cell(k + 2);
      row[kColCorpName] = page.Cell(k + 6);
      std::string postal = page.Stripped(k + 11);
      if (Contains(postal, t.postalMark)) {
        row[kColCorpPostalCode] = std::move(postal);
        row[kColCorpAddress] = page.Normalised(k + 16);
      }
    }
  } else if (label == t.corpNumber) {
    if (needs(11)) {
      row[kColCorpNumber] = page.Cell(k + 1);
      row[kColCorpPostalCode] = page.Cell(k + 6);
      row[kColCorpAddress] = page.Normalised(k + 11);
    }
  } else if (label == t.tel) {
    // For example, after the corporation kind label the telephone goes to the corporation's
    // column, and after the founding date label it goes to the business's column.
    if (needs(1)) row[corporation ? kColCorpTel : kColTel] = page.Normalised(k + 1);
  } else if (label == t.fullWidthFax) {
    if (needs(1)) row[kColCorpFax] = page.Normalised(k + 1);
  } else if (label == t.fax) {
    if (needs(1)) row[kColFax] = page.Cell(k + 1);
  } else if (label == t.homePage) {
    if (needs(2)) row[corporation ? kColCorpUrl : kColUrl] = page.Cell(k + 2);
  } else if (label == t.personName) {
    if (needs(1)) row[corporation ? kColCorpRepresentative : kColManager] = page.Cell(k + 1);
  } else if (label == t.jobTitle) {
    if (needs(1)) row[corporation ? kColCorpRepresentativeTitle : kColManagerTitle] = page.Cell(k + 1);
  } else if (label == t.corpFounded) {
    if (needs(1)) {
      row[kColCorpFoundedDate] = page.Date(k + 1);
      corporation = false;
    }
  } else if (label == t.startDate) {
    // A designated or renewal date with no slash falls back to line +7 or +18; needs(18) covers
    // the farthest fallback.
    if (needs(18)) {
      row[kColStartDate] = page.Date(k + 1);
      std::string designated = page.Date(k + 6);
      if (!Contains(designated, "/")) designated = page.Date(k + 7);
      row[kColDesignatedDate] = std::move(designated);
      std::string renewal = page.Date(k + 11);
      if (!Contains(renewal, "/")) renewal = page.Date(k + 18);
      row[kColRenewalDate] = std::move(renewal);
    }
  } else if (label == t.welfareAid) {
    // Both flag columns keep the default from WithDefaults unless the next raw line contains _ari,
    // which sets the yes text.
    if (needs(1) && Contains(page.Trimmed(k + 1), "_ari")) row[kColWelfareAid] = t.ari;
  } else if (label == t.suction) {
    if (needs(1) && Contains(page.Trimmed(k + 1), "_ari")) row[kColSuction] = t.ari;
  } else if (label == t.businessTransport || label == t.facilityTransport) {
    // Returning true breaks the scan, so no line after the transport block is read.
    row[kColTransport] = ReadTransport(page, k);
    found = true;
    return true;
  } else {
    // Not a label: found is left as it was and the scan goes on.
    return false;
  }
  found = true;
  return false;
}

// A header cell without attributes; line k + 2 exists. `found` is set when
// it is one of the labels.
void HeaderWithoutAttributes(const Page& page, std::size_t k, BusinessRow& row, bool& found) {
  const Texts& t = Labels();
  const std::string label = page.Stripped(k);
  if (label == t.serviceKind) {
    found = true;
    row[kColServiceKind] = page.Cell(k + 2);
  } else if (label == t.location) {
    found = true;
    std::string a = page.Cell(k + 2);
    // With the postal mark present, positions 1 to 10 become the postal code and the rest, from
    // position 11, becomes the address.
    if (Contains(a, t.postalMark)) {
      row[kColPostalCode] = SubText(a, 1, 10);
      a = SubText(a, 11, static_cast<std::int64_t>(a.size()));
    }
    row[kColAddress] = TrimText(ToHalfWidth(a));
  }
}

}  // namespace

// For example, "...?q=35.1,139.2&z=15" keeps the text after ?, drops q=, cuts at & and splits at
// the comma, giving latitude 35.1 and longitude 139.2. A missing ?, & or comma leaves both columns
// as they were.
void CoordinatesFromMapLink(std::string s, BusinessRow& row) {
  std::size_t p = FindText("?", s);
  if (p == 0) return;
  s = SubText(s, static_cast<std::int64_t>(p) + 1, static_cast<std::int64_t>(s.size() - p));
  s = ReplaceAll(s, "q=", "");
  p = FindText("&", s);
  if (p == 0) return;
  s = SubText(s, 1, static_cast<std::int64_t>(p) - 1);
  p = FindText(",", s);
  if (p == 0) return;
  row[kColLatitude] = SubText(s, 1, static_cast<std::int64_t>(p) - 1);
  row[kColLongitude] = SubText(s, static_cast<std::int64_t>(p) + 1, static_cast<std::int64_t>(s.size()));
}

// For example, JigyosyoCd=1234567890-001 asks for 1234567890; a value without a hyphen is taken
// whole.
std::string AskedBusinessNumber(std::string_view detailUrl) {
  const std::string_view code = QueryValue(detailUrl, "JigyosyoCd");
  return std::string(code.substr(0, code.find('-')));
}

bool IsAskedBusiness(const BusinessRow& row, std::string_view detailUrl) {
  const std::string asked = AskedBusinessNumber(detailUrl);
  // An empty asked number accepts any row. Otherwise the scanned number, made half-width and
  // trimmed, must match it exactly.
  return asked.empty() || TrimText(ToHalfWidth(row[kColJigyosyoNo])) == asked;
}

BusinessRow ScanDetailPage(const std::vector<std::string>& lines, std::string_view detailUrl) {
  // The views point into lines, which stay alive for the whole scan, and the returned row holds
  // its own strings.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return ScanDetailLines(views, detailUrl).row;
}

DetailScan ScanDetailLines(std::span<const std::string_view> lines, std::string_view detailUrl) {
  const Texts& t = Labels();
  const Page page(lines);
  // Starting from the defaults means a field the page lacks stays empty, or keeps the no text in
  // the two flag columns.
  DetailScan scan{BusinessRow::WithDefaults(detailUrl), false};
  BusinessRow& row = scan.row;
  bool corporation = false;
  for (std::size_t k = 0; k < page.size(); ++k) {
    const std::string_view trimmed = page.Trimmed(k);
    // Both are raw byte prefixes; second matches a line starting "<th " (a header cell with
    // attributes) or "<th>" (one without).
    const std::string_view head = trimmed.substr(0, 3);                              // SubText(T, 1, 3)
    const std::string_view second = trimmed.size() > 1 ? trimmed.substr(1, 3) : "";  // SubText(T, 2, 3)
    if (head == "<di") {
      if (Contains(page.Raw(k), "text-right")) {
        const std::string stripped = page.Stripped(k);
        if (Contains(stripped, t.entryDate)) row[kColEntryDate] = TrimText(ReplaceAll(stripped, t.entryDatePrefix, ""));
      }
    } else if (head == "<a ") {
      if (Contains(page.Raw(k), kMapLinkMarker)) ReadMapLink(page, k, row);
    } else if (second == "th ") {
      if (HeaderWithAttributes(page, k, corporation, row, scan.anyLabel)) break;
    } else if (second == "th>") {
      if (page.Has(k + 2)) HeaderWithoutAttributes(page, k, row, scan.anyLabel);
    }
  }
  return scan;
}

}  // namespace pelun
