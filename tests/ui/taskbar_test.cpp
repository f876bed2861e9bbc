// Taskbar progress: the launcher entry signal on a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <QStandardPaths>

#include "tests/ui/ui_harness.h"
#include "ui/taskbar.h"

namespace pelun::test {
namespace {

// A bus of our own, for the length of one test.
class PrivateBus {
 public:
  // Runs a bus daemon of its own and reads the bus address from the first line it prints. If the
  // daemon is not found, does not start within 10000 ms or prints nothing within 20000 ms, the
  // address stays empty and the test is skipped.
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    process_.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!process_.waitForStarted(10000)) return;
    if (!WaitUntil([&] { return process_.canReadLine(); }, 20000)) return;
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  // Asks the daemon to stop and kills it if it has not finished after 10000 ms.
  ~PrivateBus() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(10000)) process_.kill();
    }
  }
  const QString& Address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

// Collects the Update signals seen on the bus.
class Listener : public QObject {
  Q_OBJECT
 public:
  std::vector<QVariantMap> updates;
  QStringList uris;
 public slots:
  // Ignores messages without exactly two arguments; the first is the entry URI and the second the
  // map of properties.
  void OnUpdate(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 2) return;
    uris << args[0].toString();
    updates.push_back(qdbus_cast<QVariantMap>(args[1]));
  }
};

class TaskbarTest : public ::testing::Test {
 protected:
  // Clears the backend so no later test sees this test's bus or connection.
  void TearDown() override { SetTaskbarBackend(nullptr); }
};

// Each state maps to its own bit (0, 1, 2, 4, 8); values outside the enum, such as 5 and -1, map
// to 0.
TEST_F(TaskbarTest, StatesMapToThePlatformFlags) {
  EXPECT_EQ(TaskbarStateFlag(TaskbarProgressState::None), 0u);
  EXPECT_EQ(TaskbarStateFlag(TaskbarProgressState::Indeterminate), 1u);
  EXPECT_EQ(TaskbarStateFlag(TaskbarProgressState::Normal), 2u);
  EXPECT_EQ(TaskbarStateFlag(TaskbarProgressState::Error), 4u);
  EXPECT_EQ(TaskbarStateFlag(TaskbarProgressState::Paused), 8u);
  EXPECT_EQ(TaskbarStateFlag(static_cast<TaskbarProgressState>(5)), 0u);
  EXPECT_EQ(TaskbarStateFlag(static_cast<TaskbarProgressState>(-1)), 0u);
}

TEST_F(TaskbarTest, WithoutABusNothingIsHeldAndEveryCallReportsFalse) {
  // The address points to a socket that does not exist, so every call returns false, before
  // InitializeTaskbarAPI as well as after it.
  SetTaskbarBackend(MakeLauncherEntryBackend("application://pelun.desktop", "unix:path=/nonexistent/pelun-bus"));
  EXPECT_FALSE(SetTaskbarProgressValue(1, 3));
  EXPECT_FALSE(InitializeTaskbarAPI());
  EXPECT_FALSE(SetTaskbarProgressState(TaskbarProgressState::None));
  EXPECT_FALSE(SetTaskbarProgressValue(1, 3));
}

TEST_F(TaskbarTest, ProgressGoesOutAsLauncherEntryUpdates) {
  PrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  QDBusConnection receiver = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("test-receiver"));
  ASSERT_TRUE(receiver.isConnected());
  Listener listener;
  ASSERT_TRUE(receiver.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                               QStringLiteral("Update"), &listener, SLOT(OnUpdate(QDBusMessage))));

  SetTaskbarBackend(MakeLauncherEntryBackend("application://pelun.desktop", bus.Address().toStdString()));
  ASSERT_TRUE(InitializeTaskbarAPI());
  EXPECT_TRUE(InitializeTaskbarAPI());  // already held
  // 1 of 3 sends progress 1/3 and shows the bar, 3 of 3 sends 1.0, and the None state hides the
  // bar: three updates in this order, all for the same URI.
  EXPECT_TRUE(SetTaskbarProgressValue(1, 3));
  EXPECT_TRUE(SetTaskbarProgressValue(3, 3));
  EXPECT_TRUE(SetTaskbarProgressState(TaskbarProgressState::None));
  ASSERT_TRUE(WaitUntil([&] { return listener.updates.size() == 3; }, 20000));
  EXPECT_EQ(listener.uris, QStringList(3, QStringLiteral("application://pelun.desktop")));
  EXPECT_NEAR(listener.updates[0].value("progress").toDouble(), 1.0 / 3.0, 1e-9);
  EXPECT_TRUE(listener.updates[0].value("progress-visible").toBool());
  EXPECT_DOUBLE_EQ(listener.updates[1].value("progress").toDouble(), 1.0);
  EXPECT_FALSE(listener.updates[2].value("progress-visible").toBool());

  FinalizeTaskbarAPI();
  // After FinalizeTaskbarAPI the backend no longer sends anything, so the call returns false.
  EXPECT_FALSE(SetTaskbarProgressValue(1, 2));
  // Both named connections are dropped, so a later test's bus does not reuse a connection to this
  // daemon.
  QDBusConnection::disconnectFromBus(QStringLiteral("test-receiver"));
  QDBusConnection::disconnectFromBus(QStringLiteral("pelun-taskbar ") + bus.Address());
}

}  // namespace
}  // namespace pelun::test

#include "taskbar_test.moc"
