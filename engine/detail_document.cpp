#include "engine/detail_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {
namespace {

// Names of the HTML parser's nodes and attributes are lower case.
bool IsElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// An attribute's value, character references decoded; nullopt without it.
std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (!a->name || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    std::string value;
    for (const xmlNode* t = a->children; t; t = t->next)
      if (t->content) value += reinterpret_cast<const char*>(t->content);
    return value;
  }
  return std::nullopt;
}

// Every attribute value of an element, in order.
std::vector<std::string> AttributeValues(const xmlNode* node) {
  std::vector<std::string> out;
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    std::string value;
    for (const xmlNode* t = a->children; t; t = t->next)
      if (t->content) value += reinterpret_cast<const char*>(t->content);
    out.push_back(std::move(value));
  }
  return out;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Text as a browser writes it back: the characters that markup escapes.
void AppendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else
      out += c;
  }
}

bool IsBlock(const xmlNode* node) {
  static constexpr const char* kBlocks[] = {"p", "div", "li", "ul", "ol", "table", "tr", "td", "th", "dl", "dt", "dd"};
  for (const char* name : kBlocks)
    if (IsElement(node, name)) return true;
  return false;
}

bool IsHidden(const xmlNode* node) {
  return IsElement(node, "script") || IsElement(node, "style") || IsElement(node, "template");
}

// The map button: a link whose attributes lead to the map. Its words
// (地図を開く) are no part of any value.
bool IsMapLink(const xmlNode* node) {
  if (!IsElement(node, "a")) return false;
  for (const auto& value : AttributeValues(node))
    if (Contains(value, kMapLinkMarker)) return true;
  return false;
}

// Visits the nodes under `root` in document order without recursion (a page
// may nest deeply): enter(node) returns whether to go below the node,
// leave(node) follows its last descendant.
template <typename Enter, typename Leave>
void Visit(const xmlNode* root, Enter enter, Leave leave) {
  const xmlNode* node = root->children;
  while (node) {
    if (enter(node) && node->children) {
      node = node->children;
      continue;
    }
    while (node) {
      leave(node);
      if (node->next) {
        node = node->next;
        break;
      }
      node = node->parent;
      if (node == root) node = nullptr;
    }
  }
}

// The text under `root` in pieces; `escaped` writes it as markup would.
Cell CollectText(const xmlNode* root, bool escaped) {
  Cell cell;
  cell.pieces.emplace_back();
  cell.afterBreak.push_back(false);
  // A <br> ends a piece as a line break does, but the next piece is marked
  // as following it on the same line; a line break or a block's edge after
  // it wins.
  auto breakPiece = [&](bool byBr = false) {
    if (!cell.pieces.back().empty()) {
      cell.pieces.emplace_back();
      cell.afterBreak.push_back(byBr);
    } else if (!byBr) {
      cell.afterBreak.back() = false;
    }
  };
  auto mark = [&](const xmlNode* node) {
    for (const auto& value : AttributeValues(node))
      if (Contains(value, "_ari")) cell.ari = true;
  };
  mark(root);
  Visit(
      root,
      [&](const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
          std::string_view text = node->content ? reinterpret_cast<const char*>(node->content) : "";
          for (;;) {
            const std::size_t end = text.find_first_of("\r\n");
            const std::string_view part = text.substr(0, end);
            if (escaped)
              AppendEscaped(cell.pieces.back(), part);
            else
              cell.pieces.back() += part;
            if (end == std::string_view::npos) break;
            breakPiece();
            text.remove_prefix(end + 1);
          }
          return false;
        }
        if (node->type != XML_ELEMENT_NODE) return false;
        mark(node);
        if (IsElement(node, "br")) {
          breakPiece(true);
          return false;
        }
        if (IsBlock(node)) breakPiece();
        return !IsHidden(node) && !IsMapLink(node);
      },
      [&](const xmlNode* node) {
        if (IsBlock(node)) breakPiece();
      });
  return cell;
}

// A label as the line scan compares it: the pieces trimmed and joined.
std::string JoinTrimmed(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += TrimText(p);
  return TrimText(out);
}

// A th's label: its abbr (the line breaks <br /> written inside it taken
// out), else its text; character references decoded by the parser.
std::string LabelOf(const xmlNode* th) {
  if (const auto abbr = Attribute(th, "abbr"); abbr && !TrimText(*abbr).empty()) {
    std::string label = *abbr;
    for (const char* br : {"<br />", "<br/>", "<br>", "<BR>"}) label = ReplaceAll(label, br, "");
    std::vector<std::string> pieces;
    std::string_view rest = label;
    for (;;) {
      const std::size_t end = rest.find_first_of("\r\n");
      pieces.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return JoinTrimmed(pieces);
  }
  return JoinTrimmed(CollectText(th, false).pieces);
}

int RowSpanOf(const xmlNode* cell) {
  const auto span = Attribute(cell, "rowspan");
  if (!span) return 1;
  const long n = std::strtol(span->c_str(), nullptr, 10);
  return n < 1 ? 1 : n > 1000 ? 1000 : static_cast<int>(n);
}

// A row of column headers over the rows below (a table of the corporation's
// other services opens with one): th cells only, two or more with a label.
// They are headers, not labels with values: no field takes a value from
// them, not even an empty one.
bool IsHeaderRow(const xmlNode* tr) {
  int labels = 0;
  for (const xmlNode* cell = tr->children; cell; cell = cell->next) {
    if (IsElement(cell, "td")) return false;
    if (IsElement(cell, "th") && !LabelOf(cell).empty()) ++labels;
  }
  return labels >= 2;
}

// Labels around labels: a page has three at most; more are not followed, so
// that a page of many labels takes time in proportion to its size.
constexpr std::size_t kMaxNesting = 8;

// Walks the document once, in order, and notes the labels with their cells,
// the entry-date divs and the map links.
class Walker {
 public:
  std::vector<Item> items;
  std::vector<Event> events;

  void Walk(const xmlNode* root) {
    Visit(
        root,
        [&](const xmlNode* node) {
          if (node->type != XML_ELEMENT_NODE) return false;
          Enter(node);
          return !IsHidden(node);
        },
        [&](const xmlNode* node) {
          if (IsElement(node, "table") && !tables_.empty()) tables_.pop_back();
        });
  }

 private:
  struct Group {
    std::string label;
    int rowsLeft;
  };
  struct Table {
    std::vector<Group> groups;
    const xmlNode* row = nullptr;
    bool headerRow = false;
    long current = -1;  // the item this row's cells go to
    bool currentSpans = false;
    // Labels of this row that head the labels to their right (a label
    // without cells of its own, followed by another label).
    std::vector<std::string> rowContext;
  };
  std::vector<Table> tables_;

  std::vector<std::string> GroupLabels(const Table& t, std::size_t drop) const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + drop < t.groups.size(); ++i) out.push_back(t.groups[i].label);
    return out;
  }

  void Enter(const xmlNode* node) {
    if (IsElement(node, "table")) {
      tables_.emplace_back();
    } else if (IsElement(node, "tr")) {
      if (!tables_.empty()) {
        Table& t = tables_.back();
        for (Group& g : t.groups) --g.rowsLeft;
        std::erase_if(t.groups, [](const Group& g) { return g.rowsLeft <= 0; });
        t.row = node;
        t.headerRow = IsHeaderRow(node);
        t.current = -1;
        t.currentSpans = false;
        t.rowContext.clear();
      }
    } else if (IsElement(node, "th") || IsElement(node, "td")) {
      if (!tables_.empty() && tables_.back().row && node->parent == tables_.back().row) {
        if (IsElement(node, "th"))
          HeaderCell(node);
        else
          DataCell(node);
      }
    } else if (IsElement(node, "div")) {
      if (const auto cls = Attribute(node, "class"); cls && Contains(*cls, "text-right"))
        events.push_back({Event::kEntryDate, 0, JoinTrimmed(CollectText(node, true).pieces)});
    } else if (IsMapLink(node)) {
      for (auto& value : AttributeValues(node)) {
        if (Contains(value, kMapLinkMarker)) {
          events.push_back({Event::kMapLink, 0, std::move(value)});
          break;
        }
      }
    }
  }

  void HeaderCell(const xmlNode* th) {
    Table& t = tables_.back();
    if (t.headerRow) return;
    std::string label = LabelOf(th);
    if (label.empty()) return;  // the indent of a section, or a blank corner
    if (t.current >= 0 && !t.currentSpans && items[static_cast<std::size_t>(t.current)].cells.empty() &&
        t.rowContext.size() < kMaxNesting)
      t.rowContext.push_back(items[static_cast<std::size_t>(t.current)].label);
    Item item;
    item.groups = GroupLabels(t, 0);
    item.groups.insert(item.groups.end(), t.rowContext.begin(), t.rowContext.end());
    item.label = label;
    const int span = RowSpanOf(th);
    t.currentSpans = span > 1;
    if (span > 1 && t.groups.size() < kMaxNesting) t.groups.push_back({std::move(label), span});
    t.current = static_cast<long>(items.size());
    events.push_back({Event::kItem, items.size(), {}});
    items.push_back(std::move(item));
  }

  void DataCell(const xmlNode* td) {
    Table& t = tables_.back();
    if (t.current < 0) {
      Item item;
      item.groups = GroupLabels(t, 1);
      item.label = t.groups.empty() ? "" : t.groups.back().label;
      item.continuation = true;
      t.currentSpans = false;
      t.current = static_cast<long>(items.size());
      events.push_back({Event::kItem, items.size(), {}});
      items.push_back(std::move(item));
    }
    items[static_cast<std::size_t>(t.current)].cells.push_back(CollectText(td, true));
  }
};

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The page with every byte that is not part of well-formed UTF-8 (and every
// NUL) replaced by U+FFFD: the parser reads the rest of a page in another
// encoding once it meets one.
std::string WellFormedUtf8(std::string_view page) {
  std::string out;
  out.reserve(page.size());
  std::size_t i = 0;
  while (i < page.size()) {
    const auto b = static_cast<unsigned char>(page[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n > 1 && i + n <= page.size()) {
      const auto c1 = static_cast<unsigned char>(page[i + 1]);
      bool ok = c1 >= 0x80 && c1 <= 0xBF;
      if (b == 0xE0) ok = c1 >= 0xA0 && c1 <= 0xBF;
      if (b == 0xED) ok = c1 >= 0x80 && c1 <= 0x9F;
      if (b == 0xF0) ok = c1 >= 0x90 && c1 <= 0xBF;
      if (b == 0xF4) ok = c1 >= 0x80 && c1 <= 0x8F;
      for (std::size_t k = 2; ok && k < n; ++k) {
        const auto c = static_cast<unsigned char>(page[i + k]);
        ok = c >= 0x80 && c <= 0xBF;
      }
      if (!ok) n = 0;
    } else if (n > 1) {
      n = 0;
    }
    if (n == 0 || b == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(page.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::optional<DetailDocument> ReadDetailDocument(std::string_view page) {
  // The parser's global state is set up once, whichever thread comes first.
  static const bool parserReady = (xmlInitParser(), true);
  (void)parserReady;
  const std::string text = WellFormedUtf8(page);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // UTF-8 whatever the page declares; no network; errors mended silently.
  const std::unique_ptr<xmlDoc, DocDeleter> doc(htmlReadMemory(
      text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC));
  if (!doc) return std::nullopt;
  Walker walker;
  walker.Walk(reinterpret_cast<const xmlNode*>(doc.get()));
  return DetailDocument{std::move(walker.items), std::move(walker.events)};
}

}  // namespace pelun
