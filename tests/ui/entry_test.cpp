// The program's entry: one instance at a time.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

// A copy of the program in a folder of its own, with its own temp folder
// (where the instance lock lives).
class ProgramCopy {
 public:
  ProgramCopy() {
    std::filesystem::copy_file(BinDir() / "pelun", dir.path() / "pelun");
    std::filesystem::create_directories(dir.path() / "tmp");
  }
  std::filesystem::path Lock() const { return dir.path() / "tmp" / "pelun_to_csv.lock"; }
  void Start(QProcess& p) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", QString::fromStdString((dir.path() / "tmp").string()));
    env.insert("PELUN_CONNECT_TO", "::127.0.0.1:1");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString((dir.path() / "pelun").string()), {});
    ASSERT_TRUE(p.waitForStarted(20000));
  }
  // The lock names process `pid`.
  bool LockedBy(qint64 pid) const {
    const std::string text = std::filesystem::exists(Lock()) ? ReadFileBytes(Lock()) : "";
    return text.rfind(std::to_string(pid) + "\n", 0) == 0;
  }
  ProgramDir dir;
};

void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.kill();
  p.waitForFinished(20000);
}

TEST(EntryTest, ASecondStartExitsAtOnceWithStatusOneAndShowsNothing) {
  ProgramCopy program;
  QProcess first;
  program.Start(first);
  ASSERT_TRUE(WaitUntil([&] { return program.LockedBy(first.processId()); }, 30000));

  QProcess second;
  program.Start(second);
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(second.readAllStandardError().isEmpty());
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(program.LockedBy(first.processId()));
  Stop(first);
}

TEST(EntryTest, ALockLeftByADeadProcessDoesNotBlock) {
  ProgramCopy program;
  QProcess first;
  program.Start(first);
  ASSERT_TRUE(WaitUntil([&] { return program.LockedBy(first.processId()); }, 30000));
  Stop(first);  // killed: the lock file stays behind
  ASSERT_TRUE(std::filesystem::exists(program.Lock()));

  QProcess second;
  program.Start(second);
  EXPECT_TRUE(WaitUntil([&] { return program.LockedBy(second.processId()); }, 30000));
  EXPECT_EQ(second.state(), QProcess::Running);
  Stop(second);
}

}  // namespace
}  // namespace pelun::test
