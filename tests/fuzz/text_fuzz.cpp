// libFuzzer target for the text operations every page reader is built on.
// The input is a downloaded page: it is split into lines as the parsers get
// them, and each line goes through the conversion and the cutting
// operations. Nothing may crash, and each operation keeps its promises.
//   scripts/fuzz.sh text 60
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/page.h"
#include "base/text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The positions of two-byte characters' lead bytes, walking from the start.
bool OnBoundary(std::string_view s, std::size_t pos) {
  std::size_t i = 0;
  while (i < pos) i += pelun::IsCp932LeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
  return i == pos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelun;
  const std::string_view content(reinterpret_cast<const char*>(data), size);

  // Splitting: as the page reader splits it; no line holds a break or a
  // NUL; the lines are never more than the bytes.
  const auto lines = SplitPageLines(content);
  PageText page;
  page.Assign(std::string(content));
  Check(std::vector<std::string>(page.lines().begin(), page.lines().end()) == lines);
  Check(lines.size() <= content.size());
  for (const auto& line : lines) Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);

  for (const auto& raw : lines) {
    const std::string trimmed = TrimText(raw);
    Check(TrimText(trimmed) == trimmed);
    Check(trimmed.empty() || (!Blank(trimmed.front()) && !Blank(trimmed.back())));

    // Decoding: well-formed text decodes to code points that encode back to
    // the same bytes; text that is not converts to nothing.
    const auto points = DecodeUtf8(trimmed);
    if (points)
      Check(EncodeUtf8(*points) == trimmed);
    else
      Check(Utf8ToCp932(trimmed).empty());

    // Conversion: empty, or valid code page 932 that converts back cleanly.
    const std::string cp = Utf8ToCp932(trimmed);
    if (!cp.empty()) Check(Cp932ToUtf8(cp).find("\xEF\xBF\xBD") == std::string::npos);

    const std::string stripped = StripTags(cp);
    Check(stripped.size() <= cp.size());
    Check(StripTags(stripped) == stripped);
    if (cp.find('<') == std::string::npos) Check(stripped == cp);

    const std::string half = ToHalfWidth(stripped);
    Check(half.size() <= stripped.size());
    Check(ToHalfWidth(half) == half);
    Check(FindText(Cp932Literal("０"), half) == 0 && FindText(Cp932Literal("－"), half) == 0 &&
          FindText(Cp932Literal("　"), half) == 0);

    // Searching and cutting with a needle taken from the text itself.
    if (!cp.empty()) {
      const std::size_t mid = cp.size() / 2;
      const std::string needle = SubText(cp, static_cast<std::int64_t>(mid) + 1, 3);
      const std::size_t at = FindText(needle, cp);
      if (at > 0) {
        Check(cp.compare(at - 1, needle.size(), needle) == 0);
        Check(OnBoundary(cp, at - 1));
      }
      const std::string replaced = ReplaceAll(cp, needle, "");
      Check(needle.empty() || FindText(needle, replaced) == 0 || replaced.size() < cp.size() || at == 0);
      Check(SubText(cp, static_cast<std::int64_t>(cp.size()) + 1, 5).empty());
      Check(SubText(cp, -3, 2) == cp.substr(0, 2));
    }
  }
  return 0;
}
