#include "cli/closest_names.h"

#include <algorithm>

#include "base/text.h"

namespace pelun::cli {
namespace {

// For matching names: full-width ASCII and the ideographic space made
// half-width, spaces dropped, ASCII letters lower-cased.
std::u32string Loose(std::string_view utf8) {
  std::u32string out;
  for (char32_t c : DecodeUtf8(utf8).value_or(std::u32string{})) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
    if (c == 0x3000) c = U' ';
    if (c == U' ' || c == U'\t') continue;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    out.push_back(c);
  }
  return out;
}

std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

int FindName(const std::string& text, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<int>(i);
  const auto loose = Loose(text);
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Loose(names[i]) == loose) {
      if (found >= 0) return -1;
      found = static_cast<int>(i);
    }
  }
  return found;
}

std::vector<std::string> ClosestNames(const std::string& text, const std::vector<std::string>& candidates,
                                      std::size_t max) {
  const auto query = Loose(text);
  if (query.empty()) return {};
  struct Scored {
    std::size_t rank;
    std::size_t index;
  };
  std::vector<Scored> scored;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto name = Loose(candidates[i]);
    if (name.empty()) continue;
    const bool contains = name.find(query) != std::u32string::npos || query.find(name) != std::u32string::npos;
    const std::size_t d = EditDistance(query, name);
    const std::size_t limit = std::max<std::size_t>(1, (std::max(query.size(), name.size()) + 1) / 2);
    if (contains || d <= limit) scored.push_back({contains ? std::min(d, query.size()) : d, i});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.rank < b.rank; });
  std::vector<std::string> out;
  for (const auto& s : scored) {
    if (out.size() >= max) break;
    out.push_back(candidates[s.index]);
  }
  return out;
}

}  // namespace pelun::cli
