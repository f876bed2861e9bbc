// Where the output file may go.
#include "cli/output_file.h"

#include <gtest/gtest.h>

#include "tests/cli/arguments_testing.h"
#include "tests/support/temp_dir.h"

namespace pelun::cli {
namespace {

using namespace fakes;
using pelun::test::TempDir;

TEST(CliOutputFile, AnExistingFileStaysFoldersAndUnreplaceableFilesAreRefused) {
  TempDir dir;
  const auto file = dir / "old.csv";
  pelun::test::WriteFileBytes(file, "old");
  CheckOutputFile(file);
  EXPECT_EQ(pelun::test::ReadFileBytes(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "the probe leaves nothing";
  CheckOutputFile(dir / "absent.csv");  // nothing to do

  const auto [folder, s1] = Refusal([&] { CheckOutputFile(dir.path()); });
  EXPECT_NE(folder.find("はフォルダです"), std::string::npos);
  EXPECT_EQ(s1, kExitOutputFile);
  EXPECT_TRUE(std::filesystem::exists(dir.path()));

  // Nothing can be written beside a file of /proc.
  const auto [locked, s2] = Refusal([&] { CheckOutputFile("/proc/version"); });
  EXPECT_NE(locked.find("を置き換えられません"), std::string::npos) << locked;
  EXPECT_EQ(s2, kExitOutputFile);
}

}  // namespace
}  // namespace pelun::cli
