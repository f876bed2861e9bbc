// A page as the parsers read it: the body of one answer with its NUL bytes
// dropped, and its lines as views into it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// The views point into the kept body: the object is neither copied nor
// moved, and can take page after page without new allocations.
class PageText {
 public:
  PageText() = default;
  PageText(const PageText&) = delete;
  PageText& operator=(const PageText&) = delete;

  // Takes the body of an answer.
  void Assign(std::string&& body);
  void Clear();
  const std::vector<std::string_view>& lines() const { return lines_; }
  // The whole body the lines were cut from.
  std::string_view content() const { return content_; }

 private:
  std::string content_;
  std::vector<std::string_view> lines_;
};

}  // namespace pelun
