// A detail page read as a document (libxml2's HTML parser): every label
// with the cells that follow it, the entry-date divs and the map links, in
// the page's order. engine/detail_structure.cpp turns them into a row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// One data cell: its text in pieces (a piece ends at a line break, a <br>
// or the edge of a block), and whether an attribute inside it names the
// "_ari" (yes) mark.
struct Cell {
  std::vector<std::string> pieces;  // UTF-8, as a browser writes the text (&amp; and all)
  // Per piece: it follows a <br> on the same line, nothing else between.
  std::vector<bool> afterBreak;
  bool ari = false;
};

// A label with the cells that follow it in its row, or the cells of a row
// (or the start of a row) without a label of its own, which continue the
// label spanning that row.
struct Item {
  std::vector<std::string> groups;  // the spanning labels around it, outermost first
  std::string label;
  bool continuation = false;
  std::vector<Cell> cells;
};

struct Event {
  enum Kind { kItem, kEntryDate, kMapLink } kind;
  std::size_t item = 0;  // kItem: index into the items
  std::string text;      // kEntryDate: the div's text (UTF-8); kMapLink: the attribute
};

// A page's labels with their cells, and the events in page order.
struct DetailDocument {
  std::vector<Item> items;
  std::vector<Event> events;
};

// The page read as a document; nullopt when it cannot be (too large, or
// nothing the parser could read).
std::optional<DetailDocument> ReadDetailDocument(std::string_view page);

}  // namespace pelun
