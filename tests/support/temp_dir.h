// Small helpers shared by the test executables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelun::test {

// A fresh folder under the system's temp folder, removed with its contents
// when the object goes.
// The area database beside the test programs (BUILD/bin/db), as a program
// in the build folder opens it.
std::filesystem::path DatabaseBesideTheTests();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pelun::test
