/*
 * Loads a whole downloaded file into PageText's one buffer and splits it into line views, reusing
 * the buffer's capacity across reads.
 */
#include "engine/page.h"

#include <cstdio>

#include "web/text.h"

namespace pelun {

void PageText::Clear() {
  content_.clear();
  lines_.clear();
}

void PageText::Read(const std::filesystem::path& path) {
  // Clearing first means a file that cannot be opened leaves no lines of the previous page.
  Clear();
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (f == nullptr) return;
  // Read straight into the kept buffer, growing it as needed.
  std::size_t size = 0;
  if (content_.capacity() < 16384) content_.reserve(16384);
  while (true) {
    // Example: a 20000-byte file fills 16384 bytes, the buffer doubles to 32768, and the remaining
    // 3616 are read before end of file.
    if (size == content_.capacity()) content_.reserve(content_.capacity() * 2);
    content_.resize(content_.capacity());
    const std::size_t n = std::fread(content_.data() + size, 1, content_.size() - size, f);
    size += n;
    if (n == 0 || std::ferror(f) || std::feof(f)) break;
  }
  std::fclose(f);
  content_.resize(size);
  // The views point into content_, so they stay valid only until the next Read or Clear.
  lines_ = SplitPageViews(content_);
}

}  // namespace pelun
