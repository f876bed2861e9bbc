#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QShowEvent>
#include <QUrl>

#include <optional>
#include <system_error>

#include "areas/city_refresh.h"
#include "run/output_target.h"
#include "ui/job_runner.h"
#include "ui/taskbar.h"
#include "web/paths.h"

namespace pelun {
namespace {

// The progress bar's range: the share of the work done, in thousandths.
constexpr int kProgressSteps = 1000;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

std::filesystem::path LocalPath(const QString& file) { return QFile::encodeName(file).toStdString(); }

}  // namespace

MainWindow::MainWindow(std::filesystem::path programDir, QWidget* parent)
    : MainWindow(PortableAppDirs(programDir.empty() ? ExecutableDir() : programDir), parent) {}

MainWindow::MainWindow(AppDirs dirs, QWidget* parent) : QWidget(parent), dirs_(std::move(dirs)) {
  settingsPath_ = dirs_.settingsFile;
  databasePath_ = dirs_.databaseFile;
  form_ = std::make_unique<SearchForm>(databasePath_);
  ui_.setupUi(this, form_->Values());
  runner_ = std::make_unique<JobRunner>();

  // Check boxes: any change of state; check lists: the user's toggles only;
  // the area combo: the user's picks only.
  connect(ui_.chkArea, &QCheckBox::toggled, this, [this] { React([this] { return form_->AllAreasChanged(); }); });
  connect(ui_.chkCompany, &QCheckBox::toggled, this,
          [this] { React([this] { return form_->AllCompaniesChanged(); }); });
  connect(ui_.chkUpdate, &QCheckBox::toggled, this, [this] { React([] { return Reaction{}; }); });
  connect(ui_.clstArea, &CheckListBox::userToggled, this, [this] {
    React([this] {
      form_->AreaToggled();
      return Reaction{};
    });
  });
  connect(ui_.clstCompany, &CheckListBox::userToggled, this, [this] {
    React([this] {
      form_->CompanyToggled();
      return Reaction{};
    });
  });
  connect(ui_.cmbArea, &QComboBox::activated, this, [this] { React([this] { return form_->AreaEntryPicked(); }); });
  connect(ui_.txtWord, &KeywordEdit::doubleClicked, ui_.txtWord, &QLineEdit::selectAll);
  connect(ui_.btnClear, &QPushButton::clicked, this, [this] { Guarded([this] { clearConditions(); }); });
  connect(ui_.btnAction, &QPushButton::clicked, this, [this] { Guarded([this] { startJob(); }); });
  connect(ui_.btnCancel, &QPushButton::clicked, this, [this] { Guarded([this] { askToStop(); }); });
  connect(ui_.btnUpdateArea, &QPushButton::clicked, this, [this] { Guarded([this] { refreshCityTable(); }); });
  connect(runner_.get(), &JobRunner::areaCountKnown, this, &MainWindow::showAreaCount);
  connect(runner_.get(), &JobRunner::areaStarted, this, &MainWindow::advanceAreaProgress);
  connect(runner_.get(), &JobRunner::businessReached, this, &MainWindow::showBusinessReached);
  connect(runner_.get(), &JobRunner::ended, this,
          [this](const JobReport& report) { Guarded([&] { handleJobEnd(report); }); });

#ifdef _WIN32
  // Taskbar progress exists from Windows 7 (6.1) on.
  {
    OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (GetVersionExW(&vi) && vi.dwMajorVersion >= 6 && vi.dwMinorVersion >= 1) taskbarReady_ = InitializeTaskbarAPI();
  }
#else
  taskbarReady_ = InitializeTaskbarAPI();
#endif
  std::error_code ec;
  databaseFound_ = std::filesystem::is_regular_file(databasePath_, ec);
}

MainWindow::~MainWindow() {
  // The window goes while a job works: the runner stops it and lets its
  // remaining calls pass without touching the window.
  if (runner_->Current() && QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  runner_.reset();
}

Job* MainWindow::RunningJob() const { return runner_->Current(); }

// ---------------------------------------------------------------------------
// Start-up and closing

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The start-up step runs once the window is on screen and the show event
  // is over.
  if (!afterShowPosted_) {
    afterShowPosted_ = true;
    QMetaObject::invokeMethod(this, &MainWindow::finishStartUp, Qt::QueuedConnection);
  }
}

void MainWindow::finishStartUp() {
  // A per-user folder that could not be prepared: said once, then the window
  // goes on with what it has.
  for (const std::string& warning : dirs_.warnings) ShowMessage(SettingsWarning(warning));
  if (databaseFound_) {
    React([this] { return form_->Restore(LoadSettingsFile(settingsPath_)); });
  } else {
    ShowMessage(DatabaseMissingMessage());
    emit terminateRequested();
  }
  emit afterShowDone();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (run_.Apply(RunEvent::CloseAsked) == RunEffect::SaveAndClose) {
    SaveSettings();
    event->accept();
    return;
  }
  event->ignore();
  if (ShowMessage(CloseQuestion()) != Answer::Yes) return;
  const std::optional<RunEffect> effect = run_.Apply(RunEvent::CloseConfirmed);
  Job* const job = runner_->Current();
  if (effect == RunEffect::StopJob && job) {
    // A job whose work is over but whose end has not arrived yet: the end
    // closes the program.
    if (job->Running()) job->Stop();
  } else {
    // The job has ended meanwhile (its end message may be up).
    FinishClosing();
  }
}

void MainWindow::FinishClosing() {
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  ui_.btnCancel->setEnabled(false);
  run_.Apply(RunEvent::JobEnded);
  SaveSettings();
  emit terminateRequested();
}

void MainWindow::SaveSettings() {
  Guarded([this] {
    view_.Read(form_->Values());
    SaveSettingsFile(settingsPath_, form_->Record());
  });
}

// ---------------------------------------------------------------------------
// The conditions

void MainWindow::React(const std::function<Reaction()>& reaction) {
  Reaction done;
  try {
    view_.Read(form_->Values());
    done = reaction();
  } catch (const std::exception& e) {
    done.error = e.what();
  } catch (...) {
    done.error = std::string();
  }
  view_.Show(form_->Values());
  view_.MoveFocus(done.focus);
  ShowEnabled();
  if (done.error) ReportError(*done.error);
}

void MainWindow::ShowEnabled() { view_.Enable(EnabledIn(run_.State(), form_->Values().updatedOnly)); }

void MainWindow::clearConditions() {
  if (ShowMessage(ClearQuestion()) != Answer::Yes) return;
  React([this] { return form_->Clear(); });
}

// ---------------------------------------------------------------------------
// Start and stop

bool MainWindow::ChooseOutputFile() {
  const SaveDialogTexts texts = SaveDialog();
  saveFileName_ = Q(texts.proposedName);
  QString chosen;
  {
    QFileDialog saveDlg(this, Q(texts.title));
    saveDlg.setObjectName(QStringLiteral("saveDlg"));
    saveDlg.setOption(QFileDialog::DontUseNativeDialog, true);
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setNameFilter(Q(texts.filterName));
    saveDlg.selectFile(saveFileName_);
    saveDlg.setSizeGripEnabled(true);
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty()) return false;
    chosen = saveDlg.selectedFiles().first();
  }
  saveFileName_ = Q(WithCsvExtension(chosen.toStdString()));

  // An existing file stays until the job has its first row; one that could
  // not be replaced then is refused now.
  const OutputTarget target = CheckOutputTarget(LocalPath(saveFileName_));
  if (target == OutputTarget::Folder || target == OutputTarget::Locked) {
    ShowMessage(FileInUseMessage());
    return false;
  }
  return true;
}

void MainWindow::startJob() {
  if (!run_.Find(RunEvent::StartAccepted)) return;
  view_.Read(form_->Values());
  JobRequest request = form_->Request();
  if (const RequestProblem problem = CheckRequest(request); problem != RequestProblem::None) {
    ShowMessage(RefusalMessage(problem));
    return;
  }
  if (!ChooseOutputFile()) return;

  run_.Apply(RunEvent::StartAccepted);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  ShowEnabled();
  SetStatus(Q(StartStatusText()));
  ui_.prgBar->setValue(0);
  ui_.btnCancel->setFocus();
  repaint();

  if (!runner_->Current()) {
    request.output = LocalPath(saveFileName_);
    form_->LookUpCityCodes(request);
    runner_->Start(std::move(request));  // no retries
  }
}

void MainWindow::askToStop() {
  Job* const asked = runner_->Current();
  // No job (its end is being told), or its work is over and its end will
  // settle it; a stop already asked for winds down.
  const std::optional<RunTransition> click = run_.Find(RunEvent::CancelClicked);
  if (!click || click->effect != RunEffect::AskToStop || !asked || !asked->Running()) return;
  // The job may have ended, or the window been closed, while the question
  // was up.
  if (ShowMessage(StopQuestion()) == Answer::Yes && runner_->Current() == asked &&
      run_.Apply(RunEvent::StopConfirmed) == RunEffect::StopJob) {
    asked->Stop();
  }
}

void MainWindow::refreshCityTable() {
  // The city table refresh, on the window's thread. The button is hidden and
  // disabled, so this never runs beside a job.
  RefreshOptions options;
  options.progress = [this](int prefecture) {
    SetStatus(Q(RefreshStatusText(prefecture)));
    ui_.lblStatus->repaint();
    QCoreApplication::processEvents();
  };
  const RefreshResult result = RefreshCities(form_->Areas(), options);
  ShowMessage(result.Replaced() ? RefreshDoneMessage() : RefreshFailedMessage(result.message));
}

// ---------------------------------------------------------------------------
// The job's progress and end

void MainWindow::showAreaCount(int areaCount) {
  progress_.SetAreaCount(areaCount);
  ui_.prgBar->setRange(0, kProgressSteps);
  ui_.prgBar->setValue(0);
}

void MainWindow::advanceAreaProgress() {
  progress_.AreaStarted();
  ShowWorkDone();
}

void MainWindow::ShowWorkDone() {
  const int value = static_cast<int>(WorkShare(progress_.State()) * ui_.prgBar->maximum() + 0.5);
  if (value == ui_.prgBar->value()) return;
  ui_.prgBar->setValue(value);
  if (taskbarReady_) {
    SetTaskbarProgressValue(static_cast<std::uint64_t>(ui_.prgBar->value()),
                            static_cast<std::uint64_t>(ui_.prgBar->maximum()));
  }
}

void MainWindow::showBusinessReached(const std::string& areaName, int done, int total) {
  progress_.BusinessReached(done, total);
  ShowWorkDone();
  SetStatus(Q(BusinessStatusText(areaName, done, total)));
}

void MainWindow::handleJobEnd(const JobReport& report) {
  const std::optional<RunTransition> end = run_.Find(RunEvent::JobEnded);
  if (end && end->effect == RunEffect::SaveAndQuit) {
    FinishClosing();
    emit jobFinished(report.outcome);
    return;
  }
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // A stop the user asked for ends silently.
  if (!end || end->effect == RunEffect::TellOutcome) TellOutcome(report);
  BackToIdle();
  emit jobFinished(report.outcome);
}

void MainWindow::TellOutcome(const JobReport& report) {
  const EndOfRun end = EndOfRunFor(report);
  if (end.alert) {
    QApplication::beep();
    QApplication::alert(this, 0);
  }
  if (!end.message) return;
  if (ShowMessage(*end.message) != Answer::Yes || !end.offersToOpen) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(LocalPath(saveFileName_), ec)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(saveFileName_));
  } else {
    ShowMessage(FileMissingMessage());
  }
}

void MainWindow::BackToIdle() {
  if (taskbarReady_) SetTaskbarProgressState(TaskbarProgressState::None);
  SetStatus(QString());
  ui_.prgBar->setValue(0);
  run_.Apply(RunEvent::JobEnded);
  ShowEnabled();
}

// ---------------------------------------------------------------------------
// Messages

void MainWindow::Guarded(const std::function<void()>& reaction) {
  try {
    reaction();
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError(std::string());
  }
}

void MainWindow::ReportError(const std::string& text) { ShowMessage(ErrorMessage(text)); }

void MainWindow::ReportStartupError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelun"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

Answer MainWindow::ShowMessage(const Message& message) {
  static const QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Question,
                                             QMessageBox::Critical};
  QString shown = Q(message.text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const bool yesNo = message.buttons == MessageButtons::YesNo;
  QMessageBox box(kIcons[static_cast<int>(message.icon)], Q(message.caption), shown,
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setDefaultButton(message.defaultAnswer == Answer::Yes  ? QMessageBox::Yes
                       : message.defaultAnswer == Answer::No ? QMessageBox::No
                                                             : QMessageBox::Ok);
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return yesNo ? Answer::No : Answer::Ok;
  }
}

void MainWindow::SetStatus(const QString& text) {
  // Sized to its text and grown to the left from its right edge.
  QLabel* status = ui_.lblStatus;
  const int right = status->x() + status->width();
  status->setText(text);
  const int width = status->fontMetrics().horizontalAdvance(text);
  status->setGeometry(right - width, status->y(), width, status->height());
}

}  // namespace pelun
