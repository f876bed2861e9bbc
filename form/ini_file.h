// A small profile (INI) file reader and writer over raw bytes.
//
// The file is kept as its lines, so that a save changes only the values we
// set and leaves every other line, key and section as it was. Section and key
// names compare without regard to the case of ASCII letters; the first
// occurrence of a section or key counts. Values are byte strings (code page
// 932 for this program); nothing is converted here.
//
// Whatever the file holds, reading never fails: lines that are not
// "[section]" or "key=value" are kept and otherwise ignored, and a value that
// is too long counts as missing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

class IniFile {
 public:
  // Longest value that reads as present; longer ones count as missing.
  static constexpr std::size_t kMaxValueBytes = 4096;

  IniFile() = default;

  // Reads `path`. A missing or unreadable file gives an empty IniFile and
  // false.
  bool Load(const std::filesystem::path& path);
  // Replaces the contents by the lines of `bytes` (CR LF, LF or CR ends a
  // line).
  void Parse(std::string_view bytes);

  // The whole file, every line ending in CR LF.
  std::string Serialize() const;
  // Writes the file (through a temporary file beside it, then renamed).
  // Returns false when it could not be written.
  bool Save(const std::filesystem::path& path) const;

  // The value of `key` in `section`, with blanks and tabs around it removed;
  // nullopt when missing or longer than kMaxValueBytes.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // A decimal integer (optional sign, digits only, within int range, blanks
  // around it allowed); nullopt for anything else.
  std::optional<int> GetInt(std::string_view section, std::string_view key) const;

  // Sets a value: an existing key keeps its place, a new one goes after the
  // last key of its section, a new section goes at the end of the file. Line
  // breaks and NUL bytes in the value become blanks.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void SetInt(std::string_view section, std::string_view key, int value);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  struct Found {
    std::size_t line = 0;
    bool found = false;
  };
  Found FindSection(std::string_view section) const;
  // The key's line within the section starting at `sectionLine`.
  Found FindKey(std::size_t sectionLine, std::string_view key) const;

  std::vector<std::string> lines_;
};

// Parses a decimal integer the way IniFile::GetInt does.
std::optional<int> ParseIniInt(std::string_view text);

}  // namespace pelun
