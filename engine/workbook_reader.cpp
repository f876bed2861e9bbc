/*
 * Reads back, straight from the .xlsx zip and without an XML parser, the workbooks the writer
 * produces. FindZipEntry locates a member through the zip's end record and central directory;
 * ReadZipMember unpacks it whole, and StreamZipMember unpacks it in pieces of about 1 MiB.
 * SheetMember follows xl/workbook.xml and its relationships to a named sheet's member,
 * SharedStrings loads the shared string table, and ReadCells turns <c> elements into SheetCell
 * values and links. ReadWorkbookSheet loads a whole sheet. ReadWorkbookList and StreamWorkbookList
 * check row 1 against the CSV header and give rows back as code page 932 fields; the streaming one
 * does it row by row, so memory stays flat however long the sheet is.
 */
#include "engine/workbook_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string_view>

#include "engine/csv.h"
#include "engine/workbook.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// Reads `bytes` bytes at `at` as an unsigned little-endian number, as zip headers store them: the
// bytes 0x34 0x12 give 0x1234. Nothing is checked here; each caller keeps at + bytes within `b`.
std::uint32_t LittleEndian(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Reads exactly `size` bytes at `offset`; clear() comes first so that an end-of-file or failure
// state left by an earlier read does not block the seek. False when fewer bytes are there.
bool ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return in.gcount() == static_cast<std::streamsize>(size);
}

// Unpacks a whole deflated member in one call into a buffer of exactly `size` bytes. Negative
// window bits select raw deflate, because zip members carry no zlib header. The result counts only
// when the stream ends and exactly `size` bytes came out, so data shorter or longer than the
// directory says is refused.
std::optional<std::string> Inflate(const std::string& data, std::size_t size) {
  // The uncompressed size comes from the file: never trust it for more than
  // a generous bound.
  if (size > (std::size_t{1} << 31)) return std::nullopt;
  std::string out(size, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

// Replaces the XML entities and Excel's _xHHHH_ escapes of a text.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      // An '&' with no later ';', or with a name not handled below, is copied as it stands.
      const std::size_t semi = s.find(';', i);
      if (semi != std::string_view::npos) {
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        std::optional<char32_t> cp;
        if (name == "amp") cp = U'&';
        else if (name == "lt") cp = U'<';
        else if (name == "gt") cp = U'>';
        else if (name == "quot") cp = U'"';
        else if (name == "apos") cp = U'\'';
        else if (name.size() > 1 && name[0] == '#') {
          // "&#x41;" is read in base 16 and "&#65;" in base 10; both give 'A'. A number stoul
          // cannot read leaves `cp` empty, and the text stays literal.
          const bool hex = name[1] == 'x' || name[1] == 'X';
          try {
            cp = static_cast<char32_t>(std::stoul(std::string(name.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
          } catch (...) {
          }
        }
        if (cp) {
          out += EncodeUtf8(*cp);
          // Jumps to the ';'; the loop's ++i then steps past it.
          i = semi;
          continue;
        }
      }
    }
    // Excel's escape is exactly seven characters, "_x", four hex digits, "_": "_x000D_" becomes a
    // carriage return. The test i + 6 < s.size() keeps the closing '_' in range.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      const std::string_view hex = s.substr(i + 2, 4);
      if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
        out += EncodeUtf8(static_cast<char32_t>(std::stoul(std::string(hex), nullptr, 16)));
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The value of attribute `name` in the tag text `tag` ("" when absent).
std::string Attribute(std::string_view tag, std::string_view name) {
  // Tries each occurrence of `name`, and counts one only when whitespace comes before it and '='
  // and a quote follow it. So looking for "r" skips "ref" and "r:id", and looking for "id" skips
  // the "id" inside "r:id".
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool start = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r');
    const std::size_t eq = at + name.size();
    if (!start || eq + 1 >= tag.size() || tag[eq] != '=' || (tag[eq + 1] != '"' && tag[eq + 1] != '\'')) continue;
    const char quote = tag[eq + 1];
    const std::size_t end = tag.find(quote, eq + 2);
    // A value with no closing quote gives "".
    if (end == std::string_view::npos) return {};
    return Unescape(tag.substr(eq + 2, end - eq - 2));
  }
  return {};
}

// The texts of every <t> element inside `xml` joined (a rich text's runs).
std::string TextsIn(std::string_view xml) {
  std::string out;
  // Only "<t>" and "<t " start a text element; tags such as "<tabColor" are skipped because the
  // character after "<t" must be '>' or a space.
  for (std::size_t at = xml.find("<t"); at != std::string_view::npos; at = xml.find("<t", at + 2)) {
    if (at + 2 >= xml.size() || (xml[at + 2] != '>' && xml[at + 2] != ' ')) continue;
    const std::size_t open = xml.find('>', at);
    if (open == std::string_view::npos) break;
    // A self-closing <t/> adds nothing.
    if (xml[open - 1] == '/') continue;
    const std::size_t close = xml.find("</t>", open);
    if (close == std::string_view::npos) break;
    out += Unescape(xml.substr(open + 1, close - open - 1));
    at = close;
  }
  return out;
}

// "AG12" -> column 32 (0-based), row 11; false when it is not a cell name.
bool CellPlace(std::string_view ref, std::size_t& col, std::size_t& row) {
  // The letters form a bijective base-26 number: "AG" is 1 × 26 + 7 = 33, which is column 32 when
  // 0-based; the digits "12" are row 11.
  std::size_t i = 0, c = 0, r = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') c = c * 26 + static_cast<std::size_t>(ref[i++] - 'A' + 1);
  const std::size_t letters = i;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') r = r * 10 + static_cast<std::size_t>(ref[i++] - '0');
  // Refused: no letters, no digits, anything after the digits (lower case, '$'), row 0, or a place
  // beyond Excel's 16384 columns or 1048576 rows.
  if (letters == 0 || i == letters || i != ref.size() || r == 0 || c > 16384 || r > 1048576) return false;
  col = c - 1;
  row = r - 1;
  return true;
}

// The members named by the relationships file `rels`: id -> target.
std::map<std::string, std::string> Relationships(const std::string& rels) {
  // A later tag with the same Id replaces an earlier one. Targets are kept as written; callers
  // resolve them.
  std::map<std::string, std::string> out;
  for (std::size_t at = rels.find("<Relationship "); at != std::string::npos; at = rels.find("<Relationship ", at + 1)) {
    const std::size_t end = rels.find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag(rels.data() + at, end - at);
    out[Attribute(tag, "Id")] = Attribute(tag, "Target");
  }
  return out;
}

}  // namespace

namespace {

// Where a member's bytes lie in the zip, and how they are packed.
struct ZipEntry {
  // `method` is 0 for stored and 8 for deflate. `packed` and `size` are the packed and unpacked
  // sizes from the central directory, and `dataAt` is the file offset of the member's first data
  // byte.
  std::uint32_t method = 0, packed = 0, size = 0;
  std::uint64_t dataAt = 0;
};

// The end record is found by scanning backwards, because up to 65535 bytes of comment may follow
// it. The central directory it points to is then walked until the member's name turns up.
std::optional<ZipEntry> FindZipEntry(std::ifstream& in, const std::string& member) {
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(in.tellg());
  if (fileSize < 22) return std::nullopt;
  // The end of central directory record, within the last 64 KiB + 22 bytes.
  const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 65536 + 22);
  std::string tail;
  if (!ReadAt(in, fileSize - tailSize, static_cast<std::size_t>(tailSize), tail)) return std::nullopt;
  std::size_t eocd = std::string::npos;
  // The scan starts at the last place a 22-byte record fits (tail.size() − 22) and goes down to 0,
  // so the record nearest the end wins.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;)
    if (tail.compare(i, 4, "PK\x05\x06") == 0) {
      eocd = i;
      break;
    }
  if (eocd == std::string::npos) return std::nullopt;
  // Offsets 10, 12 and 16 in the end record hold the total number of entries, the directory's size
  // and the directory's offset.
  const std::uint32_t entries = LittleEndian(tail, eocd + 10, 2);
  const std::uint32_t dirSize = LittleEndian(tail, eocd + 12, 4);
  const std::uint32_t dirOffset = LittleEndian(tail, eocd + 16, 4);
  if (static_cast<std::uint64_t>(dirOffset) + dirSize > fileSize) return std::nullopt;
  std::string dir;
  if (!ReadAt(in, dirOffset, dirSize, dir)) return std::nullopt;
  std::size_t at = 0;
  for (std::uint32_t e = 0; e < entries; ++e) {
    // Each central header is 46 fixed bytes followed by the name, the extra field and the comment.
    // A header without its signature ends the search with nothing.
    if (at + 46 > dir.size() || dir.compare(at, 4, "PK\x01\x02") != 0) return std::nullopt;
    ZipEntry entry;
    entry.method = LittleEndian(dir, at + 10, 2);
    entry.packed = LittleEndian(dir, at + 20, 4);
    entry.size = LittleEndian(dir, at + 24, 4);
    const std::uint32_t nameLen = LittleEndian(dir, at + 28, 2);
    const std::uint32_t extraLen = LittleEndian(dir, at + 30, 2);
    const std::uint32_t commentLen = LittleEndian(dir, at + 32, 2);
    const std::uint32_t local = LittleEndian(dir, at + 42, 4);
    if (at + 46 + nameLen > dir.size()) return std::nullopt;
    if (dir.compare(at + 46, nameLen, member) == 0 && nameLen == member.size()) {
      std::string header;
      if (!ReadAt(in, local, 30, header) || header.compare(0, 4, "PK\x03\x04") != 0) return std::nullopt;
      // The data starts after the local header's own name and extra field (lengths at offsets 26
      // and 28), which can differ from the central directory's; hence the local header is read.
      // Example: local header at 1000, name 19 bytes, extra 0 gives data at 1049.
      entry.dataAt = std::uint64_t{local} + 30 + LittleEndian(header, 26, 2) + LittleEndian(header, 28, 2);
      if (entry.dataAt + entry.packed > fileSize) return std::nullopt;
      return entry;
    }
    at += 46 + nameLen + extraLen + commentLen;
  }
  return std::nullopt;
}

// Gives a member's bytes in pieces of at most about 1 MiB, unpacking as it
// goes. False when the member is missing or broken, or `onBytes` said stop.
bool StreamZipMember(const fs::path& zip, const std::string& member,
                     const std::function<bool(std::string_view)>& onBytes) {
  std::ifstream in(zip, std::ios::binary);
  if (!in) return false;
  const auto entry = FindZipEntry(in, member);
  // Only stored (0) and deflate (8) members are read.
  if (!entry || (entry->method != 0 && entry->method != 8)) return false;
  static constexpr std::size_t kPiece = 1 << 20;
  in.clear();
  in.seekg(static_cast<std::streamoff>(entry->dataAt));
  std::string input(kPiece, '\0');
  std::uint64_t left = entry->packed, given = 0;
  if (entry->method == 0) {
    while (left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
      if (!in.read(input.data(), static_cast<std::streamsize>(n))) return false;
      left -= n;
      if (!onBytes(std::string_view(input.data(), n))) return false;
    }
    // For a stored member, packed and unpacked sizes must agree; this is checked only after every
    // byte has already been given.
    return entry->packed == entry->size;
  }
  std::string output(kPiece, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  int rc = Z_OK;
  bool ok = true;
  // Input is refilled only when zlib has used up the last piece, and each inflate call fills at
  // most one output piece, which goes to `onBytes` at once. So no more than two 1 MiB buffers are
  // alive at any time.
  while (ok && rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (left == 0) {
        // Packed bytes running out before the stream ends means the member is cut short.
        ok = false;  // the packed bytes ended before the stream did
        break;
      }
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
      if (!in.read(input.data(), static_cast<std::streamsize>(n))) {
        ok = false;
        break;
      }
      left -= n;
      z.next_in = reinterpret_cast<Bytef*>(input.data());
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      ok = false;
      break;
    }
    const std::size_t n = output.size() - z.avail_out;
    given += n;
    // If `onBytes` throws, inflateEnd still runs before the exception goes on.
    try {
      // Stops as soon as more bytes come out than the directory's size.
      if (given > entry->size || (n > 0 && !onBytes(std::string_view(output.data(), n)))) ok = false;
    } catch (...) {
      inflateEnd(&z);
      throw;
    }
  }
  inflateEnd(&z);
  // True only when the stream ended and the total equals the directory's size.
  return ok && given == entry->size;
}

}  // namespace

// Holds the whole member in memory. A stored member must have exactly its stated size; a deflated
// one goes through Inflate; any other method gives nothing.
std::optional<std::string> ReadZipMember(const fs::path& zip, const std::string& member) {
  std::ifstream in(zip, std::ios::binary);
  if (!in) return std::nullopt;
  const auto entry = FindZipEntry(in, member);
  if (!entry) return std::nullopt;
  std::string data;
  if (!ReadAt(in, entry->dataAt, entry->packed, data)) return std::nullopt;
  if (entry->method == 0) return data.size() == entry->size ? std::optional<std::string>(data) : std::nullopt;
  if (entry->method == 8) return Inflate(data, entry->size);
  return std::nullopt;
}

namespace {

// The member that holds the sheet named `sheetName` ("xl/worksheets/sheet1.xml"),
// "" when the file is not a workbook or has no such sheet.
std::string SheetMember(const fs::path& workbook, const std::string& sheetName) {
  const auto book = ReadZipMember(workbook, "xl/workbook.xml");
  const auto bookRels = ReadZipMember(workbook, "xl/_rels/workbook.xml.rels");
  if (!book || !bookRels) return {};
  std::string relId;
  // The first <sheet> whose name matches gives the relationship id, and the workbook's
  // relationships map that id to the member.
  for (std::size_t at = book->find("<sheet "); at != std::string::npos; at = book->find("<sheet ", at + 1)) {
    const std::size_t end = book->find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag(book->data() + at, end - at);
    if (Attribute(tag, "name") == sheetName) {
      relId = Attribute(tag, "r:id");
      break;
    }
  }
  if (relId.empty()) return {};
  std::string target = Relationships(*bookRels)[relId];
  if (target.empty()) return {};
  // A target is relative to "xl/" ("worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml")
  // unless it starts with '/', in which case it names a member from the package root.
  if (target[0] == '/') target.erase(0, 1);
  else target = "xl/" + target;
  return target;
}

// Entry i of the result is shared string i, which cells of type "s" refer to; each <si> becomes
// its runs joined. With no xl/sharedStrings.xml the table is empty, and every "s" cell reads as
// empty text.
std::vector<std::string> SharedStrings(const fs::path& workbook) {
  std::vector<std::string> shared;
  if (const auto strings = ReadZipMember(workbook, "xl/sharedStrings.xml")) {
    for (std::size_t at = strings->find("<si>"); at != std::string::npos; at = strings->find("<si>", at + 4)) {
      const std::size_t end = strings->find("</si>", at);
      if (end == std::string::npos) break;
      shared.push_back(TextsIn(std::string_view(strings->data() + at, end - at)));
    }
  }
  return shared;
}

// Reads the cells of `x` from `from` to `to` (a whole sheet's data, or one
// row of it), each with its place, into `cellAt`.
template <typename CellAt>
void ReadCells(std::string_view x, std::size_t from, std::size_t to, const std::vector<std::string>& shared,
               CellAt&& cellAt) {
  // Only cells starting before `to` are read. A cell's content is taken up to its own "</c>", and
  // `at` then resumes after it.
  for (std::size_t at = x.find("<c ", from); at != std::string::npos && at < to; at = x.find("<c ", at + 1)) {
    const std::size_t tagEnd = x.find('>', at);
    if (tagEnd == std::string::npos) break;
    const std::string_view tag(x.data() + at, tagEnd - at);
    std::size_t col = 0, row = 0;
    if (!CellPlace(Attribute(tag, "r"), col, row)) continue;
    // The cell's place is created before the empty check, so a format-only cell still widens its
    // row; that width counts against the header's column count.
    SheetCell& cell = cellAt(row, col);
    if (x[tagEnd - 1] == '/') continue;  // an empty cell (a format only)
    const std::size_t close = x.find("</c>", tagEnd);
    if (close == std::string::npos) break;
    const std::string_view inner(x.data() + tagEnd + 1, close - tagEnd - 1);
    const std::string type = Attribute(tag, "t");
    std::string v;
    if (const std::size_t vAt = inner.find("<v>"); vAt != std::string_view::npos) {
      const std::size_t vEnd = inner.find("</v>", vAt);
      if (vEnd != std::string_view::npos) v = Unescape(inner.substr(vAt + 3, vEnd - vAt - 3));
    }
    // A HYPERLINK formula: its first argument is the link.
    if (const std::size_t fAt = inner.find("<f>"); fAt != std::string_view::npos) {
      const std::size_t fEnd = inner.find("</f>", fAt);
      const std::string formula = Unescape(inner.substr(fAt + 3, fEnd == std::string_view::npos ? 0 : fEnd - fAt - 3));
      // After unescaping, HYPERLINK("a""b",…) gives the link a"b: the scan starts at 11, just past
      // `HYPERLINK("`, a doubled quote stands for one quote, and a single quote ends the link.
      if (formula.rfind("HYPERLINK(\"", 0) == 0) {
        std::string target;
        for (std::size_t i = 11; i < formula.size(); ++i) {
          if (formula[i] != '"') {
            target += formula[i];
          } else if (i + 1 < formula.size() && formula[i + 1] == '"') {
            target += '"';
            ++i;
          } else {
            break;
          }
        }
        cell.link = target;
      }
    }
    // "inlineStr" joins the <is> runs, "s" looks up the shared table, and "str" is a formula's
    // text result. No type or "n" is a number kept as its text, and any other type (such as a
    // boolean or an error) is marked Other.
    if (type == "inlineStr") {
      cell.value = TextsIn(inner);
    } else if (type == "s") {
      std::size_t index = 0;
      try {
        // An index that is not a number, or is past the table's end, gives empty text.
        index = std::stoul(v);
      } catch (...) {
        index = shared.size();
      }
      cell.value = index < shared.size() ? shared[index] : std::string();
    } else if (type == "str") {
      cell.value = v;
    } else if (type.empty() || type == "n") {
      cell.kind = SheetCell::Kind::Number;
      cell.value = v;
    } else {
      cell.kind = SheetCell::Kind::Other;
      cell.value = v;
    }
    at = close;
  }
}

}  // namespace

std::optional<SheetContent> ReadWorkbookSheet(const fs::path& workbook, const std::string& sheetName) {
  const std::string target = SheetMember(workbook, sheetName);
  if (target.empty()) return std::nullopt;
  auto xml = ReadZipMember(workbook, target);
  if (!xml) return std::nullopt;
  const std::vector<std::string> shared = SharedStrings(workbook);

  SheetContent content;
  // Rows and cells grow on demand, so places the sheet skips stay default-constructed cells.
  auto cellAt = [&](std::size_t row, std::size_t col) -> SheetCell& {
    if (content.rows.size() <= row) content.rows.resize(row + 1);
    auto& cells = content.rows[row];
    if (cells.size() <= col) cells.resize(col + 1);
    return cells[col];
  };
  const std::string& x = *xml;
  // If "<sheetData" is absent, find returns npos and ReadCells reads no cells.
  ReadCells(x, x.find("<sheetData"), x.find("</sheetData>"), shared, cellAt);

  // Links: <hyperlink ref="AG2" r:id="rId1"/>, their targets in the sheet's relationships.
  const std::size_t slash = target.rfind('/');
  // "xl/worksheets/sheet1.xml" has its relationships in "xl/worksheets/_rels/sheet1.xml.rels".
  const std::string relsName = target.substr(0, slash + 1) + "_rels/" + target.substr(slash + 1) + ".rels";
  const auto sheetRels = ReadZipMember(workbook, relsName);
  const std::map<std::string, std::string> links = sheetRels ? Relationships(*sheetRels) : std::map<std::string, std::string>{};
  for (std::size_t at = x.find("<hyperlink "); at != std::string::npos; at = x.find("<hyperlink ", at + 1)) {
    const std::size_t end = x.find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag(x.data() + at, end - at);
    std::size_t col = 0, row = 0;
    if (!CellPlace(Attribute(tag, "ref"), col, row)) continue;
    const auto it = links.find(Attribute(tag, "r:id"));
    // A <hyperlink> element's target replaces any link taken from a HYPERLINK formula in the same
    // cell.
    if (it != links.end()) cellAt(row, col).link = it->second;
  }
  content.xml = std::move(*xml);
  return content;
}

WorkbookList ReadWorkbookList(const fs::path& workbook) {
  WorkbookList list;
  const std::string name = PathUtf8(workbook);
  const auto sheet = ReadWorkbookSheet(workbook, kListSheetName);
  if (!sheet) {
    list.error = "「" + name + "」は Pelun が書いた Excel ブックではありません（シート「" + kListSheetName + "」がありません）。";
    return list;
  }
  const auto& names = CsvHeaderNames();
  auto headerIs = [&](std::size_t columns) {
    if (sheet->rows.empty() || sheet->rows[0].size() != columns) return false;
    for (std::size_t c = 0; c < columns; ++c)
      if (Utf8ToCp932(sheet->rows[0][c].value) != names[c]) return false;
    return true;
  };
  // A header with every kCsvColumnCount name means the updated-only mode; otherwise it must be the
  // base header.
  if (headerIs(kCsvColumnCount)) list.updatedOnly = true;
  else if (!headerIs(kCsvBaseColumns)) {
    list.error = "「" + name + "」は Pelun が書いた Excel ブックではありません（1行目が見出しと違います）。";
    return list;
  }
  const std::size_t columns = list.updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  for (const auto& cell : sheet->rows[0]) list.header.push_back(Utf8ToCp932(cell.value));
  for (std::size_t r = 1; r < sheet->rows.size(); ++r) {
    const auto& cells = sheet->rows[r];
    // One row wider than the header refuses the whole sheet, and any rows already gathered are
    // dropped.
    if (cells.size() > columns) {
      list.error = "「" + name + "」の " + std::to_string(r + 1) + " 行目は見出しより列が多い行です。";
      list.rows.clear();
      return list;
    }
    // Short rows, and rows the sheet skips entirely (empty vectors), are padded with empty fields.
    std::vector<std::string> fields(columns);
    for (std::size_t c = 0; c < cells.size(); ++c) fields[c] = Utf8ToCp932(cells[c].value);
    list.rows.push_back(std::move(fields));
  }
  list.ok = true;
  return list;
}

// Gives "" on success, or a message for the user. onMode runs once, after the header, before any
// onRow call.
std::string StreamWorkbookList(const fs::path& workbook, const std::function<void(bool updatedOnly)>& onMode,
                               const std::function<void(const std::vector<std::string>& cp932Fields)>& onRow) {
  const std::string name = "「" + PathUtf8(workbook) + "」";
  const std::string notOurs = name + "は Pelun が書いた Excel ブックではありません";
  const std::string target = SheetMember(workbook, kListSheetName);
  if (target.empty()) return notOurs + "（シート「" + kListSheetName + "」がありません）。";
  const std::vector<std::string> shared = SharedStrings(workbook);
  const auto& names = CsvHeaderNames();

  std::string error;
  std::size_t nextRow = 0;  // the sheet's row (0-based) the next one given is
  std::size_t columns = 0;  // known once the header has been read
  std::vector<SheetCell> cells;
  std::vector<std::string> fields;
  // The row `row` is in `cells`: the header, or a row of the list after the
  // empty ones before it. False (with `error`) when the sheet is not ours.
  auto take = [&](std::size_t row) {
    // Rows must come after the header and in ascending order; a repeated or backward row, or a
    // data row before any header, counts as not ours.
    if (row < nextRow || (row > 0 && columns == 0)) {
      error = notOurs + "（1行目が見出しと違います）。";
      return false;
    }
    if (row == 0) {
      const std::size_t n = cells.size();
      bool header = n == kCsvColumnCount || n == kCsvBaseColumns;
      for (std::size_t c = 0; header && c < n; ++c) header = Utf8ToCp932(cells[c].value) == names[c];
      if (!header) {
        error = notOurs + "（1行目が見出しと違います）。";
        return false;
      }
      columns = n;
      nextRow = 1;
      onMode(columns == kCsvColumnCount);
      return true;
    }
    if (cells.size() > columns) {
      error = name + "の " + std::to_string(row + 1) + " 行目は見出しより列が多い行です。";
      return false;
    }
    fields.assign(columns, std::string());
    // Rows the sheet skips come out as empty rows, so positions match the sheet. Example: with
    // nextRow 4 and the next row r="7" (row 6), rows 4 and 5 come out empty before row 6.
    for (; nextRow < row; ++nextRow) onRow(fields);
    for (std::size_t c = 0; c < cells.size(); ++c) fields[c] = Utf8ToCp932(cells[c].value);
    onRow(fields);
    nextRow = row + 1;
    return true;
  };

  std::string buffer;
  bool ended = false;  // past the sheet's data
  // `buffer` holds XML not yet used; `pos` marks how far it has been used, and that part is erased
  // after each piece.
  const bool read = StreamZipMember(workbook, target, [&](std::string_view bytes) {
    // Once the data has ended, later pieces are ignored but still unpacked, so StreamZipMember
    // still checks the member's size.
    if (ended) return true;
    buffer.append(bytes);
    std::size_t pos = 0;
    for (;;) {
      const std::size_t at = buffer.find("<row", pos);
      // The data's end before the next row (looked for only up to that row).
      const std::string_view before =
          std::string_view(buffer).substr(pos, at == std::string::npos ? std::string::npos : at - pos);
      // Only the text before the next "<row" is searched for the data's end, so the end is seen
      // only after the last row.
      if (before.find("</sheetData>") != std::string_view::npos) {
        ended = true;
        break;
      }
      if (at == std::string::npos) {
        // Keeps the last 16 bytes, so a "</sheetData>" or "<row" split across two pieces is found
        // with the next piece.
        pos = std::max(pos, buffer.size() > 16 ? buffer.size() - 16 : 0);  // a tag cut in two stays
        break;
      }
      const std::size_t tagEnd = buffer.find('>', at);
      // A tag or row that is not complete yet stays in the buffer from `at` until more bytes
      // arrive.
      if (tagEnd == std::string::npos) {
        pos = at;
        break;
      }
      const char after = buffer[at + 4];
      if (after != ' ' && after != '>' && after != '/') {  // <rowBreaks> and the like
        pos = tagEnd + 1;
        continue;
      }
      if (buffer[tagEnd - 1] == '/') {  // a row without cells
        pos = tagEnd + 1;
        continue;
      }
      const std::size_t rowEnd = buffer.find("</row>", tagEnd);
      if (rowEnd == std::string::npos) {
        pos = at;
        break;
      }
      // Takes the 1-based r attribute as the row number; without it, the row is the next one
      // expected.
      std::size_t row = nextRow;
      if (const std::string r = Attribute(std::string_view(buffer.data() + at, tagEnd - at), "r"); !r.empty()) {
        try {
          row = std::stoul(r) - 1;
        } catch (...) {
        }
      }
      cells.clear();
      // Reads only this row's cells; the row ReadCells finds in each cell's place is ignored in
      // favour of `row`.
      ReadCells(buffer, tagEnd, rowEnd, shared, [&](std::size_t, std::size_t col) -> SheetCell& {
        if (cells.size() <= col) cells.resize(col + 1);
        return cells[col];
      });
      // Returning false stops the stream; `error` says why.
      if (!take(row)) return false;
      // 6 is the length of "</row>".
      pos = rowEnd + 6;
    }
    buffer.erase(0, pos);
    return true;
  });
  // A message set by take() comes before the generic message for an unreadable file.
  if (!error.empty()) return error;
  if (!read) return name + "を読めませんでした（Excel ブックが壊れています）。";
  // No header row was found at all.
  if (columns == 0) return notOurs + "（1行目が見出しと違います）。";
  return {};
}

}  // namespace pelun
