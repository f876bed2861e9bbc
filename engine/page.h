// A downloaded page read once into memory, its lines as views into it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// Splits as SplitPageLines does (CR LF, CR or LF end a line; the content ends
// at the first NUL), without copying the lines.
std::vector<std::string_view> SplitPageViews(std::string_view content);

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

// Utf8ToCp932, faster: ASCII is kept as it is (code page 932 holds it
// unchanged), and every other character is converted once per thread and
// then looked up. Each character converts on its own (the conversion has no
// state), so the result is the same byte for byte.
std::string ToCp932(std::string_view utf8);

}  // namespace pelun
