/*
 * The window's widget side: it builds the controls, wires their signals to the WindowPresenter,
 * and carries out the view calls the presenter makes back (status, progress, cursor, dialogs,
 * message boxes, opening a file). The presenter holds the logic and is handed this window as its
 * view, so the window only relays events and shows what it is told. Paths cross between
 * std::filesystem and QString through QFile's file-name encoding. The start-up step is queued from
 * the first show event, and the window closes only when the presenter agrees.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QShowEvent>

#include "ui/file_opener.h"
#include "ui/taskbar.h"
#include "base/paths.h"
#include "form/save_folder.h"

namespace pelun {
namespace {

QString FromUtf8(const std::string& utf8) { return QString::fromStdString(utf8); }

QString FromPath(const std::filesystem::path& path) {
  // Both directions go through QFile's file-name encoding rather than a fixed one, so the two
  // helpers stay consistent.
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}
std::filesystem::path ToPath(const QString& file) { return QFile::encodeName(file).toStdString(); }

// The save dialog. It asks before an existing file is replaced, except for
// a file the presenter asks its own question about.
class SaveFileDialog : public QFileDialog {
 public:
  SaveFileDialog(QWidget* parent, const QString& title, std::function<bool(const SaveFileChoice&)> asksItself)
      : QFileDialog(parent, title), asksItself_(std::move(asksItself)) {}

  void accept() override {
    const QStringList files = selectedFiles();
    // A filter that is not in the list gives -1, which is taken as type 0.
    const qsizetype type = nameFilters().indexOf(selectedNameFilter());
    const bool own = asksItself_ && !files.isEmpty() &&
                     asksItself_(SaveFileChoice{ToPath(files.first()), type < 0 ? 0u : static_cast<std::size_t>(type)});
    // Set on every accept: off when the presenter will ask about this file itself, otherwise on,
    // so the dialog's own overwrite question comes back.
    setOption(QFileDialog::DontConfirmOverwrite, own);
    QFileDialog::accept();
  }

 private:
  std::function<bool(const SaveFileChoice&)> asksItself_;
};

}  // namespace

MainWindow::MainWindow(std::filesystem::path programDir, QWidget* parent)
    : MainWindow(PortableAppDirs(programDir.empty() ? ExecutableDir() : programDir), parent) {}

MainWindow::MainWindow(AppDirs dirs, QWidget* parent) : QWidget(parent) {
  presenter_ = std::make_unique<WindowPresenter>(static_cast<WindowView&>(*this), std::move(dirs),
                                                 DocumentsFolder(UserEnvironment::FromProcess()));
  presenter_->SetObserver({[this] { emit afterShowDone(); }, nullptr, [this] { emit refreshFinished(); }, nullptr});
  // The controls are built from the presenter's values, so the presenter must exist before
  // setupUi.
  ui_.setupUi(this, presenter_->Values());
  WindowPresenter& p = *presenter_;

  // Check boxes: any change of state; check lists: the user's toggles only;
  // the area combo: the user's picks only.
  connect(ui_.chkArea, &QCheckBox::toggled, this, [&p] { p.AllAreasChanged(); });
  connect(ui_.chkCorporationType, &QCheckBox::toggled, this, [&p] { p.AllCorporationTypesChanged(); });
  connect(ui_.chkUpdate, &QCheckBox::toggled, this, [&p] { p.UpdatedOnlyChanged(); });
  connect(ui_.clstArea, &CheckListBox::userToggled, this, [&p] { p.AreaToggled(); });
  connect(ui_.clstCorporationType, &CheckListBox::userToggled, this, [&p] { p.CorporationTypeToggled(); });
  // activated fires only on the user's picks, so an index set by the program does not call back.
  connect(ui_.cmbArea, &QComboBox::activated, this, [&p] { p.AreaEntryPicked(); });
  connect(ui_.txtWord, &KeywordEdit::doubleClicked, ui_.txtWord, &QLineEdit::selectAll);
  connect(ui_.btnClear, &QPushButton::clicked, this, [&p] { p.ClearClicked(); });
  connect(ui_.btnAction, &QPushButton::clicked, this, [&p] { p.StartClicked(); });
  connect(ui_.btnCancel, &QPushButton::clicked, this, [&p] { p.CancelClicked(); });
  connect(ui_.btnUpdateArea, &QPushButton::clicked, this, [&p] { p.RefreshClicked(); });
  // Progress is counted in thousandths, matching ShowProgress and the taskbar total of 1000.
  ui_.prgBar->setRange(0, 1000);
  taskbarReady_ = InitializeTaskbarAPI();
}

MainWindow::~MainWindow() {
  // A run still at work is stopped; its calls still queued reach no one.
  if (presenter_->Running() && QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  presenter_.reset();
}

QString MainWindow::SaveFileName() const { return FromPath(presenter_->OutputFile()); }

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The start-up step runs once the window is on screen and the show event
  // is over.
  if (!afterShowPosted_) {
    // Set before posting, so a later show event, after hiding and showing again, does not run
    // start-up a second time.
    afterShowPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { presenter_->StartUp(); }, Qt::QueuedConnection);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (presenter_->CloseAsked()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---------------------------------------------------------------------------
// The view

void MainWindow::FocusCancel() {
  ui_.btnCancel->setFocus();
  // repaint paints at once instead of waiting for the event loop.
  repaint();
}

void MainWindow::ShowBusy(bool busy) {
  // Override cursors stack, so one is pushed only when none is set; repeated ShowBusy(true) calls
  // then need only one ShowBusy(false).
  if (busy && !QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::BusyCursor);
  if (!busy && QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

std::optional<SaveFileChoice> MainWindow::ChooseSaveFile(const SaveFileQuestion& question) {
  SaveFileDialog saveDlg(this, FromUtf8(question.title), question.asksItself);
  saveDlg.setObjectName(QStringLiteral("saveDlg"));
  saveDlg.setOption(QFileDialog::DontUseNativeDialog, true);
  saveDlg.setAcceptMode(QFileDialog::AcceptSave);
  saveDlg.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const FileType& type : question.types) filters << FromUtf8(type.description);
  saveDlg.setNameFilters(filters);
  // An out-of-range chosenType leaves the dialog's default filter selected.
  if (question.chosenType < static_cast<std::size_t>(filters.size()))
    saveDlg.selectNameFilter(filters[static_cast<qsizetype>(question.chosenType)]);
  saveDlg.setDirectory(FromPath(question.folder));
  saveDlg.selectFile(FromUtf8(question.proposedName));
  saveDlg.setSizeGripEnabled(true);
  // A cancelled dialog, or one that returns no file, gives no choice.
  if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty()) return std::nullopt;
  const qsizetype type = filters.indexOf(saveDlg.selectedNameFilter());
  return SaveFileChoice{ToPath(saveDlg.selectedFiles().first()), type < 0 ? 0u : static_cast<std::size_t>(type)};
}

void MainWindow::ShowStatus(const std::string& text) {
  // Sized to its text and grown to the left from its right edge.
  QLabel* status = ui_.lblStatus;
  const int right = status->x() + status->width();
  status->setText(FromUtf8(text));
  const int width = status->fontMetrics().horizontalAdvance(status->text());
  // The right edge stays put: a label at x 400 and 200 wide, given text 150 wide, moves to x 450.
  status->setGeometry(right - width, status->y(), width, status->height());
  status->repaint();
}

void MainWindow::ShowProgress(std::optional<int> thousandths) {
  // No value shows an empty bar and clears the taskbar progress.
  ui_.prgBar->setValue(thousandths.value_or(0));
  if (!taskbarReady_) return;
  if (thousandths) {
    SetTaskbarProgressValue(static_cast<std::uint64_t>(*thousandths), 1000);
  } else {
    SetTaskbarProgressState(TaskbarProgressState::None);
  }
}

void MainWindow::Alert() {
  QApplication::beep();
  // A timeout of 0 keeps the alert until the window is activated.
  QApplication::alert(this, 0);
}

void MainWindow::OpenFile(const std::filesystem::path& file, std::function<void()> failed) {
  OpenWithAssociatedProgram(FromPath(file), this, std::move(failed));
}

void MainWindow::Quit() { emit terminateRequested(); }

void MainWindow::Post(std::function<void()> call) {
  // Queued, so the call runs later from this window's event loop, not inside the caller.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Message boxes

void MainWindow::ReportStartupError(const std::string& text) {
  const Message message = ErrorMessage(text);
  QMessageBox box(QMessageBox::Critical, FromUtf8(message.caption), FromUtf8(message.text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  // The box has no parent window at start-up, so it is kept on top to be seen.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

Answer MainWindow::Ask(const Message& message) {
  // Indexed by the message's icon value, so this table must follow that enum's order.
  static const QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Question,
                                             QMessageBox::Critical};
  QString shown = FromUtf8(message.text);
  // CRLF line breaks become plain newlines for the plain-text box.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const bool yesNo = message.buttons == MessageButtons::YesNo;
  QMessageBox box(kIcons[static_cast<int>(message.icon)], FromUtf8(message.caption), shown,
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
      // Any other button, or none if the box was closed, counts as No for a yes/no question and Ok
      // otherwise.
      return yesNo ? Answer::No : Answer::Ok;
  }
}

}  // namespace pelun
