#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QShowEvent>
#include <QUrl>

#include <system_error>

#include "areas/city_refresh.h"
#include "engine/job_notes.h"
#include "ui/job_runner.h"
#include "ui/search_form.h"
#include "ui/taskbar.h"
#include "web/paths.h"
#include "web/text.h"

namespace pelun {
namespace {

QString FromCp(const std::string& cp932) { return QString::fromStdString(Cp932ToUtf8(cp932)); }

// The window's words for a request it will not start.
QString ProblemMessage(RequestProblem problem) {
  switch (problem) {
    case RequestProblem::UpdatedOnlyWithCities:
      return QStringLiteral("更新された介護情報の取得は市区町村ごとにはできません。\r\n"
                            "全都道府県一覧から都道府県を指定してください。");
    case RequestProblem::NoArea:
      return QStringLiteral("取得する地域は1つ以上を指定してください。");
    case RequestProblem::KeywordTooLong:
      return QStringLiteral("キーワードは全角25文字（半角50文字）までで指定してください。");
    case RequestProblem::None:
      break;
  }
  return {};
}

// Lines for the end message about what the job could not collect: areas
// whose listing did not arrive whole, pages it could not read. Each line ends
// with a line break; empty when there is nothing to say.
QString JobNotes(const JobReport& report) {
  QString notes;
  if (!report.incompleteAreas.empty()) {
    QStringList names;
    for (const auto& area : report.incompleteAreas) names << FromCp(area.name);
    notes += QStringLiteral("一覧を最後まで取得できなかった地域があります: ") + names.join(QStringLiteral("、")) +
             QStringLiteral("\n");
  }
  if (!report.notUnderstoodUrls.empty())
    notes += QStringLiteral("内容を読み取れなかったページが %1件あります。サイトのページの形式が変わった可能性があります。\n")
                 .arg(report.notUnderstoodUrls.size());
  if (const std::string note = OtherServicesNote(report); !note.empty())
    notes += QString::fromStdString(note) + QStringLiteral("\n");
  return notes;
}

std::filesystem::path LocalPath(const QString& file) { return QFile::encodeName(file).toStdString(); }

}  // namespace

MainWindow::MainWindow(std::filesystem::path programDir, QWidget* parent)
    : MainWindow(PortableAppDirs(programDir.empty() ? ExecutableDir() : programDir), parent) {}

MainWindow::MainWindow(AppDirs dirs, QWidget* parent) : QWidget(parent), dirs_(std::move(dirs)) {
  settingsPath_ = dirs_.settingsFile;
  databasePath_ = dirs_.databaseFile;
  ui_.setupUi(this);
  form_ = std::make_unique<SearchForm>(ui_, databasePath_);
  runner_ = std::make_unique<JobRunner>();

  connect(form_.get(), &SearchForm::failed, this, &MainWindow::ReportError);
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
  for (const std::string& warning : dirs_.warnings) {
    ShowMessage(QString::fromStdString(warning), QStringLiteral("設定エラー"), QMessageBox::Information);
  }
  if (databaseFound_) {
    Guarded([this] { form_->LoadSettings(settingsPath_); });
  } else {
    ShowMessage(QStringLiteral("DBファイルの設定が正しくありません。\n管理者に確認してください。"),
                QStringLiteral("設定エラー"), QMessageBox::Information);
    emit terminateRequested();
  }
  emit afterShowDone();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (state_ == RunState::Idle) {
    SaveSettings();
    event->accept();
    return;
  }
  event->ignore();
  const auto answer = ShowMessage(QStringLiteral("取得処理の実行中ですが終了しますか？"), QStringLiteral("終了確認"),
                                  QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes) return;
  state_ = RunState::Closing;
  if (Job* job = runner_->Current()) {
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
  state_ = RunState::Idle;
  SaveSettings();
  emit terminateRequested();
}

void MainWindow::SaveSettings() {
  Guarded([this] { form_->SaveSettings(settingsPath_); });
}

// ---------------------------------------------------------------------------
// The commands

void MainWindow::clearConditions() {
  if (ShowMessage(QStringLiteral("設定した条件を初期化します。\nよろしいですか？"), QStringLiteral("変更確認"),
                  QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
    return;
  }
  form_->Clear();
}

bool MainWindow::ChooseOutputFile() {
  saveFileName_ = QStringLiteral("介護事業所一覧.csv");
  QString chosen;
  {
    QFileDialog saveDlg(this, QStringLiteral("取得情報の保存先を指定してください"));
    saveDlg.setObjectName(QStringLiteral("saveDlg"));
    saveDlg.setOption(QFileDialog::DontUseNativeDialog, true);
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setNameFilter(QStringLiteral("CSVファイル (*.csv)"));
    saveDlg.selectFile(saveFileName_);
    saveDlg.setSizeGripEnabled(true);
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty()) return false;
    chosen = saveDlg.selectedFiles().first();
  }
  if (!chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) chosen += QStringLiteral(".csv");
  saveFileName_ = chosen;

  // An existing file is replaced: it must go first.
  const std::filesystem::path out = LocalPath(saveFileName_);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(out, ec))) {
    std::filesystem::remove(out, ec);
    std::error_code ec2;
    if (ec || std::filesystem::exists(std::filesystem::symlink_status(out, ec2))) {
      ShowMessage(QStringLiteral("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。"),
                  QStringLiteral("Error"), QMessageBox::Information);
      return false;
    }
  }
  return true;
}

void MainWindow::startJob() {
  JobRequest request = form_->ReadRequest();
  if (const RequestProblem problem = CheckRequest(request); problem != RequestProblem::None) {
    ShowMessage(ProblemMessage(problem), QStringLiteral("Error"), QMessageBox::Information);
    return;
  }
  if (!ChooseOutputFile()) return;

  state_ = RunState::Running;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  form_->Lock();
  ui_.btnAction->setEnabled(false);
  ui_.btnClear->setEnabled(false);
  ui_.btnCancel->setEnabled(true);
  SetStatus(QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"));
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
  if (!asked || !asked->Running() || state_ != RunState::Running) return;
  const auto answer = ShowMessage(QStringLiteral("取得処理を中断します。\nよろしいですか？"),
                                  QStringLiteral("中断確認"), QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  // The job may have ended, or the window been closed, while the question
  // was up.
  if (answer == QMessageBox::Yes && runner_->Current() == asked && state_ == RunState::Running) {
    state_ = RunState::Stopping;
    asked->Stop();
  }
}

void MainWindow::refreshCityTable() {
  // The city table refresh, on the window's thread. The button is hidden and
  // disabled, so this never runs beside a job.
  RefreshOptions options;
  options.progress = [this](int prefecture) {
    SetStatus(QString::number(prefecture) + QStringLiteral("/47 取得"));
    ui_.lblStatus->repaint();
    QCoreApplication::processEvents();
  };
  const RefreshResult result = RefreshCities(form_->Areas(), options);
  if (result.Replaced()) {
    ShowMessage(QStringLiteral("完了"), QStringLiteral("Pelun"), QMessageBox::NoIcon);
  } else {
    ShowMessage(QString::fromStdString(result.message), QStringLiteral("Pelun"), QMessageBox::Information);
  }
}

// ---------------------------------------------------------------------------
// The job's progress and end

void MainWindow::showAreaCount(int areaCount) {
  ui_.prgBar->setRange(0, areaCount);
  ui_.prgBar->setValue(0);
}

void MainWindow::advanceAreaProgress() {
  ui_.prgBar->setValue(ui_.prgBar->value() + 1);
  if (taskbarReady_) {
    SetTaskbarProgressValue(static_cast<std::uint64_t>(ui_.prgBar->value()),
                            static_cast<std::uint64_t>(ui_.prgBar->maximum()));
  }
}

void MainWindow::showBusinessReached(const std::string& areaName, int done, int total) {
  SetStatus(QStringLiteral("[") + FromCp(areaName) + QStringLiteral("] 事業所情報 取得中 ") + QString::number(done) +
            QStringLiteral("件/") + QString::number(total) + QStringLiteral("件"));
}

void MainWindow::handleJobEnd(const JobReport& report) {
  if (state_ == RunState::Closing) {
    FinishClosing();
    emit jobFinished(report.outcome);
    return;
  }
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // A stop the user asked for ends silently.
  if (state_ != RunState::Stopping) TellOutcome(report);
  BackToIdle();
  emit jobFinished(report.outcome);
}

void MainWindow::TellOutcome(const JobReport& report) {
  switch (report.outcome) {
    case JobOutcome::RowsWritten: {
      QApplication::beep();
      QApplication::alert(this, 0);
      const auto answer = ShowMessage(QStringLiteral("情報の取得処理が完了しました。\n") + JobNotes(report) +
                                          QStringLiteral("保存したファイルを開きますか？"),
                                      QStringLiteral("処理確認"), QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
      if (answer == QMessageBox::Yes) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(LocalPath(saveFileName_), ec)) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(saveFileName_));
        } else {
          ShowMessage(QStringLiteral("該当するファイルが見つかりませんでした。"), QStringLiteral("Error"),
                      QMessageBox::Information);
        }
      }
      break;
    }
    case JobOutcome::NothingFound: {
      const QString notes = JobNotes(report);
      ShowMessage(QStringLiteral("該当する事業所情報は見つかりませんでした。") +
                      (notes.isEmpty() ? QString() : QStringLiteral("\n") + notes.chopped(1)),
                  QStringLiteral("検索終了"), QMessageBox::Information);
      break;
    }
    case JobOutcome::OutputFailed:
      ShowMessage(QStringLiteral("出力ファイルに書き込むことができませんでした。\n保存先を確認してください。"),
                  QStringLiteral("Error"), QMessageBox::Information);
      break;
    case JobOutcome::UnexpectedError:
      ReportError(QString::fromStdString(report.errorText));
      break;
    case JobOutcome::SiteUnreachable:
      ShowMessage(QStringLiteral("サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。"),
                  QStringLiteral("Error"), QMessageBox::Information);
      break;
    case JobOutcome::Stopped:  // nothing to say
      break;
  }
}

void MainWindow::BackToIdle() {
  if (taskbarReady_) SetTaskbarProgressState(TaskbarProgressState::None);
  SetStatus(QString());
  ui_.prgBar->setValue(0);
  form_->UnlockAreas();
  ui_.btnAction->setEnabled(true);
  ui_.btnClear->setEnabled(true);
  ui_.btnCancel->setEnabled(false);
  form_->FollowUpdatedOnlyMode();
  state_ = RunState::Idle;
}

// ---------------------------------------------------------------------------
// Messages

void MainWindow::Guarded(const std::function<void()>& reaction) {
  try {
    reaction();
  } catch (const std::exception& e) {
    ReportError(QString::fromUtf8(e.what()));
  } catch (...) {
    ReportError(QString());
  }
}

void MainWindow::ReportError(const QString& text) {
  ShowMessage(text, QStringLiteral("Pelun"), QMessageBox::Critical);
}

void MainWindow::ReportStartupError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelun"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

QMessageBox::StandardButton MainWindow::ShowMessage(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(icon, caption, shown, buttons, this);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setDefaultButton(defaultButton != QMessageBox::NoButton
                           ? defaultButton
                           : (buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok));
  box.exec();
  return box.standardButton(box.clickedButton());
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
