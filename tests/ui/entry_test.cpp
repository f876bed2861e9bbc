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
  void Start(QProcess& p, const QStringList& args = {}, const QString& platform = QStringLiteral("offscreen")) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("TMPDIR", QString::fromStdString((dir.path() / "tmp").string()));
    env.insert("PELUN_CONNECT_TO", "::127.0.0.1:1");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString((dir.path() / "pelun").string()), args);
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

TEST(EntryTest, ASecondStartExitsAtOnceWithStatusOneAndSaysWhyOnlyOnStderr) {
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
  EXPECT_EQ(second.readAllStandardError().toStdString(),
            "pelun: Pelun はすでに起動しています。同時に動かせるのは 1 つだけです。\n"
            "pelun: Pelun is already running; only one copy runs at a time.\n");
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

// --help and --version print and end before the toolkit starts: with a
// platform that has no display they would otherwise abort, and while a copy
// runs they would otherwise be refused as a second copy.
TEST(EntryTest, HelpAndVersionPrintWithoutAWindowOrTheLock) {
  ProgramCopy program;
  QProcess first;
  program.Start(first);
  ASSERT_TRUE(WaitUntil([&] { return program.LockedBy(first.processId()); }, 30000));

  struct Case {
    QStringList args;
    std::string starts;
  };
  for (const Case& c :
       {Case{{"--help"}, "使い方: pelun [--help | --version]\n"}, Case{{"-h"}, "使い方: pelun [--help | --version]\n"},
        Case{{"--version"}, "pelun 1."}, Case{{"--version", "--help"}, "使い方: pelun"}}) {
    QProcess p;
    program.Start(p, c.args, QStringLiteral("xcb"));
    ASSERT_TRUE(p.waitForFinished(30000)) << c.args.join(' ').toStdString();
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.exitCode(), 0) << c.args.join(' ').toStdString();
    EXPECT_EQ(out.rfind(c.starts, 0), 0u) << out;
    EXPECT_TRUE(p.readAllStandardError().isEmpty()) << c.args.join(' ').toStdString();
  }
  EXPECT_TRUE(program.LockedBy(first.processId()));
  Stop(first);
}

}  // namespace
}  // namespace pelun::test
