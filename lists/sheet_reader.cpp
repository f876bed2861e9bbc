/*
 * Reads one sheet of an .xlsx workbook, a zip of XML parts, with libxml2's streaming reader.
 * FindSheet looks the sheet's name up in xl/workbook.xml, follows its relationship id to the
 * member's path, and loads the shared strings. ReadSheetRows walks the sheet's XML node by node,
 * gathers each row's cells for a callback, and reports hyperlink elements separately.
 * ReadWorkbookSheet runs these over the member held in memory and attaches link targets from the
 * sheet's relationships.
 */
#include "lists/sheet_reader.h"

#include <libxml/xmlreader.h>

#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// A number written in decimal (or hex) digits and nothing else.
template <class N>
std::optional<N> Digits(std::string_view text, int base = 10) {
  N value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Empty text, trailing bytes or a value too large for N all give nullopt, so "12" reads 12 but
  // "12a" reads nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Replaces Excel's _xHHHH_ escapes of a text (the XML's own entities are
// libxml2's).
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is exactly _x, four hex digits and _, seven bytes, so i + 6 must fall inside the
    // text. _x0041_ becomes A, while _xZZZZ_ or a short tail is copied as it stands.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      if (const auto cp = Digits<std::uint32_t>(s.substr(i + 2, 4), 16)) {
        out += EncodeUtf8(static_cast<char32_t>(*cp));
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// "AG12" -> column 32 (0-based), row 11; false when it is not a cell name.
bool CellPlace(std::string_view ref, std::size_t& col, std::size_t& row) {
  std::size_t i = 0, c = 0;
  // Letters are read in base 26 with A as 1, so AG is 1*26+7 = 33, column 32. The loop stops once
  // the count passes 16384, so a long run of letters cannot overflow.
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && c <= 16384)
    c = c * 26 + static_cast<std::size_t>(ref[i++] - 'A' + 1);
  const auto r = Digits<std::size_t>(ref.substr(i));
  // Fails with no letters, no digits, trailing text, row 0, a column above 16384 or a row above
  // 1048576. A lowercase letter ends the letter run and then fails the digit check.
  if (i == 0 || !r || *r == 0 || c > 16384 || *r > 1048576) return false;
  col = c - 1;
  row = *r - 1;
  return true;
}

// libxml2's streaming reader over pulled bytes.
class XmlReader {
 public:
  explicit XmlReader(const PullBytes& pull) : pull_(pull) {
    // The reader pulls bytes through Read as it parses. Network access is off and errors are not
    // printed; a failure shows as Next returning -1, as does a reader that could not be created.
    reader_ = xmlReaderForIO(&XmlReader::Read, nullptr, this, nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  }
  ~XmlReader() {
    if (reader_) xmlFreeTextReader(reader_);
  }
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The next node: 1, 0 at the end, -1 on an error.
  int Next() { return reader_ ? xmlTextReaderRead(reader_) : -1; }
  int Type() const { return xmlTextReaderNodeType(reader_); }
  bool Start(std::string_view name) const { return Type() == XML_READER_TYPE_ELEMENT && Name() == name; }
  bool End(std::string_view name) const { return Type() == XML_READER_TYPE_END_ELEMENT && Name() == name; }
  bool Empty() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
  bool Text() const {
    const int t = Type();
    return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_WHITESPACE ||
           t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
  }
  std::string_view Name() const {
    const xmlChar* n = xmlTextReaderConstLocalName(reader_);
    return n ? reinterpret_cast<const char*>(n) : "";
  }
  std::string_view Value() const {
    const xmlChar* v = xmlTextReaderConstValue(reader_);
    return v ? reinterpret_cast<const char*>(v) : "";
  }
  // Each attribute of the element (qualified name, value), without copying.
  template <class OnAttribute>
  void EachAttribute(OnAttribute&& onAttribute) const {
    if (xmlTextReaderMoveToFirstAttribute(reader_) != 1) return;
    do {
      const xmlChar* n = xmlTextReaderConstName(reader_);
      const xmlChar* v = xmlTextReaderConstValue(reader_);
      onAttribute(std::string_view(n ? reinterpret_cast<const char*>(n) : ""),
                  std::string_view(v ? reinterpret_cast<const char*>(v) : ""));
    } while (xmlTextReaderMoveToNextAttribute(reader_) == 1);
    // Moves back to the element so that later Name, Empty and Attribute calls see it rather than
    // its last attribute.
    xmlTextReaderMoveToElement(reader_);
  }
  // An attribute by its qualified name ("r", "r:id"), "" when absent.
  std::string Attribute(const char* name) const {
    xmlChar* v = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
  }

 private:
  static int Read(void* self, char* buffer, int size) { return static_cast<XmlReader*>(self)->pull_(buffer, size); }
  // This is a reference, so the PullBytes must outlive the reader; EachElement declares pull
  // before reader for that reason.
  const PullBytes& pull_;
  xmlTextReaderPtr reader_ = nullptr;
};

// Pulls a whole text from memory.
PullBytes FromMemory(const std::string& bytes) {
  // Holds bytes by reference, so the string must outlive the returned function. at advances by
  // each piece, and a call after the end returns 0, which libxml2 takes as end of input.
  return [&bytes, at = std::size_t{0}](char* buffer, int size) mutable {
    const std::size_t n = std::min(bytes.size() - at, static_cast<std::size_t>(size));
    std::copy_n(bytes.data() + at, n, buffer);
    at += n;
    return static_cast<int>(n);
  };
}

ListError Damaged(const fs::path& file) { return {ListProblem::Damaged, file, 0, {}}; }

// Every element `element` of an XML text: `onElement` is called on it.
template <class OnElement>
bool EachElement(const std::string& xml, std::string_view element, OnElement&& onElement) {
  const PullBytes pull = FromMemory(xml);
  XmlReader reader(pull);
  int step = 0;
  while ((step = reader.Next()) == 1)
    if (reader.Start(element)) onElement(reader);
  // True only when the text was read to its end; a parse error stops the walk with false.
  return step == 0;
}

// The relationships of a part: id -> target.
std::map<std::string, std::string> Relationships(const std::string& rels) {
  std::map<std::string, std::string> out;
  EachElement(rels, "Relationship", [&](XmlReader& r) { out[r.Attribute("Id")] = r.Attribute("Target"); });
  return out;
}

std::vector<std::string> SharedStrings(ZipReader& zip) {
  std::vector<std::string> shared;
  const auto strings = zip.Read("xl/sharedStrings.xml");
  // Any failure to read the member, a damaged one included, reads as no shared strings, and an s
  // cell then gets an empty value.
  if (!strings) return shared;
  const PullBytes pull = FromMemory(*strings);
  XmlReader reader(pull);
  // Each si starts a new string, and the text of every t outside rPh, as in rich-text runs, is
  // appended to it.
  int phonetic = 0;  // inside <rPh>: a reading, not the text
  bool inText = false;
  while (reader.Next() == 1) {
    if (reader.Start("si"))
      shared.emplace_back();
    else if (reader.Start("rPh") && !reader.Empty())
      ++phonetic;
    else if (reader.End("rPh"))
      --phonetic;
    else if (reader.Start("t"))
      inText = !reader.Empty();
    else if (reader.End("t"))
      inText = false;
    else if (inText && phonetic == 0 && reader.Text() && !shared.empty())
      shared.back() += Unescape(reader.Value());
  }
  return shared;
}

// A HYPERLINK formula's first argument: its link.
std::string HyperlinkTarget(const std::string& formula) {
  if (formula.rfind("HYPERLINK(\"", 0) != 0) return {};
  std::string target;
  // Starts after the 11 bytes of HYPERLINK(" . In HYPERLINK("a""b","x") the doubled quote yields
  // one quote and the next lone quote ends the link, giving a"b. A formula of any other form gives
  // an empty link.
  for (std::size_t i = 11; i < formula.size(); ++i) {
    if (formula[i] != '"')
      target += formula[i];
    else if (i + 1 < formula.size() && formula[i + 1] == '"')
      target += formula[++i];
    else
      break;
  }
  return target;
}

}  // namespace

Expected<SheetPlace, ListError> FindSheet(ZipReader& zip, const std::string& sheetName) {
  const auto book = zip.Read("xl/workbook.xml");
  // Only a damaged zip is passed on as itself; a member that is merely absent falls through to
  // NoListSheet.
  if (!book && book.error().problem == ListProblem::Damaged) return Unexpected(book.error());
  const auto bookRels = zip.Read("xl/_rels/workbook.xml.rels");
  if (!bookRels && bookRels.error().problem == ListProblem::Damaged) return Unexpected(bookRels.error());
  const ListError noSheet{ListProblem::NoListSheet, {}, 0, {}};
  if (!book || !bookRels) return Unexpected(noSheet);
  std::string relId;
  EachElement(*book, "sheet", [&](XmlReader& r) {
    // The first sheet element with that name wins, and its r:id is looked up in the workbook's
    // relationships.
    if (relId.empty() && r.Attribute("name") == sheetName) relId = r.Attribute("r:id");
  });
  if (relId.empty()) return Unexpected(noSheet);
  std::string target = Relationships(*bookRels)[relId];
  if (target.empty()) return Unexpected(noSheet);
  // A target starting with / counts from the zip's root; any other target is relative to xl/, so
  // worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml.
  if (target[0] == '/')
    target.erase(0, 1);
  else
    target = "xl/" + target;
  return SheetPlace{target, SharedStrings(zip)};
}

Expected<void, ListError> ReadSheetRows(const fs::path& file, const PullBytes& pull,
                                        const std::vector<std::string>& shared, const OnSheetRow& onRow,
                                        const OnSheetLink& onLink) {
  XmlReader reader(pull);
  std::vector<SheetCell> cells;
  std::size_t nextRow = 0, row = 0, col = 0;
  bool inRow = false, inCell = false;
  std::string ref, type, text, value, formula;
  enum class Into { None, Value, Formula, Text } into = Into::None;
  int phonetic = 0;
  int step = 0;
  while ((step = reader.Next()) == 1) {
    // Text joins whichever part of the cell is open, so a value split over several text nodes is
    // concatenated, and phonetic readings inside an inline string are left out.
    if (reader.Text()) {
      if (into == Into::Value)
        value += reader.Value();
      else if (into == Into::Formula)
        formula += reader.Value();
      else if (into == Into::Text && phonetic == 0)
        text += reader.Value();
      continue;
    }
    if (reader.Type() == XML_READER_TYPE_END_ELEMENT) {
      const std::string_view name = reader.Name();
      if (name == "v" || name == "f" || name == "t")
        into = Into::None;
      else if (name == "rPh")
        --phonetic;
      else if (name == "c" && inCell) {
        inCell = false;
        // Values are decoded only when the cell closes, once its type and all its text are known.
        // Cells are indexed by column, so a gap leaves empty cells in between.
        if (cells.size() <= col) cells.resize(col + 1);
        SheetCell& cell = cells[col];
        // Every formula is tried as a HYPERLINK after Excel escapes are replaced; any other
        // formula gives an empty link.
        cell.link = HyperlinkTarget(Unescape(formula));
        if (type == "inlineStr") {
          cell.value = Unescape(text);
        } else if (type == "s") {
          const auto index = Digits<std::size_t>(value);
          // An s value is an index into the shared strings. A non-number or an index past the end
          // gives an empty value.
          cell.value = index && *index < shared.size() ? shared[*index] : std::string();
        } else if (type == "str") {
          cell.value = Unescape(value);
        } else {
          // A missing type or n marks a number and any other type marks Other; the raw value text
          // is kept either way.
          cell.kind = type.empty() || type == "n" ? SheetCell::Kind::Number : SheetCell::Kind::Other;
          cell.value = Unescape(value);
        }
      } else if (name == "row" && inRow) {
        inRow = false;
        nextRow = row + 1;
        // A callback returning false ends the walk at once, with success, before the rest of the
        // sheet is parsed.
        if (!onRow(row, cells)) return {};
      }
      continue;
    }
    if (reader.Type() != XML_READER_TYPE_ELEMENT) continue;
    const std::string_view name = reader.Name();
    if (name == "row" && !inRow) {
      if (reader.Empty()) continue;  // a row without cells
      const auto r = Digits<std::size_t>(reader.Attribute("r"));
      // An absent r, or one outside 1 to 1048576, falls back to nextRow, the row after the last
      // one closed. r="5" gives index 4.
      row = r && *r > 0 && *r <= 1048576 ? *r - 1 : nextRow;
      cells.clear();
      inRow = true;
    } else if (name == "c" && inRow && !inCell) {
      ref.clear();
      type.clear();
      reader.EachAttribute([&](std::string_view attribute, std::string_view v) {
        if (attribute == "r")
          ref.assign(v);
        else if (attribute == "t")
          type.assign(v);
      });
      std::size_t cellRow = 0;
      // A cell without r takes the column after those seen so far. A cell whose r is not a cell
      // name is skipped with its content, and the row in r is ignored in favour of the enclosing
      // row.
      if (ref.empty())
        col = cells.size();
      else if (!CellPlace(ref, col, cellRow))
        continue;
      text.clear();
      value.clear();
      formula.clear();
      phonetic = 0;
      if (cells.size() <= col) cells.resize(col + 1);
      // A self-closing cell leaves inCell false, since no end event follows, and it stays the
      // empty cell made by the resize above.
      inCell = !reader.Empty();
    } else if (inCell && (name == "v" || name == "f" || name == "t")) {
      if (!reader.Empty()) into = name == "v" ? Into::Value : name == "f" ? Into::Formula : Into::Text;
    } else if (inCell && name == "rPh" && !reader.Empty()) {
      ++phonetic;
    } else if (name == "hyperlink" && onLink) {
      std::size_t linkCol = 0, linkRow = 0;
      if (CellPlace(reader.Attribute("ref"), linkCol, linkRow)) onLink(linkRow, linkCol, reader.Attribute("r:id"));
    }
  }
  if (step != 0) return Unexpected(Damaged(file));
  return {};
}

Expected<SheetContent, ListError> ReadWorkbookSheet(const fs::path& workbook, const std::string& sheetName) {
  auto zip = ZipReader::Open(workbook);
  if (!zip) {
    // Only a damaged zip keeps its own error; any other failure to open reads as a file without
    // the list sheet.
    if (zip.error().problem == ListProblem::Damaged) return Unexpected(zip.error());
    return Unexpected(ListError{ListProblem::NoListSheet, workbook, 0, {}});
  }
  auto place = FindSheet(*zip, sheetName);
  if (!place) {
    ListError error = place.error();
    error.file = workbook;
    return Unexpected(error);
  }
  auto xml = zip->Read(place->member);
  if (!xml) {
    if (xml.error().problem == ListProblem::Damaged) return Unexpected(xml.error());
    return Unexpected(ListError{ListProblem::NoListSheet, workbook, 0, {}});
  }
  SheetContent content;
  std::vector<std::pair<std::size_t, std::size_t>> linkPlaces;
  std::vector<std::string> linkIds;
  const auto read = ReadSheetRows(
      workbook, FromMemory(*xml), place->shared,
      [&](std::size_t row, std::vector<SheetCell>& cells) {
        // Rows are indexed by their number, so skipped rows stay empty vectors. Moving cells out
        // is fine because ReadSheetRows clears them when the next row starts.
        if (content.rows.size() <= row) content.rows.resize(row + 1);
        content.rows[row] = std::move(cells);
        return true;
      },
      [&](std::size_t row, std::size_t col, const std::string& id) {
        linkPlaces.emplace_back(row, col);
        linkIds.push_back(id);
      });
  if (!read) return Unexpected(read.error());
  // Links: <hyperlink ref="AG2" r:id="rId1"/>, their targets in the sheet's relationships.
  const std::string& target = place->member;
  const std::size_t slash = target.rfind('/');
  // xl/worksheets/sheet1.xml gives xl/worksheets/_rels/sheet1.xml.rels. Without a slash, npos + 1
  // is 0 and the name is _rels/ followed by the member's name and .rels.
  const std::string relsName = target.substr(0, slash + 1) + "_rels/" + target.substr(slash + 1) + ".rels";
  const auto sheetRels = zip->Read(relsName);
  const auto links = sheetRels ? Relationships(*sheetRels) : std::map<std::string, std::string>{};
  for (std::size_t i = 0; i < linkIds.size(); ++i) {
    const auto it = links.find(linkIds[i]);
    if (it == links.end()) continue;
    const auto [row, col] = linkPlaces[i];
    // A link may point past the cells read, so the row and column grow to hold it; an unknown r:id
    // is skipped.
    if (content.rows.size() <= row) content.rows.resize(row + 1);
    if (content.rows[row].size() <= col) content.rows[row].resize(col + 1);
    content.rows[row][col].link = it->second;
  }
  // Moved only now, because the pull over *xml read from this string until ReadSheetRows returned.
  content.xml = std::move(*xml);
  return content;
}

}  // namespace pelun
