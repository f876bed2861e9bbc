// pelun: the window over the acquisition engine and the area database.
#include <QApplication>
#include <QLibraryInfo>
#include <QLockFile>
#include <QTranslator>

#include <cstdio>
#include <exception>

#include "form/entry_options.h"
#include "ui/main_window.h"
#include "ui/taskbar.h"
#include "base/app_dirs.h"
#include "base/paths.h"

int main(int argc, char* argv[]) {
  // The usage and the version need no window, and no lock.
  switch (pelun::ReadEntryOptions(argc, argv)) {
    case pelun::EntryAction::PrintHelp:
      std::fputs(pelun::EntryHelpText().c_str(), stdout);
      return 0;
    case pelun::EntryAction::PrintVersion:
      std::fputs(pelun::EntryVersionText().c_str(), stdout);
      return 0;
    case pelun::EntryAction::OpenWindow:
      break;
  }

  // One instance at a time. A lock left by a process that has died does not
  // count; a live one never goes stale.
  pelun::AppDirs dirs = pelun::PlanAppDirs(pelun::ExecutableDir(), pelun::UserEnvironment::FromProcess());
  QLockFile instanceLock(QString::fromStdU16String(dirs.lockFile.u16string()));
  instanceLock.setStaleLockTime(0);
  if (!instanceLock.tryLock(0)) {
    // The window shows nothing; whoever started it from a terminal is told.
    std::fputs(pelun::kAlreadyRunningMessage, stderr);
    return 1;
  }
  pelun::PrepareSettingsDir(dirs);
  pelun::PrepareDatabase(dirs);

  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelun"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelun"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pelun"));

    // The toolkit's own texts (dialog buttons, the file dialog) in Japanese.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QApplication::installTranslator(&qtTexts);
    }

    try {
      pelun::MainWindow frmMain(dirs);
      QObject::connect(
          &frmMain, &pelun::MainWindow::terminateRequested, &app, [] { QCoreApplication::exit(0); },
          Qt::QueuedConnection);
      frmMain.show();
      QApplication::exec();
    } catch (const std::exception& e) {
      pelun::MainWindow::ReportStartupError(e.what());
    } catch (...) {
      pelun::MainWindow::ReportStartupError(std::string());  // told with the general sentence
    }
    pelun::FinalizeTaskbarAPI();
  }
  instanceLock.unlock();
  return 0;
}
