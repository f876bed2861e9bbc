// The Qt window: a view (form/window_view.h) over the window presenter. It
// holds the controls (MainWindowUi), feeds the user's doings to the
// presenter and carries out what the presenter shows and asks, with Qt.
#pragma once

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "form/window_presenter.h"
#include "form/window_view.h"
#include "ui/conditions_view.h"
#include "ui/window_layout.h"
#include "base/app_dirs.h"

namespace pelun {

class MainWindow : public QWidget, private WindowView {
  Q_OBJECT
 public:
  using RunState = pelun::RunState;

  // `programDir` is the folder that holds "db" (the executable's folder in
  // the program; tests point it at a copy).
  explicit MainWindow(std::filesystem::path programDir = {}, QWidget* parent = nullptr);
  // A window over the files `dirs` names (the program passes its own; see
  // base/app_dirs.h). Its warnings are shown once the window is on screen.
  explicit MainWindow(AppDirs dirs, QWidget* parent = nullptr);
  ~MainWindow() override;

  RunState State() const { return presenter_->State(); }
  // The presenter, for those that observe it (tests).
  WindowPresenter& Presenter() { return *presenter_; }
  bool TaskbarReady() const { return taskbarReady_; }
  bool DatabaseFound() const { return presenter_->DatabaseFound(); }
  // The output file of the last run started.
  QString SaveFileName() const;
  // A run is at work, or its end is being told.
  bool Running() const { return presenter_->Running(); }
  const std::filesystem::path& SettingsPath() const { return presenter_->Dirs().settingsFile; }
  const std::filesystem::path& DatabasePath() const { return presenter_->Dirs().databaseFile; }

  // The error report for an error that escapes the window's creation or its
  // message loop (no window to own it).
  static void ReportStartupError(const std::string& text);

 signals:
  // The program is to end (the database is missing, or a close confirmed
  // during a run has been carried out). The entry quits its event loop.
  void terminateRequested();
  // The start-up step has run (settings restored, or the database message
  // answered).
  void afterShowDone();
  // The city refresh's end has been told.
  void refreshFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // WindowView: the conditions, through ConditionsView.
  void ReadConditions(Conditions& values) override { conditions_.Read(values); }
  void ShowConditions(const Conditions& values) override { conditions_.Show(values); }
  void MoveFocus(Reaction::Focus focus) override { conditions_.MoveFocus(focus); }
  void EnableControls(const EnabledControls& enabled) override { conditions_.Enable(enabled); }
  // A run: the Cancel button, the busy cursor, the status label, the bar
  // with the launcher entry's progress (ui/taskbar.h), the alert.
  void FocusCancel() override;
  void ShowBusy(bool busy) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(std::optional<int> thousandths) override;
  void Alert() override;
  // Modal boxes and the save dialog (not native, so that it looks the same
  // on every desktop).
  Answer Ask(const Message& message) override;
  std::optional<SaveFileChoice> ChooseSaveFile(const SaveFileQuestion& question) override;
  // The desktop and the event loop: xdg-open, the program's end, queued
  // calls.
  void OpenFile(const std::filesystem::path& file, std::function<void()> failed) override;
  void Quit() override;
  void Post(std::function<void()> call) override;

  MainWindowUi ui_;
  ConditionsView conditions_{ui_};
  std::unique_ptr<WindowPresenter> presenter_;
  bool taskbarReady_ = false;
  bool afterShowPosted_ = false;
};

}  // namespace pelun
