/*
 * Keeps an INI file as its raw lines and finds sections and keys by scanning those lines on each
 * call. Load and Parse fill lines_, and Serialize and Save write them back. Get and Set both
 * locate a value through FindSection and then FindKey. Lines the code does not recognise stay in
 * lines_ untouched, so a round trip changes only the lines Set rewrote or added, and the line
 * endings.
 */
#include "form/ini_file.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/file_io.h"

namespace pelun {
namespace {

// Only spaces and tabs count as blanks; other whitespace stays part of the text.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters fold, so code page 932 bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// "[name]" → name; nullopt when the line is no section header.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  // The first ']' ends the name and anything after it is ignored, e.g. "[ Main ] x" gives "Main".
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(t.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> SplitKeyValue(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(line.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, TrimBlanks(line.substr(eq + 1))};
}

bool IsBlankLine(std::string_view line) { return TrimBlanks(line).empty(); }

}  // namespace

std::optional<int> ParseIniInt(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // At most 12 digits, so from_chars cannot overflow long long. The int range is checked after the
  // sign is applied: "-2147483648" becomes INT32_MIN and is accepted, and a lone "+" is rejected.
  if (t.empty() || t.size() > 12) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < static_cast<long long>(INT32_MIN) || v > static_cast<long long>(INT32_MAX)) return std::nullopt;
  return static_cast<int>(v);
}

bool IniFile::Load(const std::filesystem::path& path) {
  // Cleared first, so a failed read leaves no lines from before.
  lines_.clear();
  const auto bytes = ReadWholeFile(path);
  if (!bytes) return false;
  Parse(*bytes);
  return true;
}

// A break at the end of the input adds no empty last line, but "a\n\n" gives "a" and "". A lone CR
// ends a line as well.
void IniFile::Parse(std::string_view bytes) {
  lines_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines_.emplace_back(bytes.substr(start, i - start));
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines_.emplace_back(bytes.substr(start));
}

// Every line gets CR LF, so a file with LF endings comes back with CR LF endings.
std::string IniFile::Serialize() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

bool IniFile::Save(const std::filesystem::path& path) const {
  const std::string bytes = Serialize();
  std::filesystem::path temp = path;
  temp += ".tmp";
  if (ReplaceFileWith(path, bytes, temp)) return true;
  // The folder may let us replace the file but not create another one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check lets a failed flush report false.
  out.close();
  return static_cast<bool>(out);
}

IniFile::Found IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i]);
    // The first section with that name wins; later sections with the same name are never searched.
    if (name && SameName(*name, section)) return {i, true};
  }
  return {};
}

IniFile::Found IniFile::FindKey(std::size_t sectionLine, std::string_view key) const {
  // The search stops at the next section header.
  for (std::size_t i = sectionLine + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i])) break;
    const auto kv = SplitKeyValue(lines_[i]);
    if (kv && SameName(kv->key, key)) return {i, true};
  }
  return {};
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const Found s = FindSection(section);
  if (!s.found) return std::nullopt;
  const Found k = FindKey(s.line, key);
  if (!k.found) return std::nullopt;
  // Cannot be empty here, because FindKey matched this line through SplitKeyValue.
  const std::string_view value = SplitKeyValue(lines_[k.line])->value;
  if (value.size() > kMaxValueBytes) return std::nullopt;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t') return std::nullopt;  // control bytes: not a value we wrote
    if (b == 0x7F) return std::nullopt;
  }
  return std::string(value);
}

std::optional<int> IniFile::GetInt(std::string_view section, std::string_view key) const {
  const auto v = Get(section, key);
  if (!v) return std::nullopt;
  return ParseIniInt(*v);
}

// Only the value is cleaned of line breaks and NUL bytes; the key is written as given.
void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key);
  line.push_back('=');
  for (char c : value) line.push_back((c == '\r' || c == '\n' || c == '\0') ? ' ' : c);

  const Found s = FindSection(section);
  if (!s.found) {
    std::string header;
    header.reserve(section.size() + 2);
    header.push_back('[');
    header.append(section);
    header.push_back(']');
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    return;
  }
  const Found k = FindKey(s.line, key);
  if (k.found) {
    lines_[k.line] = std::move(line);
    return;
  }
  // After the last non-blank line of the section.
  std::size_t end = s.line + 1;
  while (end < lines_.size() && !SectionName(lines_[end])) ++end;
  std::size_t at = end;
  while (at > s.line + 1 && IsBlankLine(lines_[at - 1])) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::SetInt(std::string_view section, std::string_view key, int value) {
  // to_string gives digits with an optional '-', which ParseIniInt reads back.
  Set(section, key, std::to_string(value));
}

}  // namespace pelun
