// Making way for the output file.
#include "cli/output_file.h"

#include <gtest/gtest.h>

#include "tests/cli/arguments_testing.h"
#include "tests/support/temp_dir.h"

namespace pelun::cli {
namespace {

using namespace fakes;
using pelun::test::TempDir;

TEST(CliOutputFile, ExistingFileIsDeletedFoldersAndUndeletableFilesAreRefused) {
  TempDir dir;
  const auto file = dir / "old.csv";
  pelun::test::WriteFileBytes(file, "old");
  PrepareOutputFile(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  PrepareOutputFile(dir / "absent.csv");  // nothing to do

  const auto [folder, s1] = Refusal([&] { PrepareOutputFile(dir.path()); });
  EXPECT_NE(folder.find("はフォルダです"), std::string::npos);
  EXPECT_EQ(s1, kExitOutputFile);
  EXPECT_TRUE(std::filesystem::exists(dir.path()));

  // Not even root may delete a file of /proc.
  const auto [locked, s2] = Refusal([&] { PrepareOutputFile("/proc/version"); });
  EXPECT_NE(locked.find("を置き換えられません"), std::string::npos) << locked;
  EXPECT_EQ(s2, kExitOutputFile);
}

}  // namespace
}  // namespace pelun::cli
