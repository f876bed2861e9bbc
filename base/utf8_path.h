// File names as the program holds them (UTF-8 text) and as the file system
// takes them. On Windows a path made from a narrow string reads it in the
// system's code page and a name like "東京.csv" would be spoiled; these read
// and write UTF-8 on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelun {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace pelun
