// A long run in the Qt window as its user meets it: started, stopped by
// closing the program, and continued after the program is opened again
// with two clicks (the save dialog opens on the file; Yes to continuing).
// The pause is the real one (300 ms), as a shipped program keeps it.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/cli/process.h"
#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

namespace fs = std::filesystem;

int DoneOf(const QString& status) {
  const qsizetype at = status.indexOf(QStringLiteral("取得中 "));
  return at < 0 ? 0 : status.mid(at + 4).section(QLatin1Char('/'), 0, 0).remove(QStringLiteral("件")).toInt();
}

TEST(ContinueScenario, ARunStoppedByClosingIsContinuedAfterARestartToPelunClisBytes) {
  qputenv("PELUN_PAUSE_MS", "300");
  ProgramDir dir;
  const fs::path reference = dir.path() / "cli.csv";
  const ProcessResult cli = Cli({"-o", reference.string(), "--pref", "東京都", "--quiet"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const fs::path out = dir.path() / "東京都.csv";
  ModalDriver modals;
  {
    auto frm = OpenWindow(dir);
    frm->clstArea->SetChecked(12, true);  // 東京都: 120 businesses
    modals.SaveAs(QString::fromStdString(out.string()));
    frm->btnAction->click();
    ASSERT_TRUE(frm->Running());
    ASSERT_TRUE(WaitUntil([&] { return DoneOf(frm->lblStatus->text()) >= 5; }, 120000));
    QSignalSpy terminate(frm.get(), &MainWindow::terminateRequested);
    modals.AnswerBox(QMessageBox::Yes);  // close during the run
    EXPECT_FALSE(frm->close());
    ASSERT_TRUE(WaitUntil([&] { return terminate.count() == 1; }, 60000));
  }
  ASSERT_TRUE(fs::exists(fs::path(out) += ".pelun.json"));
  const std::string part = ReadFileBytes(out);
  EXPECT_FALSE(part == ReadFileBytes(reference));

  modals.ClearSeen();
  {
    auto frm = OpenWindow(dir);  // 東京都 still ticked
    modals.AcceptProposed();
    QString shot;
    modals.Then([&shot](QWidget* w) {
      shot = QString::fromStdString((BinDir().parent_path() / "artifacts" / "window_continue_question.png").string());
      fs::create_directories(BinDir().parent_path() / "artifacts");
      w->grab().save(shot);
      QMetaObject::invokeMethod(
          w,
          [box = QPointer<QMessageBox>(qobject_cast<QMessageBox*>(w))] {
            if (box) box->button(QMessageBox::Yes)->click();
          },
          Qt::QueuedConnection);
    });
    modals.AnswerBox(QMessageBox::No);  // the completion question: not opened
    frm->btnAction->click();
    ASSERT_TRUE(WaitUntil([&] { return frm->ends.size() == 1; }, 180000));
    EXPECT_TRUE(modals.Unexpected().empty()) << "one question, none from the dialog";
    ASSERT_EQ(modals.Seen().size(), 3u);
    EXPECT_TRUE(modals.Seen()[0].isFileDialog);
    EXPECT_EQ(modals.Seen()[0].proposedName, QStringLiteral("東京都.csv"));
    EXPECT_EQ(fs::path(modals.Seen()[0].directory.toStdString()), dir.path());
    const SeenModal& question = modals.Seen()[1];
    EXPECT_EQ(question.title, QStringLiteral("処理確認"));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(question.text.contains(QString::fromStdString(out.string()))) << question.text.toStdString();
    EXPECT_EQ(modals.Seen()[2].title, QStringLiteral("処理確認"));
    EXPECT_TRUE(frm->ends[0].resumed);
  }
  EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(reference));
  EXPECT_FALSE(fs::exists(fs::path(out) += ".pelun.json"));
  qunsetenv("PELUN_PAUSE_MS");
}

}  // namespace
}  // namespace pelun::test
