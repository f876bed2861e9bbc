/*
 * Keeps one answer's body, with its NUL bytes removed, and line views cut from it.
 */
#include "transport/page.h"

#include "base/text.h"

namespace pelun {

void PageText::Clear() {
  content_.clear();
  lines_.clear();
}

void PageText::Assign(std::string&& body) {
  content_ = std::move(body);
  std::erase(content_, '\0');
  // Splits after the erase, because erasing moves bytes and views made earlier would point at the
  // wrong text.
  lines_ = SplitPageViews(content_);
}

}  // namespace pelun
