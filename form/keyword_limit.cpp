#include "form/keyword_limit.h"

#include "base/utf16.h"
#include "base/text.h"

namespace pelun {
namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the character that starts at `at` (1, or 2 for a surrogate
// pair).
std::size_t CharLength(std::u16string_view text, std::size_t at) {
  return at + 1 < text.size() && IsHigh(text[at]) && IsLow(text[at + 1]) ? 2 : 1;
}

}  // namespace

std::size_t Cp932Length(std::string_view utf8) { return Utf8ToCp932(utf8).size(); }
std::size_t Cp932Length(std::u16string_view text) { return Cp932Length(Utf16ToUtf8(text)); }

std::u16string FitKeyword(std::u16string_view before, std::u16string_view after, int& caret) {
  if (Cp932Length(after) <= kMaxKeywordBytes) return std::u16string(after);
  // What the edit left of `before` at both ends, whole characters only.
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  if (head > 0 && head < after.size() && IsLow(after[head])) --head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  if (tail > 0 && IsLow(after[after.size() - tail])) --tail;
  std::u16string kept(after.substr(0, head));
  std::u16string rest(after.substr(after.size() - tail));
  std::size_t end = after.size() - tail;
  std::size_t used = Cp932Length(kept) + Cp932Length(rest);
  if (used > kMaxKeywordBytes) {
    // Not an insertion into a text that fitted: keep the first whole
    // characters of the whole text.
    kept.clear();
    rest.clear();
    end = after.size();
    used = 0;
  }
  for (std::size_t at = kept.size(); at < end;) {
    const std::size_t length = CharLength(after, at);
    const std::size_t bytes = Cp932Length(after.substr(at, length));
    if (used + bytes > kMaxKeywordBytes) break;
    kept += after.substr(at, length);
    used += bytes;
    at += length;
  }
  caret = static_cast<int>(kept.size());
  return kept + rest;
}

}  // namespace pelun
