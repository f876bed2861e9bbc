/*
 * Support code for the window tests. ModalDriver polls every 20 ms for the active modal window,
 * records each new one through Describe, and answers it with the oldest queued handler, so a test
 * queues its answers before the click that opens the modal. ProgramDir builds a program folder
 * holding a copy of the shipped database, which Sql can edit. TestWindow looks up the window's
 * named controls and collects the end report of each run. OpenWindow shows a TestWindow and waits
 * for its start-up step, and the remaining helpers convert text to CP932, click check marks the
 * way a mouse does and put a recording xdg-open on PATH.
 */
#include "tests/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <sqlite3.h>

#include <stdexcept>

#include "base/text.h"

namespace pelun::test {

// clock_ times how long a modal stays up after it was answered, and Poll reads it against a 20000
// ms limit.
ModalDriver::ModalDriver() {
  clock_.start();
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

ModalDriver::~ModalDriver() { timer_.stop(); }

// The click is posted with a queued call instead of being made inside Poll, so it runs from the
// event loop after Poll returns; the QPointer skips the call if the box is already gone by then.
void ModalDriver::AnswerBox(QMessageBox::StandardButton button) {
  handlers_.push_back([button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      ADD_FAILURE() << "expected a message box, got " << w->metaObject()->className() << " "
                    << w->windowTitle().toStdString();
      // A window of the wrong kind is still rejected, so that a wrong guess fails the test instead
      // of blocking it on a modal loop.
      QMetaObject::invokeMethod(
          w, [w] { static_cast<QDialog*>(w)->reject(); }, Qt::QueuedConnection);
      return;
    }
    QPointer<QMessageBox> guard(box);
    QMetaObject::invokeMethod(
        box,
        [guard, button] {
          if (!guard) return;
          QAbstractButton* b = guard->button(button);
          if (b) {
            b->click();
          } else {
            ADD_FAILURE() << "the message box has no such button";
            // Without the requested button, done(0) still closes the box so the test can go on.
            guard->done(0);
          }
        },
        Qt::QueuedConnection);
  });
}

// Works like a user: it moves to the folder and types the file name into the dialog's
// fileNameEdit, and the dialog itself then produces the name the window receives.
void ModalDriver::SaveAs(const QString& path) {
  handlers_.push_back([path](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) {
      ADD_FAILURE() << "expected the save dialog, got " << w->metaObject()->className();
      QMetaObject::invokeMethod(
          w, [w] { static_cast<QDialog*>(w)->done(0); }, Qt::QueuedConnection);
      return;
    }
    QPointer<QFileDialog> guard(dlg);
    QMetaObject::invokeMethod(
        dlg,
        [guard, path] {
          if (!guard) return;
          // As a user does: go to the folder, type the name, press Save.
          const QFileInfo info(path);
          guard->setDirectory(info.absolutePath());
          auto* edit = guard->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          if (!edit) {
            ADD_FAILURE() << "the save dialog has no file name field";
            static_cast<QDialog*>(guard.data())->reject();
            return;
          }
          edit->setText(info.fileName());
          static_cast<QDialog*>(guard.data())->accept();
        },
        Qt::QueuedConnection);
  });
}

// Accepts whatever name the dialog already shows. For a widget that is not a file dialog the guard
// is null and nothing is accepted, so the window stays up until Poll closes it after 20000 ms.
void ModalDriver::AcceptProposed() {
  handlers_.push_back([](QWidget* w) {
    QPointer<QDialog> guard(qobject_cast<QFileDialog*>(w));
    if (!guard) ADD_FAILURE() << "expected the save dialog, got " << w->metaObject()->className();
    QMetaObject::invokeMethod(
        w,
        [guard] {
          if (guard) guard->accept();
        },
        Qt::QueuedConnection);
  });
}

// Rejects any QDialog, not only the save dialog; for any other widget the guard is null and the
// call does nothing.
void ModalDriver::CancelDialog() {
  handlers_.push_back([](QWidget* w) {
    auto* dlg = qobject_cast<QDialog*>(w);
    QPointer<QDialog> guard(dlg);
    QMetaObject::invokeMethod(
        w,
        [guard] {
          if (guard) guard->reject();
        },
        Qt::QueuedConnection);
  });
}

// Queues a custom handler, which takes its place in the same first-in, first-out order as the
// other answers.
void ModalDriver::Then(Handler handler) { handlers_.push_back(std::move(handler)); }

// handled_ keeps every modal that was already answered, compared by pointer, so later polls leave
// it alone. If one is still visible more than 20000 ms after its answer, a failure is recorded and
// it is closed. A new modal is added to seen_; if no handler is waiting, it also goes to
// unexpected_ and is closed with done(0).
void ModalDriver::Poll() {
  QWidget* w = QApplication::activeModalWidget();
  if (!w || !w->isVisible()) return;
  for (const Handled& h : handled_) {
    if (h.widget != w) continue;
    if (clock_.elapsed() - h.since > 20000) {
      ADD_FAILURE() << "a modal window stayed up after its answer: " << w->windowTitle().toStdString();
      if (auto* d = qobject_cast<QDialog*>(w)) d->done(0);
    }
    return;
  }
  handled_.push_back({w, clock_.elapsed()});
  SeenModal seen = Describe(w);
  seen_.push_back(seen);
  if (handlers_.empty()) {
    unexpected_.push_back(seen);
    ADD_FAILURE() << "unexpected modal window: " << seen.title.toStdString() << " / " << seen.text.toStdString();
    QPointer<QWidget> guard(w);
    QMetaObject::invokeMethod(
        w,
        [guard] {
          if (auto* d = qobject_cast<QDialog*>(guard.data())) d->done(0);
        },
        Qt::QueuedConnection);
    return;
  }
  Handler handler = std::move(handlers_.front());
  handlers_.pop_front();
  handler(w);
}

// Only message boxes and file dialogs get their detail fields filled; any other modal records just
// its title and whether it stays on top. defaultButton is NoButton when the box has no default
// button.
SeenModal Describe(QWidget* modal) {
  SeenModal s;
  s.title = modal->windowTitle();
  s.topmost = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    s.isMessageBox = true;
    s.text = box->text();
    s.icon = box->icon();
    s.buttons = box->standardButtons();
    s.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
  } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
    s.isFileDialog = true;
    if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) s.proposedName = edit->text();
    s.nameFilters = dlg->nameFilters();
    s.confirmsOverwrite = !dlg->testOption(QFileDialog::DontConfirmOverwrite);
    s.nonNative = dlg->testOption(QFileDialog::DontUseNativeDialog);
    s.acceptMode = dlg->acceptMode();
    s.directory = dlg->directory().absolutePath();
  }
  return s;
}

// qWaitFor keeps handling events while it waits, so the driver's timer and queued calls go on
// running; it returns false once ms runs out.
bool WaitUntil(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

std::filesystem::path BinDir() { return std::filesystem::path(PELUN_TEST_BIN_DIR); }
std::filesystem::path ShippedDatabase() { return BinDir() / "db" / "pelun_data.db"; }

// The data folder is always created; the shipped database is copied into it only when withDatabase
// is set.
ProgramDir::ProgramDir(bool withDatabase) {
  std::filesystem::create_directories(DataFolder());
  if (withDatabase) std::filesystem::copy_file(ShippedDatabase(), Database());
}

// sqlite3_exec runs every statement in the string, so one call can hold a DELETE and an UPDATE
// separated by semicolons. The handle is closed even when opening fails, and the error text is
// copied before sqlite3_free, then thrown once the database is closed.
void ProgramDir::Sql(const std::string& statement) const {
  sqlite3* db = nullptr;
  if (sqlite3_open(Database().string().c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open the test database");
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message);
}

namespace {

// Throws instead of returning null, so a TestWindow whose control is missing fails at
// construction, naming the control.
template <class W>
W* Control(QWidget* window, const char* name) {
  W* w = window->findChild<W*>(QString::fromLatin1(name));
  if (!w) throw std::logic_error(std::string("the window has no control ") + name);
  return w;
}

}  // namespace

TestWindow::TestWindow(std::filesystem::path programDir) : MainWindow(std::move(programDir)) { FindControls(); }

TestWindow::TestWindow(AppDirs dirs) : MainWindow(std::move(dirs)) { FindControls(); }

// Only the second member of the observer is set; it appends each run's EndReport to ends.
void TestWindow::ObserveRuns() {
  Presenter().AddObserver({nullptr, [this](const EndReport& end) { ends.push_back(end); }, nullptr, nullptr});
}

// Observation starts before the controls are looked up, so it is already in place for anything run
// after construction.
void TestWindow::FindControls() {
  ObserveRuns();
  lblStatus = Control<QLabel>(this, "lblStatus");
  lblService = Control<QLabel>(this, "lblService");
  lblWord = Control<QLabel>(this, "lblWord");
  txtWord = Control<KeywordEdit>(this, "txtWord");
  btnAction = Control<QPushButton>(this, "btnAction");
  btnClear = Control<QPushButton>(this, "btnClear");
  btnCancel = Control<QPushButton>(this, "btnCancel");
  btnUpdateArea = Control<QPushButton>(this, "btnUpdateArea");
  cmbArea = Control<QComboBox>(this, "cmbArea");
  cmbService = Control<QComboBox>(this, "cmbService");
  chkArea = Control<QCheckBox>(this, "chkArea");
  chkCorporationType = Control<QCheckBox>(this, "chkCorporationType");
  chkUpdate = Control<QCheckBox>(this, "chkUpdate");
  rdoWordOr = Control<QRadioButton>(this, "rdoWordOr");
  rdoWordAnd = Control<QRadioButton>(this, "rdoWordAnd");
  clstArea = Control<CheckListBox>(this, "clstArea");
  clstCorporationType = Control<CheckListBox>(this, "clstCorporationType");
  grp01 = Control<QGroupBox>(this, "grp01");
  prgBar = Control<QProgressBar>(this, "prgBar");
}

// setCurrentIndex does not emit activated, which Qt sends only on user action, so the signal is
// emitted by hand to trigger the window's response to a pick.
void TestWindow::PickAreaEntry(int index) {
  cmbArea->setCurrentIndex(index);
  emit cmbArea->activated(index);
}

// Emitting clicked directly does not check whether the button is enabled.
void TestWindow::ClickCityRefresh() { emit btnUpdateArea->clicked(); }

// The connection is made before show so the start-up signal cannot be missed. It is removed before
// returning because the lambda holds a reference to the local flag started.
std::unique_ptr<TestWindow> OpenWindow(const ProgramDir& dir) {
  auto frm = std::make_unique<TestWindow>(dir.path());
  bool started = false;
  QObject::connect(frm.get(), &MainWindow::afterShowDone, [&started] { started = true; });
  frm->show();
  EXPECT_TRUE(WaitUntil([&] { return started; })) << "the start-up step did not run";
  QObject::disconnect(frm.get(), &MainWindow::afterShowDone, nullptr, nullptr);
  return frm;
}

// Message box texts are compared after this conversion: "a\r\nb" becomes "a\nb".
QString Shown(const QString& text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

std::string Cp932(const char* utf8) { return Utf8ToCp932(utf8); }

// The row is scrolled into view, then the style computes where the check indicator sits in that
// row. A real mouse click at its centre goes through the list's own click handling, unlike
// SetChecked.
void ClickCheckMark(CheckListBox* list, int row) {
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr);
  list->scrollToItem(item);
  QStyleOptionViewItem opt;
  opt.initFrom(list);
  opt.rect = list->visualItemRect(item);
  opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  opt.text = item->text();
  opt.font = list->font();
  opt.checkState = item->checkState();
  const QRect check = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, check.center());
}

// With exitCode >= 0 it writes an executable xdg-open that saves its first argument to the file
// opened and exits with that code. PATH is replaced by this folder alone, not prepended to, so
// with a negative code no xdg-open is found at all.
StandInOpener::StandInOpener(int exitCode) : oldPath_(qgetenv("PATH")) {
  if (exitCode >= 0) {
    const std::filesystem::path script = dir_ / "xdg-open";
    WriteFileBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (dir_ / "opened").string() + "\"\nexit " +
                               std::to_string(exitCode) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  qputenv("PATH", QByteArray::fromStdString(dir_.path().string()));
}

// Puts back the PATH that was read at construction.
StandInOpener::~StandInOpener() { qputenv("PATH", oldPath_); }

// Returns an empty string when the script never ran.
std::string StandInOpener::Opened() const {
  return std::filesystem::exists(dir_ / "opened") ? ReadFileBytes(dir_ / "opened") : "";
}

}  // namespace pelun::test
