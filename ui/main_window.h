// The main window: the search conditions, the settings file and the run
// control of one acquisition job.
//
// The engine and the area database work in code page 932 byte strings; the
// window converts at its edges (Cp932ToUtf8 / Utf8ToCp932).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "areas/area_db.h"
#include "engine/job.h"
#include "web/app_dirs.h"

namespace pelun {

// A list of check boxes. clickCheck is emitted only when the user toggles a
// mark (mouse or space bar), never when the program sets one.
class CheckListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CheckListBox(QWidget* parent = nullptr);
  // Replaces the items; all come unchecked.
  void SetItems(const QStringList& texts);
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  void SetAllChecked(bool checked);
  bool AnyUnchecked() const;
  // The marks as "1"/"0", one character per item.
  std::string Marks() const;

 signals:
  void clickCheck(int row);

 private:
  int programmatic_ = 0;
};

// The keyword field: at most kMaxBytes bytes of code page 932 text.
class KeywordEdit : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxBytes = 50;
  explicit KeywordEdit(QWidget* parent = nullptr);

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class WindowJobHost;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `programDir` is the folder that holds "db" (the executable's folder in
  // the program; tests point it at a copy).
  explicit MainWindow(std::filesystem::path programDir = {}, QWidget* parent = nullptr);
  // A window over the files `dirs` names (the program passes its own; see
  // web/app_dirs.h). Its warnings are shown once the window is on screen.
  explicit MainWindow(AppDirs dirs, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Controls, in declaration order.
  QLabel* lblStatus = nullptr;
  QLabel* lblService = nullptr;
  QLabel* lblWord = nullptr;
  KeywordEdit* txtWord = nullptr;
  QPushButton* btnAction = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnUpdateArea = nullptr;
  QComboBox* cmbArea = nullptr;
  QComboBox* cmbService = nullptr;
  QCheckBox* chkArea = nullptr;
  QCheckBox* chkCompany = nullptr;
  QCheckBox* chkUpdate = nullptr;
  QRadioButton* rdoWord1 = nullptr;
  QRadioButton* rdoWord2 = nullptr;
  CheckListBox* clstArea = nullptr;
  CheckListBox* clstCompany = nullptr;
  QGroupBox* grp01 = nullptr;
  QProgressBar* prgBar = nullptr;

  // Window state the job shares.
  int EndCode() const { return endCode_; }
  bool TaskbarReady() const { return taskbarReady_; }
  bool DatabaseFound() const { return databaseFound_; }
  const QString& SaveFileName() const { return saveFileName_; }
  // The job in progress, or null once its end has been handled.
  Job* RunningJob() const;
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }
  const std::filesystem::path& DatabasePath() const { return databasePath_; }

  // Handlers.
  void chkAreaClick();
  void clstAreaClickCheck();
  void chkCompanyClick();
  void clstCompanyClickCheck();
  void cmbAreaClick();
  void chkUpdateClick();
  void txtWordDblClick();
  void btnClearClick();
  void btnActionClick();
  // The Cancel button, a click in code (fromJobEnd false), and the job's end
  // (fromJobEnd true).
  void btnCancelClick(bool fromJobEnd = false);
  void btnUpdateAreaClick();

  void FillAreaList();
  void LoadSettings();
  void SaveSettings();
  void AfterShow();

  // Writes the status label, keeping its right edge in place.
  void SetStatus(const QString& text);

  // The general error report: a message box with the error's text.
  void ReportError(const QString& text);
  // The same report for an error that escapes the window's creation or its
  // message loop (no window to own it).
  static void ReportStartupError(const QString& text);

  // A topmost message box of the window. Returns the button pressed.
  QMessageBox::StandardButton ShowMessage(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                          QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

 signals:
  // The program is to end (the database is missing, or a close confirmed
  // during a job has been carried out). The entry quits its event loop.
  void terminateRequested();
  // AfterShow has run (settings restored, or the database message answered).
  void afterShowDone();
  // A job's end has been handled (FinishJob returned).
  void jobFinished(int endCode);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class WindowJobHost;
  struct JobSlot;

  void FormCreate();
  void BuildControls();
  void FinishJob(int endCode);
  void SetConditionsEnabled(bool enabled);
  void ApplyUpdateMode();
  // The request the conditions make, without its output file and with the
  // cities' codes still empty.
  JobRequest ReadRequest() const;
  // Fills in the cities' codes from the area database; a city it cannot
  // give a code for is searched without one.
  void LookUpCityCodes(JobRequest& request);
  // Job host steps (window thread).
  void HostInitProgress(int areaCount);
  void HostStepProgress();
  void HostShowStatus(const std::string& areaName, int done, int total);
  void HostEndJob(const JobReport& report);
  void ReapJobs();
  void WaitForJobs();
  // Runs a handler; an error it does not catch goes to the general report.
  void Guarded(const std::function<void()>& handler);

  AppDirs dirs_;
  std::filesystem::path databasePath_;
  std::filesystem::path settingsPath_;
  std::unique_ptr<AreaDb> db_;
  bool databaseFound_ = false;
  bool taskbarReady_ = false;
  bool afterShowPosted_ = false;
  int endCode_ = 0;
  JobReport jobReport_;
  QString saveFileName_;
  std::unique_ptr<JobSlot> job_;
  std::vector<std::unique_ptr<JobSlot>> endedJobs_;
};

// The window's font: "ＭＳ Ｐゴシック", else MS PGothic or IPAPGothic, at
// `pixels` pixels.
QFont WindowFont(int pixels);

}  // namespace pelun
