#include "engine/detail_structure.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/detail_document.h"
#include "engine/detail_labels.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The labels (engine/detail_labels.h), in UTF-8 as the parser gives them.
using namespace detail_labels;

// A cell's text as the line scan's cell text of its value line: a <br>
// inside a line becomes nothing, the text on either side kept as it stands
// (as the line scan strips the tag); each line converted and trimmed, the
// lines joined.
std::string CellText(const Cell& cell) {
  std::string out, line;
  for (std::size_t i = 0; i < cell.pieces.size(); ++i) {
    if (i > 0 && !cell.afterBreak[i]) {
      out += TrimText(Utf8ToCp932(line));
      line.clear();
    }
    line += cell.pieces[i];
  }
  out += TrimText(Utf8ToCp932(line));
  return TrimText(out);
}

// The text of an item's cells, one after the other.
std::string ItemText(const Item& item) {
  std::string out;
  for (const Cell& c : item.cells) out += CellText(c);
  return TrimText(out);
}

std::string Normalised(const std::string& cellText) { return TrimText(ToHalfWidth(cellText)); }

std::string DateText(const std::string& cellText) {
  static const std::string hint = Cp932Literal(kDateHint);
  return TrimText(ReplaceAll(cellText, hint, ""));
}

bool Has(const std::vector<std::string>& groups, std::string_view label) {
  return std::find(groups.begin(), groups.end(), label) != groups.end();
}

// Whose field a contact, a name or a title is: the spanning label decides
// (法人等の… for the corporation, 事業所の…/施設の… for the business), else
// the place in the page, as in the line scan.
bool ForCorporation(const Item& item, bool corporation) {
  for (auto g = item.groups.rbegin(); g != item.groups.rend(); ++g) {
    if (g->starts_with("法人等")) return true;
    if (g->starts_with("事業所") || g->starts_with("施設")) return false;
  }
  return corporation;
}

// The map link's query "...?q=LAT,LON&..." gives the coordinates, cut as
// the line scan cuts its line.
void ReadMapLink(std::string link, BusinessRow& row) {
  // An attribute may run over lines; the line scan sees one line.
  std::erase_if(link, [](char c) { return c == '\r' || c == '\n'; });
  CoordinatesFromMapLink(Utf8ToCp932(link), row);
}

// The cells of a date group (指定の年月日 …) in order: the first holds the
// date, or when it holds no "/" the next one does.
std::string GroupDate(const std::vector<std::string>& dates) {
  if (dates.empty()) return "";
  if (Contains(dates[0], "/") || dates.size() < 2) return dates[0];
  return dates[1];
}

// The transport's lines (the site breaks them after each <br>), each
// trimmed as the line scan trims a line, joined.
std::string TransportText(const Item& item) {
  static const std::string fullWidthSpace = Cp932Literal(kFullWidthSpace);
  std::string collected;
  for (const Cell& c : item.cells)
    for (const auto& p : c.pieces) collected += TrimText(ReplaceAll(TrimText(Utf8ToCp932(p)), fullWidthSpace, " "));
  return TrimText(collected);
}

}  // namespace

DetailScan ReadDetailStructure(std::string_view page, std::string_view detailUrl) {
  DetailScan scan{BusinessRow::WithDefaults(detailUrl), false};
  const std::optional<DetailDocument> document = ReadDetailDocument(page);
  if (!document) return scan;

  BusinessRow& row = scan.row;
  const std::string entryDate = Cp932Literal(kEntryDate), entryDatePrefix = Cp932Literal(kEntryDatePrefix),
                    postalMark = Cp932Literal(kPostalMark);
  bool corporation = false;
  std::vector<std::string> designated, renewal;
  auto found = [&] { scan.anyLabel = true; };
  for (const Event& event : document->events) {
    if (event.kind == Event::kEntryDate) {
      const std::string cp = Utf8ToCp932(event.text);
      if (FindText(entryDate, cp) > 0) row[kColEntryDate] = TrimText(ReplaceAll(cp, entryDatePrefix, ""));
      continue;
    }
    if (event.kind == Event::kMapLink) {
      ReadMapLink(event.text, row);
      continue;
    }
    const Item& item = document->items[event.item];
    const std::string& label = item.label;
    const std::string_view inner = item.groups.empty() ? std::string_view() : item.groups.back();
    if (Has(item.groups, kDesignated) || label == kDesignated || Has(item.groups, kRenewal) || label == kRenewal) {
      auto& dates = Has(item.groups, kDesignated) || label == kDesignated ? designated : renewal;
      for (const Cell& c : item.cells) dates.push_back(DateText(CellText(c)));
      found();
      continue;
    }
    if (label == kJigyosyoNo) {
      row[kColJigyosyoNo] = ItemText(item);
    } else if (item.continuation && (label == kBusinessName || label == kFacilityName)) {
      row[kColName] = ItemText(item);
    } else if (!item.continuation && (inner == kBusinessName || inner == kFacilityName) && Contains(label, kFurigana)) {
      row[kColNameKana] = ItemText(item);
    } else if (label == kServiceKind) {
      row[kColServiceKind] = ItemText(item);
    } else if (label == kLocation) {
      std::string a = ItemText(item);
      if (FindText(postalMark, a) > 0) {
        row[kColPostalCode] = SubText(a, 1, 10);
        a = SubText(a, 11, static_cast<std::int64_t>(a.size()));
      }
      row[kColAddress] = TrimText(ToHalfWidth(a));
    } else if (label == kCorpKind) {
      row[kColCorpKind] = ItemText(item);
      corporation = true;
    } else if (item.continuation && label == kName) {
      row[kColCorpName] = ItemText(item);
    } else if (!item.continuation && inner == kName && Contains(label, kFurigana)) {
      row[kColCorpNameKana] = ItemText(item);
    } else if (label == kCorpNumber) {
      row[kColCorpNumber] = ItemText(item);
    } else if (label == kCorpOffice) {
      if (item.continuation)
        row[kColCorpAddress] = Normalised(ItemText(item));
      else
        row[kColCorpPostalCode] = ItemText(item);
    } else if (label == kTel) {
      row[ForCorporation(item, corporation) ? kColCorpTel : kColTel] = Normalised(ItemText(item));
    } else if (label == kFullWidthFax) {
      row[kColCorpFax] = Normalised(ItemText(item));
    } else if (label == kFax) {
      row[kColFax] = ItemText(item);
    } else if (label == kHomePage) {
      row[ForCorporation(item, corporation) ? kColCorpUrl : kColUrl] = ItemText(item);
    } else if (label == kPersonName) {
      row[ForCorporation(item, corporation) ? kColCorpRepresentative : kColManager] = ItemText(item);
    } else if (label == kJobTitle) {
      row[ForCorporation(item, corporation) ? kColCorpRepresentativeTitle : kColManagerTitle] = ItemText(item);
    } else if (label == kCorpFounded) {
      row[kColCorpFoundedDate] = DateText(ItemText(item));
      corporation = false;
    } else if (label == kStartDate) {
      row[kColStartDate] = DateText(ItemText(item));
    } else if (label == kWelfareAid || label == kSuction) {
      if (std::any_of(item.cells.begin(), item.cells.end(), [](const Cell& c) { return c.ari; }))
        row[label == kWelfareAid ? kColWelfareAid : kColSuction] = Cp932Literal(kYes);
    } else if (label == kBusinessTransport || label == kFacilityTransport) {
      const Item* source = &item;
      // The value may sit in the next row, in a cell without a label.
      if (item.cells.empty() && event.item + 1 < document->items.size() &&
          document->items[event.item + 1].continuation && document->items[event.item + 1].label.empty())
        source = &document->items[event.item + 1];
      row[kColTransport] = TransportText(*source);
      found();
      break;  // nothing after the transport label is read
    } else {
      continue;
    }
    found();
  }
  if (!designated.empty()) row[kColDesignatedDate] = GroupDate(designated);
  if (!renewal.empty()) row[kColRenewalDate] = GroupDate(renewal);
  return scan;
}

}  // namespace pelun
