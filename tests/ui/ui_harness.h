// Driving the real window in tests: answering its modal boxes and dialogs,
// and a window over a copy of the program's db folder.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "ui/main_window.h"

namespace pelun::test {

// What a modal window looked like when it came up.
struct SeenModal {
  bool isMessageBox = false;
  bool isFileDialog = false;
  QString title;
  QString text;  // message box text
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  bool topmost = false;
  // File dialog.
  QString proposedName;
  QStringList nameFilters;
  bool confirmsOverwrite = false;
  bool nonNative = false;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  QString directory;  // the folder a file dialog opened in
};

// Answers modal windows as they come up, in order. Every action is queued,
// so the modal loop that shows the window runs it. A modal window nobody
// expected, or one still up 20 s after its handler ran, is recorded as a
// failure and closed, so no test hangs on it.
class ModalDriver : public QObject {
 public:
  using Handler = std::function<void(QWidget*)>;

  ModalDriver();
  ~ModalDriver() override;

  // Presses `button` on the next message box.
  void AnswerBox(QMessageBox::StandardButton button);
  // Enters `path` into the next save dialog and accepts it.
  void SaveAs(const QString& path);
  // Presses Save on the next save dialog with the file it proposes.
  void AcceptProposed();
  // Cancels the next file dialog.
  void CancelDialog();
  // Any other handling.
  void Then(Handler handler);

  const std::vector<SeenModal>& Seen() const { return seen_; }
  const std::vector<SeenModal>& Unexpected() const { return unexpected_; }
  std::size_t Pending() const { return handlers_.size(); }
  void ClearSeen() {
    seen_.clear();
    unexpected_.clear();
  }

 private:
  void Poll();

  QTimer timer_;
  std::deque<Handler> handlers_;
  std::vector<SeenModal> seen_;
  std::vector<SeenModal> unexpected_;
  struct Handled {
    QPointer<QWidget> widget;
    qint64 since = 0;  // ms of the driver's clock
  };
  std::vector<Handled> handled_;
  QElapsedTimer clock_;
};

SeenModal Describe(QWidget* modal);

// Waits (processing events) until `done` holds, at most `ms` milliseconds.
bool WaitUntil(const std::function<bool()>& done, int ms = 60000);

// The folder of the built executables (BUILD/bin) and the shipped database.
std::filesystem::path BinDir();
std::filesystem::path ShippedDatabase();

// A program folder of its own: db/pelun_data.db copied from the build (or
// left out), where a window keeps its settings file.
class ProgramDir {
 public:
  explicit ProgramDir(bool withDatabase = true);
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path DataFolder() const { return dir_.path() / "db"; }
  std::filesystem::path Ini() const { return DataFolder() / "pelun.ini"; }
  std::filesystem::path Database() const { return DataFolder() / "pelun_data.db"; }
  // Runs SQL on the copied database.
  void Sql(const std::string& statement) const;

 private:
  TempDir dir_;
};

// The window under test, with its controls found by their object names.
class TestWindow : public MainWindow {
 public:
  explicit TestWindow(std::filesystem::path programDir);
  // A window over the files `dirs` names, as an installed program opens it.
  explicit TestWindow(AppDirs dirs);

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
  QCheckBox* chkCorporationType = nullptr;
  QCheckBox* chkUpdate = nullptr;
  QRadioButton* rdoWordOr = nullptr;
  QRadioButton* rdoWordAnd = nullptr;
  CheckListBox* clstArea = nullptr;
  CheckListBox* clstCorporationType = nullptr;
  QGroupBox* grp01 = nullptr;
  QProgressBar* prgBar = nullptr;

  // The ends of its runs, as the presenter told them.
  std::vector<EndReport> ends;

  // Entry `index` of the area combo, picked as the user's pick reports it.
  void PickAreaEntry(int index);
  // What the hidden city refresh button does when clicked.
  void ClickCityRefresh();

 private:
  void FindControls();
  void ObserveRuns();
};

// Shows a window over `dir` and waits until its start-up step has run.
std::unique_ptr<TestWindow> OpenWindow(const ProgramDir& dir);

// PATH holds only a folder with a stand-in xdg-open that notes the file it
// was asked to open and ends with `exitCode` (none at all when below 0), for
// as long as it lives.
class StandInOpener {
 public:
  explicit StandInOpener(int exitCode);
  ~StandInOpener();
  StandInOpener(const StandInOpener&) = delete;
  StandInOpener& operator=(const StandInOpener&) = delete;
  // The file it was asked to open, "" before that.
  std::string Opened() const;

 private:
  TempDir dir_;
  QByteArray oldPath_;
};

// The text as the window shows it ("\r\n" shown as one line break).
QString Shown(const QString& text);

// Code page 932 bytes of a UTF-8 literal.
std::string Cp932(const char* utf8);

// Clicks the check mark of `row` as a user would.
void ClickCheckMark(CheckListBox* list, int row);

}  // namespace pelun::test
