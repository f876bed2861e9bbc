// Whole jobs from the window against the stand-in site: completion, nothing
// found, cancelling, closing during a job, the taskbar progress, the city
// refresh and a picture of the window at work.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

#include "tests/support/site_env.h"
#include "tests/ui/ui_harness.h"
#include "ui/taskbar.h"
#include "base/text.h"

namespace pelun::test {
namespace {

// Receives what the window would open with the associated program.

int CountLines(const std::string& bytes) {
  // Counts CRLF pairs, not lines. A header plus three rows, each ending in CRLF, gives 4. Lines
  // ending in a bare LF are not counted, and a final line without a terminator is not counted
  // either.
  int n = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

// Every test gets a fresh folder, modal driver and window. SetUp clears any faults left on the
// site from an earlier test and sets the pause to 0 before the window opens. Tests that need a
// slow job call SetPause(60) afterwards but before Start.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheSite().ClearFaults();
    SetPause(0);
    frm = OpenWindow(dir);
  }
  // The window is destroyed first, which also ends any job still running. Only after that are the
  // pause variable removed and the driver checked for modals that no queued answer matched.
  void TearDown() override {
    frm.reset();
    qunsetenv("PELUN_PAUSE_MS");
    EXPECT_TRUE(modals.Unexpected().empty());
  }
  // Stores the milliseconds as decimal text in PELUN_PAUSE_MS; SetPause(60) writes "60".
  static void SetPause(int ms) { qputenv("PELUN_PAUSE_MS", QByteArray::number(ms)); }

  std::filesystem::path Out() const { return dir.path() / "out.csv"; }
  // The save dialog's answer: Out(). Queue it before the answers to the
  // boxes that follow it.
  void Save(const std::filesystem::path& out) { modals.SaveAs(QString::fromStdString(out.string())); }
  void Save() { Save(Out()); }
  // Starts a job over the checked areas.
  [[nodiscard]] bool Start() {
    // Reports Running right after the click. A job that fails before starting (no dialog answer,
    // nothing checked) returns false here, so callers must assert on it.
    frm->btnAction->click();
    return frm->Running();
  }
  // frm->ends gains one entry per finished job. The count lets a test wait for its second job in
  // the same window (see WaitFinished(2)). Jobs get up to 180 s.
  bool WaitFinished(int count = 1) {
    return WaitUntil([&] { return frm->ends.size() >= static_cast<std::size_t>(count); }, 180000);
  }
  // Waits until the job is at work on a business of the area.
  bool WaitWorking() {
    // The status text switches to this phrase only once the job is fetching a business, so a
    // cancel or close sent after this lands mid-job.
    return WaitUntil([&] { return frm->lblStatus->text().contains(QStringLiteral("事業所情報 取得中")); }, 60000);
  }
  // After any ending, every control the job disabled must be enabled again, and Cancel disabled.
  // The status must be empty, the bar back to 0 and no override cursor left on the application.
  void ExpectIdleAfterTheEnd() {
    EXPECT_TRUE(frm->btnAction->isEnabled());
    EXPECT_TRUE(frm->btnClear->isEnabled());
    EXPECT_TRUE(frm->clstArea->isEnabled());
    EXPECT_FALSE(frm->btnCancel->isEnabled());
    EXPECT_TRUE(frm->lblStatus->text().isEmpty());
    EXPECT_EQ(frm->prgBar->value(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(frm->Running());
  }

  ProgramDir dir;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
};

// Seen()[0] is the save dialog and Seen()[1] the completion question. The Then callback runs while
// the question is shown, so it records the window as it is at that moment. This shows the window
// is still busy and the bar full (3 of 3 → 1000 of 1000) before the user answers.
TEST_F(JobTest, ACompletedJobAsksToOpenTheFileWithNoAsTheDefault) {
  frm->clstArea->SetChecked(0, true);  // 北海道: three businesses
  QString statusAtTheEnd;
  int progressAtTheEnd = -1, progressMax = -1;
  bool stillBusy = false;
  Save();
  modals.Then([&](QWidget* w) {
    statusAtTheEnd = frm->lblStatus->text();
    progressAtTheEnd = frm->prgBar->value();
    progressMax = frm->prgBar->maximum();
    stillBusy = !frm->btnAction->isEnabled() && frm->btnCancel->isEnabled();
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    // Queued, so the click happens once the box's own event loop is running rather than before
    // exec starts.
    QMetaObject::invokeMethod(
        box, [box] { box->button(QMessageBox::No)->click(); }, Qt::QueuedConnection);
  });
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitFinished());
  ASSERT_EQ(modals.Seen().size(), 2u);
  const SeenModal& question = modals.Seen()[1];
  EXPECT_EQ(question.title, QStringLiteral("処理確認"));
  EXPECT_EQ(question.text, QStringLiteral("情報の取得処理が完了しました。\n保存したファイルを開きますか？"));
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(question.defaultButton, QMessageBox::No);
  EXPECT_TRUE(question.topmost);
  EXPECT_EQ(frm->ends.at(0).job.outcome, JobOutcome::RowsWritten);
  EXPECT_EQ(statusAtTheEnd, QStringLiteral("[北海道] 事業所情報 取得中 3件/3件"));
  // The bar shows the share of the work done, in thousandths: all of it.
  EXPECT_EQ(progressMax, 1000);
  EXPECT_EQ(progressAtTheEnd, 1000);
  EXPECT_TRUE(stillBusy);
  ExpectIdleAfterTheEnd();
  const std::string csv = ReadFileBytes(Out());
  // CRLF-terminated header plus one row per business.
  EXPECT_EQ(CountLines(csv), 4);  // header and three rows
  // The job's working file in the data folder is gone once the job completes.
  EXPECT_FALSE(std::filesystem::exists(dir.DataFolder() / "tmp.dat"));
}

TEST_F(JobTest, AnsweringYesOpensTheFileOrSaysItIsGone) {
  // Exit code 0: every open succeeds and the opener records the path it was given.
  StandInOpener opened(0);
  frm->clstArea->SetChecked(0, true);
  Save();
  modals.AnswerBox(QMessageBox::Yes);
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitFinished());
  ASSERT_TRUE(WaitUntil([&] { return !opened.Opened().empty(); }, 20000));
  EXPECT_EQ(opened.Opened(), Out().string());

  // The file went away before the answer.
  modals.ClearSeen();
  const auto other = dir.path() / "other.csv";
  Save(other);
  // The second job's question handler deletes the file before answering Yes. The window must then
  // report the file as missing instead of opening it. The queued Ok answers that report.
  modals.Then([&](QWidget* w) {
    std::filesystem::remove(other);
    QMetaObject::invokeMethod(
        w, [w] { static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); }, Qt::QueuedConnection);
  });
  modals.AnswerBox(QMessageBox::Ok);
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitFinished(2));
  // ClearSeen emptied the list, so the three are: save dialog, completion question, missing-file
  // box.
  ASSERT_EQ(modals.Seen().size(), 3u);
  EXPECT_EQ(modals.Seen()[2].title, QStringLiteral("Error"));
  EXPECT_EQ(modals.Seen()[2].text, QStringLiteral("該当するファイルが見つかりませんでした。"));
  EXPECT_EQ(modals.Seen()[2].icon, QMessageBox::Information);
  EXPECT_EQ(opened.Opened(), Out().string()) << "nothing else was opened";
  ExpectIdleAfterTheEnd();
}

// No program takes CSV files: the window says so, naming the file, instead
// of leaving the reason on stderr.
TEST_F(JobTest, AFileThatCannotBeOpenedIsNamed) {
  // The output is removed on each pass so no overwrite question appears. This keeps the order
  // fixed: save dialog at 0, completion question (answered Yes) at 1, failure box at 2.
  for (const int exitCode : {3, -1}) {  // xdg-open finds no program; no xdg-open at all
    SCOPED_TRACE(exitCode);
    StandInOpener opener(exitCode);
    std::filesystem::remove(Out());  // no overwrite question
    modals.ClearSeen();
    frm->ends.clear();
    frm->clstArea->SetChecked(0, true);
    Save();
    modals.AnswerBox(QMessageBox::Yes);
    modals.AnswerBox(QMessageBox::Ok);
    ASSERT_TRUE(Start()) << "the job did not start";
    ASSERT_TRUE(WaitFinished());
    // The failure box comes only after the opener process ends, so the test waits for it rather
    // than checking right after the job.
    ASSERT_TRUE(WaitUntil([&] { return modals.Seen().size() == 3; }, 20000));
    const SeenModal& told = modals.Seen()[2];
    EXPECT_EQ(told.title, QStringLiteral("Error"));
    EXPECT_EQ(told.text,
              QStringLiteral("ファイル「") + QString::fromStdString(Out().string()) +
                  QStringLiteral("」を開くことができませんでした。\nCSV ファイルを開くプログラムを確認してください。"));
    EXPECT_EQ(told.icon, QMessageBox::Information);
    EXPECT_TRUE(told.topmost);
    ExpectIdleAfterTheEnd();
  }
}

TEST_F(JobTest, AJobThatFindsNothingSaysSo) {
  frm->clstArea->SetChecked(1, true);  // 青森県: no business
  Save();
  modals.AnswerBox(QMessageBox::Ok);
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitFinished());
  ASSERT_EQ(modals.Seen().size(), 2u);
  EXPECT_EQ(modals.Seen()[1].title, QStringLiteral("検索終了"));
  EXPECT_EQ(modals.Seen()[1].text, QStringLiteral("該当する事業所情報は見つかりませんでした。"));
  EXPECT_EQ(modals.Seen()[1].icon, QMessageBox::Information);
  EXPECT_EQ(modals.Seen()[1].buttons, QMessageBox::Ok);
  EXPECT_EQ(frm->ends.at(0).job.outcome, JobOutcome::NothingFound);
  // Even with no rows the file is written with its header line.
  EXPECT_EQ(CountLines(ReadFileBytes(Out())), 1);
  ExpectIdleAfterTheEnd();
}

TEST_F(JobTest, CancelAnsweredNoGoesOnAndYesStopsSayingHowToGoOn) {
  // A 60 ms pause per step keeps the 120-business job running long enough to cancel it mid-way.
  SetPause(60);
  frm->clstArea->SetChecked(12, true);  // 東京都: 120 businesses
  Save();
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitWorking());

  // The click shows the question synchronously, as the size check right after it shows. The answer
  // must therefore be queued before the click.
  modals.AnswerBox(QMessageBox::No);
  frm->btnCancel->click();
  ASSERT_EQ(modals.Seen().size(), 2u);
  const SeenModal& question = modals.Seen()[1];
  EXPECT_EQ(question.title, QStringLiteral("中断確認"));
  EXPECT_EQ(question.text, QStringLiteral("取得処理を中断します。\nよろしいですか？"));
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(question.topmost);
  EXPECT_EQ(frm->State(), MainWindow::RunState::Running);
  ASSERT_TRUE(frm->Running());
  const QString before = frm->lblStatus->text();
  // A change in the status text after answering No proves the job kept fetching.
  ASSERT_TRUE(WaitUntil([&] { return frm->lblStatus->text() != before; }, 60000)) << "the job did not go on";
  EXPECT_EQ(frm->ends.size(), 0u);

  // Yes stops the job; Ok answers the box that reports the stop.
  modals.AnswerBox(QMessageBox::Yes);
  modals.AnswerBox(QMessageBox::Ok);
  frm->btnCancel->click();
  // The state changes at once on Yes, before the job's end arrives.
  EXPECT_EQ(frm->State(), MainWindow::RunState::Stopping);
  // A second Cancel while the stop winds down asks nothing and changes
  // nothing; the window stays busy until the job's end arrives.
  if (frm->ends.empty()) {
    frm->btnCancel->click();
    EXPECT_EQ(modals.Seen().size(), 3u);
    EXPECT_FALSE(frm->btnAction->isEnabled());
    EXPECT_TRUE(frm->btnCancel->isEnabled());
  }
  ASSERT_TRUE(WaitFinished());
  EXPECT_EQ(frm->ends.at(0).job.outcome, JobOutcome::Stopped);
  // The end says only how to go on: choosing the same file continues it.
  ASSERT_EQ(modals.Seen().size(), 4u);
  EXPECT_EQ(modals.Seen()[3].buttons, QMessageBox::Ok);
  EXPECT_TRUE(modals.Seen()[3].text.contains(QStringLiteral("同じファイル「") + QString::fromStdString(Out().string())))
      << modals.Seen()[3].text.toStdString();
  ExpectIdleAfterTheEnd();
  const int lines = CountLines(ReadFileBytes(Out()));
  EXPECT_GE(lines, 1);
  // At least the header; fewer than 121 means fewer than header plus all 120 rows.
  EXPECT_LT(lines, 121);  // stopped early; the rows written so far stay
}

// With one prefecture the bar moves with its businesses (stepping by areas,
// it was full from the first one).
TEST_F(JobTest, TheBarShowsTheShareDonePartWayThroughOnePrefecture) {
  SetPause(60);
  frm->clstArea->SetChecked(12, true);  // 東京都: 120 businesses
  Save();
  ASSERT_TRUE(Start()) << "the job did not start";
  const QRegularExpression counts(QStringLiteral("取得中 (\\d+)件/(\\d+)件"));
  int done = 0, total = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto m = counts.match(frm->lblStatus->text());
        done = m.hasMatch() ? m.captured(1).toInt() : 0;
        total = m.hasMatch() ? m.captured(2).toInt() : 0;
        // Five done is enough to be past the start yet, at 60 ms each, far from the end.
        return done >= 5;
      },
      60000));
  EXPECT_EQ(total, 120);
  EXPECT_EQ(frm->prgBar->maximum(), 1000);
  // The bar is done × 1000 / total rounded. For example, 5 of 120 gives 41.67, shown as 42.
  EXPECT_EQ(frm->prgBar->value(), qRound(done * 1000.0 / total));
  // Stepping by areas, a single prefecture would jump straight to 1000. Staying under half shows
  // the bar follows businesses.
  EXPECT_LT(frm->prgBar->value(), 500);

  modals.AnswerBox(QMessageBox::Yes);
  modals.AnswerBox(QMessageBox::Ok);
  frm->btnCancel->click();
  ASSERT_TRUE(WaitFinished());
  ExpectIdleAfterTheEnd();
}

TEST_F(JobTest, ClosingDuringAJobAskedNoGoesOnAndYesStopsSavesAndEnds) {
  SetPause(60);
  QSignalSpy terminate(frm.get(), &MainWindow::terminateRequested);
  frm->clstArea->SetChecked(12, true);
  frm->txtWord->setText(QStringLiteral("介護"));
  Save();
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitWorking());

  modals.AnswerBox(QMessageBox::No);
  // Answering No cancels the close, so close() returns false and the job stays Running.
  EXPECT_FALSE(frm->close());
  ASSERT_EQ(modals.Seen().size(), 2u);
  const SeenModal& question = modals.Seen()[1];
  EXPECT_EQ(question.title, QStringLiteral("終了確認"));
  EXPECT_EQ(question.text, QStringLiteral("取得処理の実行中ですが終了しますか？"));
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(question.topmost);
  EXPECT_EQ(frm->State(), MainWindow::RunState::Running);
  EXPECT_TRUE(frm->isVisible());
  // Saved as the run started (its file remembered), not by the question.
  EXPECT_NE(ReadFileBytes(dir.Ini()).find("OutputFile="), std::string::npos);

  modals.AnswerBox(QMessageBox::Yes);
  // Even with Yes, close() returns false. The window moves to Closing and asks for termination
  // only once the job has stopped.
  EXPECT_FALSE(frm->close());  // the window stays until the job has stopped
  EXPECT_EQ(frm->State(), MainWindow::RunState::Closing);
  ASSERT_TRUE(WaitUntil([&] { return terminate.count() == 1; }, 180000));
  // The stop caused by closing shows no completion question or stop box.
  EXPECT_EQ(modals.Seen().size(), 3u);  // no completion question
  EXPECT_FALSE(frm->btnCancel->isEnabled());
  const std::string ini = ReadFileBytes(dir.Ini());
  // The keyword is stored as CP932 bytes followed by CRLF. Area holds one digit per prefecture
  // row: twelve 0s then 1 marks row 12 (東京都) as checked.
  EXPECT_NE(ini.find("KeyWord=" + Cp932("介護") + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Area=" + std::string(12, '0') + "1"), std::string::npos) << ini;
}

TEST_F(JobTest, TheWindowCanGoWhileAJobWorks) {
  SetPause(60);
  frm->clstArea->SetChecked(12, true);
  Save();
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitWorking());
  // Destroying the window mid-job must return, and must leave no override cursor set.
  frm.reset();  // stops the job and waits for it, without hanging
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(JobTest, AnOutputFileThatCannotBeCreatedIsReported) {
  frm->clstArea->SetChecked(0, true);
  // The folder chosen in the dialog is gone by the time the job opens the
  // file.
  const auto sub = dir.path() / "gone";
  std::filesystem::create_directories(sub);
  // Runs when the save dialog appears. The queued lambda picks a folder, names the file, accepts
  // the dialog and then deletes the folder. The path is therefore valid when chosen but missing
  // when the job opens it.
  modals.Then([&](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    QMetaObject::invokeMethod(
        dlg,
        [dlg, sub] {
          dlg->setDirectory(QString::fromStdString(sub.string()));
          // The file-name field of Qt's widget-based file dialog, found by its object name.
          dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("out.csv"));
          static_cast<QDialog*>(dlg)->accept();
          std::filesystem::remove_all(sub);
        },
        Qt::QueuedConnection);
  });
  modals.AnswerBox(QMessageBox::Ok);
  ASSERT_TRUE(Start()) << "the job did not start";
  ASSERT_TRUE(WaitFinished());
  ASSERT_EQ(modals.Seen().size(), 2u);
  EXPECT_EQ(modals.Seen()[1].title, QStringLiteral("Error"));
  EXPECT_EQ(modals.Seen()[1].icon, QMessageBox::Information);
  EXPECT_EQ(modals.Seen()[1].text,
            QStringLiteral("出力ファイルに書き込むことができませんでした。\n保存先を確認してください。"));
  EXPECT_EQ(frm->ends.at(0).job.outcome, JobOutcome::OutputFailed);
  ExpectIdleAfterTheEnd();
}

TEST_F(JobTest, PictureOfTheWindowAtWork) {
  SetPause(60);
  frm->clstArea->SetChecked(12, true);
  Save();
  ASSERT_TRUE(Start()) << "the job did not start";
  // Waits until three businesses are counted, so the picture shows counts in the status line.
  ASSERT_TRUE(WaitUntil([&] { return frm->lblStatus->text().contains(QStringLiteral("3件/")); }, 60000));
  // The picture goes in an artifacts folder beside the binaries' folder, created if missing.
  const auto dirOut = BinDir().parent_path() / "artifacts";
  std::filesystem::create_directories(dirOut);
  const QPixmap shot = frm->grab();
  ASSERT_TRUE(shot.save(QString::fromStdString((dirOut / "window_job.png").string())));
  // The status line sits at the bottom right, grown to the left.
  EXPECT_EQ(frm->lblStatus->x() + frm->lblStatus->width(), 454);
  EXPECT_TRUE(frm->lblStatus->text().startsWith(QStringLiteral("[東京都] 事業所情報 取得中 ")));
  modals.AnswerBox(QMessageBox::Yes);
  modals.AnswerBox(QMessageBox::Ok);
  frm->btnCancel->click();
  ASSERT_TRUE(WaitFinished());
}

// Collects the launcher entry updates on a private bus.
class LauncherListener : public QObject {
  Q_OBJECT
 public:
  // One property map per Update signal received, in arrival order.
  std::vector<QVariantMap> updates;
 public slots:
  void OnUpdate(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // An Update signal carries the application URI and a property map. Only two-argument messages
    // are kept, and the map is taken from the second.
    if (args.size() == 2) updates.push_back(qdbus_cast<QVariantMap>(args[1]));
  }
};

// Runs the window against a private session bus, so the test's taskbar updates reach only its own
// listener. The test is skipped where dbus-daemon is missing.
TEST(JobTaskbarTest, TheTaskbarFollowsTheBarAndTheEndClearsIt) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
  QProcess bus;
  bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  ASSERT_TRUE(bus.waitForStarted(10000));
  ASSERT_TRUE(WaitUntil([&] { return bus.canReadLine(); }, 20000));
  // With --print-address the daemon writes its address as the first stdout line.
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  {
    QDBusConnection receiver = QDBusConnection::connectToBus(address, QStringLiteral("job-receiver"));
    LauncherListener listener;
    ASSERT_TRUE(receiver.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &listener, SLOT(OnUpdate(QDBusMessage))));
    // Routes the window's taskbar updates to the private bus instead of the user's session.
    SetTaskbarBackend(MakeLauncherEntryBackend("application://pelun.desktop", address.toStdString()));

    TheSite().ClearFaults();
    qputenv("PELUN_PAUSE_MS", "0");
    ProgramDir dir;
    ModalDriver modals;
    auto frm = OpenWindow(dir);
    EXPECT_TRUE(frm->TaskbarReady());
    frm->ends.clear();
    for (int row : {0, 1, 2}) frm->clstArea->SetChecked(row, true);  // 北海道, 青森県, 岩手県
    modals.SaveAs(QString::fromStdString((dir.path() / "t.csv").string()));
    // Answers the completion question with No, so nothing is opened.
    modals.AnswerBox(QMessageBox::No);
    frm->btnAction->click();
    ASSERT_TRUE(WaitUntil([&] { return frm->ends.size() == 1; }, 180000));
    // The last update hides the progress, which marks the end.
    ASSERT_TRUE(WaitUntil(
        [&] { return !listener.updates.empty() && !listener.updates.back().value("progress-visible").toBool(); },
        20000));
    // Nothing done at the start; then the share of the work done, rising
    // with the businesses; the areas' ends (1/3, 2/3) among them; all of it
    // before the end clears it.
    const std::size_t shown = listener.updates.size() - 1;
    // At least the zero start, the two area ends and the full end.
    ASSERT_GE(shown, 4u);
    EXPECT_TRUE(listener.updates[0].value("progress-visible").toBool());
    EXPECT_EQ(listener.updates[0].value("progress").toDouble(), 0.0);
    double last = 0;
    int areaEnds = 0;
    for (std::size_t i = 1; i < shown; ++i) {
      const double progress = listener.updates[i].value("progress").toDouble();
      EXPECT_TRUE(listener.updates[i].value("progress-visible").toBool());
      EXPECT_GT(progress, last);
      // Three areas end at 1/3 and 2/3. These arrive as 0.333 and 0.667, so the reported progress
      // is rounded to thousandths.
      if (std::abs(progress - 0.333) < 1e-9 || std::abs(progress - 0.667) < 1e-9) ++areaEnds;
      last = progress;
    }
    EXPECT_EQ(areaEnds, 2);
    EXPECT_DOUBLE_EQ(last, 1.0);
    // The window goes before the backend is reset, and the receiver connection is dropped inside
    // this scope. Both happen before the daemon is stopped below.
    frm.reset();
    SetTaskbarBackend(nullptr);
    qunsetenv("PELUN_PAUSE_MS");
    QDBusConnection::disconnectFromBus(QStringLiteral("job-receiver"));
  }
  bus.terminate();
  if (!bus.waitForFinished(10000)) bus.kill();
}

TEST(CityRefreshTest, TheHiddenButtonRebuildsTheCityTableFromTheSite) {
  TheSite().ClearFaults();
  qputenv("PELUN_PAUSE_MS", "0");
  ProgramDir dir;
  ModalDriver modals;
  auto frm = OpenWindow(dir);
  QSignalSpy refreshed(frm.get(), &MainWindow::refreshFinished);
  modals.AnswerBox(QMessageBox::Ok);
  frm->ClickCityRefresh();
  // Off the window's thread: the window keeps answering meanwhile.
  EXPECT_FALSE(frm->btnAction->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return refreshed.count() == 1; }, 120000));
  ASSERT_EQ(modals.Seen().size(), 1u);
  EXPECT_EQ(modals.Seen()[0].text, QStringLiteral("完了"));
  EXPECT_EQ(modals.Seen()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(modals.Seen()[0].buttons, QMessageBox::Ok);
  EXPECT_TRUE(frm->lblStatus->text().isEmpty());
  EXPECT_TRUE(frm->btnAction->isEnabled());
  // Entry 13 is 東京都, since the combo's first entry is the all-prefectures item.
  frm->PickAreaEntry(13);
  QStringList cities;
  for (int i = 0; i < frm->clstArea->count(); ++i) cities << frm->clstArea->item(i)->text();
  EXPECT_EQ(cities, (QStringList{"千代田区", "中央区", "港区", "新宿区"}));
  qunsetenv("PELUN_PAUSE_MS");
}

}  // namespace
}  // namespace pelun::test

#include "job_test.moc"
