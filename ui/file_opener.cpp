#include "ui/file_opener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QUrl>

namespace pelun {

void OpenWithAssociatedProgram(const QString& file, QObject* context, std::function<void()> failed) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // Not a child of the window: destroying it would end xdg-open, and with
  // it a program that runs in its place.
  auto* opener = new QProcess;
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({file});
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its reason, for a terminal
  const QPointer<QObject> guard(context);
  auto fail = [guard, failed] {
    if (guard && failed) failed();
  };
  QObject::connect(opener, &QProcess::finished, opener, [opener, fail](int exitCode, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || exitCode != 0) fail();
    opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;  // the end is told by finished
    fail();
    opener->deleteLater();
  });
  opener->start();
#else
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)) && failed) failed();
  (void)context;
#endif
}

}  // namespace pelun
