// The main window: a view over the form (form/): the conditions' rules and
// settings record (SearchForm), the run states (RunControl) and the
// messages. It feeds the controls' values and the user's doings in, and shows
// the states, enabled controls and texts that come out.
//
// The controls and their places come from MainWindowUi, the job's thread
// from JobRunner.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/job.h"
#include "form/messages.h"
#include "form/run_control.h"
#include "form/search_form.h"
#include "run/progress_estimate.h"
#include "ui/conditions_view.h"
#include "ui/window_layout.h"
#include "web/app_dirs.h"

namespace pelun {

class JobRunner;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  using RunState = pelun::RunState;

  // `programDir` is the folder that holds "db" (the executable's folder in
  // the program; tests point it at a copy).
  explicit MainWindow(std::filesystem::path programDir = {}, QWidget* parent = nullptr);
  // A window over the files `dirs` names (the program passes its own; see
  // web/app_dirs.h). Its warnings are shown once the window is on screen.
  explicit MainWindow(AppDirs dirs, QWidget* parent = nullptr);
  ~MainWindow() override;

  RunState State() const { return run_.State(); }
  bool TaskbarReady() const { return taskbarReady_; }
  bool DatabaseFound() const { return databaseFound_; }
  // The CSV file of the last job started.
  const QString& SaveFileName() const { return saveFileName_; }
  // The job in progress, or null once its end has arrived.
  Job* RunningJob() const;
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }
  const std::filesystem::path& DatabasePath() const { return databasePath_; }

  // The error report for an error that escapes the window's creation or its
  // message loop (no window to own it).
  static void ReportStartupError(const QString& text);

 signals:
  // The program is to end (the database is missing, or a close confirmed
  // during a job has been carried out). The entry quits its event loop.
  void terminateRequested();
  // The start-up step has run (settings restored, or the database message
  // answered).
  void afterShowDone();
  // A job's end has been handled; `outcome` is how the job ended.
  void jobFinished(pelun::JobOutcome outcome);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void finishStartUp();
  void startJob();
  void askToStop();
  void clearConditions();
  void refreshCityTable();
  void showAreaCount(int areaCount);
  void advanceAreaProgress();
  void showBusinessReached(const std::string& areaName, int done, int total);
  void handleJobEnd(const pelun::JobReport& report);

 private:
  // Hands the form a reaction to the user's doing: the controls' values go
  // in first, the values, focus and enabled controls come out after; an
  // error goes to the general report.
  void React(const std::function<Reaction()>& reaction);
  // Shows the enabled controls of the run state and the updated-only mode.
  void ShowEnabled();
  // The bar and the taskbar show the share of the work done.
  void ShowWorkDone();
  // Asks where to save; false when the user cancelled or the file cannot be
  // replaced (said so).
  bool ChooseOutputFile();
  void TellOutcome(const JobReport& report);
  // The close confirmed during a job, carried out once the job is gone.
  void FinishClosing();
  void BackToIdle();
  // Writes the status label, keeping its right edge in place.
  void SetStatus(const QString& text);
  // The general error report: a message box with the error's text (UTF-8).
  void ReportError(const std::string& text);
  // The message as a topmost box of the window; the answer given.
  Answer ShowMessage(const Message& message);
  // Runs a reaction; an error it does not catch goes to the general report.
  void Guarded(const std::function<void()>& reaction);
  void SaveSettings();

  MainWindowUi ui_;
  AppDirs dirs_;
  std::filesystem::path databasePath_;
  std::filesystem::path settingsPath_;
  std::unique_ptr<SearchForm> form_;
  ConditionsView view_{ui_};
  RunControl run_;
  std::unique_ptr<JobRunner> runner_;
  bool databaseFound_ = false;
  bool taskbarReady_ = false;
  bool afterShowPosted_ = false;
  QString saveFileName_;
  ProgressTracker progress_;
};

}  // namespace pelun

Q_DECLARE_METATYPE(pelun::JobOutcome)
