/*
 * Sends taskbar progress as a D-Bus launcher-entry signal and keeps one process-wide backend
 * behind the free functions. TaskbarState holds the backend and whether it is held.
 * InitializeTaskbarAPI creates the default backend when none was set and asks it to connect; the
 * progress setters forward only while the backend is held. SetTaskbarBackend and
 * FinalizeTaskbarAPI clear the held flag, so InitializeTaskbarAPI must run again before progress
 * is sent.
 */
#include "ui/taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <cstdio>
#include <exception>

namespace pelun {
namespace {

class LauncherEntryBackend : public TaskbarBackend {
 public:
  LauncherEntryBackend(std::string appUri, std::string busAddress)
      : appUri_(std::move(appUri)), busAddress_(std::move(busAddress)) {}

  bool Initialize() override { return Bus().isConnected(); }

  bool SetState(unsigned flag) override {
    QVariantMap props;
    // Only flags 0 and 1 touch the fraction: 0 hides the bar, and 1 shows it at zero.
    switch (flag) {
      case 0:  // no progress
        props.insert(QStringLiteral("progress-visible"), false);
        break;
      case 1:  // indeterminate: the launcher has no such display; show an empty bar
        props.insert(QStringLiteral("progress"), 0.0);
        props.insert(QStringLiteral("progress-visible"), true);
        break;
      default:  // normal, error, paused: the bar stays as it is
        props.insert(QStringLiteral("progress-visible"), true);
        break;
    }
    return Send(props);
  }

  bool SetValue(std::uint64_t completed, std::uint64_t total) override {
    double progress = 0.0;
    // A zero total gives 0, and the fraction is capped at 1. For example, 3 of 4 sends 0.75 and 5
    // of 4 sends 1.0.
    if (total > 0) progress = static_cast<double>(completed) / static_cast<double>(total);
    if (progress > 1.0) progress = 1.0;
    QVariantMap props;
    props.insert(QStringLiteral("progress"), progress);
    props.insert(QStringLiteral("progress-visible"), true);
    return Send(props);
  }

 private:
  bool Send(const QVariantMap& props) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/pelun"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // The signal carries the desktop entry's URI and the property map; false means the bus did not
    // queue it.
    signal << QString::fromStdString(appUri_) << props;
    return Bus().send(signal);
  }

  QDBusConnection Bus() const {
    if (busAddress_.empty()) return QDBusConnection::sessionBus();
    const QString address = QString::fromStdString(busAddress_);
    // A given address opens a connection named after it, and Qt hands back an open connection of
    // the same name instead of dialling again.
    return QDBusConnection::connectToBus(address, QStringLiteral("pelun-taskbar ") + address);
  }

  std::string appUri_;
  std::string busAddress_;
};

struct TaskbarState {
  std::unique_ptr<TaskbarBackend> backend;
  // True only after the backend's Initialize returned true.
  bool held = false;
};

TaskbarState& Taskbar() {
  // A function-local static, created on first use.
  static TaskbarState taskbar;
  return taskbar;
}

}  // namespace

unsigned TaskbarStateFlag(TaskbarProgressState state) {
  switch (state) {
    case TaskbarProgressState::None:
      return 0;
    case TaskbarProgressState::Indeterminate:
      return 1;
    case TaskbarProgressState::Normal:
      return 2;
    case TaskbarProgressState::Error:
      return 4;
    case TaskbarProgressState::Paused:
      return 8;
  }
  // Reached only for a value outside the enumeration.
  return 0;
}

std::unique_ptr<TaskbarBackend> MakeLauncherEntryBackend(std::string appUri, std::string busAddress) {
  return std::make_unique<LauncherEntryBackend>(std::move(appUri), std::move(busAddress));
}

void SetTaskbarBackend(std::unique_ptr<TaskbarBackend> backend) {
  Taskbar().backend = std::move(backend);
  Taskbar().held = false;
}

bool InitializeTaskbarAPI() {
  TaskbarState& u = Taskbar();
  // Once the backend is held, later calls neither reconnect nor replace it.
  if (u.held) return true;
  try {
    if (!u.backend) u.backend = MakeLauncherEntryBackend();
    u.held = u.backend->Initialize();
  } catch (const std::exception& e) {
    // The launcher's progress is an extra: without it the window goes on,
    // and says why on stderr.
    std::fprintf(stderr, "pelun: no taskbar progress: %s\n", e.what());
    u.held = false;
  }
  return u.held;
}

bool SetTaskbarProgressState(TaskbarProgressState state) {
  TaskbarState& u = Taskbar();
  if (!u.held || !u.backend) return false;
  return u.backend->SetState(TaskbarStateFlag(state));
}

bool SetTaskbarProgressValue(std::uint64_t completed, std::uint64_t total) {
  TaskbarState& u = Taskbar();
  if (!u.held || !u.backend) return false;
  return u.backend->SetValue(completed, total);
}

// The backend is kept and only the held flag drops, so the next InitializeTaskbarAPI calls the
// backend's Initialize again.
void FinalizeTaskbarAPI() { Taskbar().held = false; }

}  // namespace pelun
