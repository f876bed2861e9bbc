// A downloaded page read once into memory, its lines as views into it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// One page. The views point into `content`: neither copied nor moved, so it
// can be filled again and again without new allocations.
class PageText {
 public:
  PageText() = default;
  PageText(const PageText&) = delete;
  PageText& operator=(const PageText&) = delete;

  // Reads the file; a file that does not exist (or cannot be read) gives no
  // lines.
  void Read(const std::filesystem::path& path);
  void Clear();
  const std::vector<std::string_view>& lines() const { return lines_; }

 private:
  std::string content_;
  std::vector<std::string_view> lines_;
};

}  // namespace pelun
