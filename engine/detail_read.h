// How a detail page is read: line by line first, as the site has broken its
// lines since 2021; when that finds no business, or another than the one
// asked for, as a document (the lines may have moved).
#pragma once

#include <span>
#include <string_view>

#include "lists/row.h"

namespace pelun {

struct DetailRead {
  // The row of the reader that found the business asked for; else the row
  // of the reader that found labels (line reader first), else the line
  // reader's row.
  BusinessRow row;
  // The page is the business asked for, as one of the readers read it.
  bool understood = false;
  // Either reader found one of the page's labels.
  bool anyLabel = false;
  // The row is the document reader's.
  bool byStructure = false;
};

// `lines` are the page's lines, `content` the whole page they were cut from.
DetailRead ReadDetailPage(std::span<const std::string_view> lines, std::string_view content,
                          std::string_view detailUrl);

}  // namespace pelun
