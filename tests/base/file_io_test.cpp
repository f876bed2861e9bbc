// Whole files: the one write-beside-then-rename and the one read of a whole
// file, with the failures that must never cost the old file.
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A megabyte, written in pieces as the list writers do.
bool WriteMegabyte(std::ostream& out) {
  const std::string piece(4096, 'x');
  for (int i = 0; i < 256; ++i) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  return static_cast<bool>(out);
}

// A write that fails after the new file has opened: the disk is full (here,
// the file-size limit of a child process) halfway through.
TEST(FileIo, AWriteThatFailsAfterTheNewFileOpenedNeverReplacesTheOldFile) {
  TempDir dir;
  const fs::path file = dir / "list.csv";
  WriteFileBytes(file, "the old list\r\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const auto written = ReplaceFileWith(file, WriteMegabyte);
    _exit(!written && written.error().step == ReplaceFailure::Step::Write ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not told";
  EXPECT_EQ(ReadFileBytes(file), "the old list\r\n");
  EXPECT_FALSE(fs::exists(PartFileOf(file)));
}

TEST(FileIo, ReplacedOnlyWhenWholeAndNoPartFileLeftEitherWay) {
  TempDir dir;
  const fs::path file = dir / "list.csv";
  WriteFileBytes(file, "old");
  ASSERT_TRUE(ReplaceFileWith(file, "new"));
  EXPECT_EQ(ReadFileBytes(file), "new");
  EXPECT_FALSE(fs::exists(PartFileOf(file)));

  // The writer's own failure, a part file that cannot be made, a rename
  // that fails (a folder in the file's place).
  EXPECT_EQ(ReplaceFileWith(file, [](std::ostream&) { return false; }).error().step, ReplaceFailure::Step::Write);
  EXPECT_EQ(ReadFileBytes(file), "new");
  fs::create_directory(dir / "blocked.csv.part");
  EXPECT_EQ(ReplaceFileWith(dir / "blocked.csv", "x").error().step, ReplaceFailure::Step::Write);
  fs::create_directory(dir / "folder.csv");
  WriteFileBytes(dir / "folder.csv" / "inside", "kept");
  const auto renamed = ReplaceFileWith(dir / "folder.csv", "x");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().step, ReplaceFailure::Step::Rename);
  EXPECT_TRUE(renamed.error().code);
  EXPECT_EQ(ReadFileBytes(dir / "folder.csv" / "inside"), "kept");
  EXPECT_FALSE(fs::exists(dir / "folder.csv.part"));
  EXPECT_FALSE(fs::exists(PartFileOf(file)));
}

TEST(FileIo, ReadsAWholeFileOrSaysWhyNot) {
  TempDir dir;
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFileBytes(dir / "f", bytes);
  const auto read = ReadWholeFile(dir / "f");
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == bytes);
  WriteFileBytes(dir / "empty", "");
  EXPECT_EQ(*ReadWholeFile(dir / "empty"), "");
  EXPECT_FALSE(ReadWholeFile(dir / "missing"));
  EXPECT_FALSE(ReadWholeFile(dir.path()));
}

}  // namespace
}  // namespace pelun
