// Start-up and the Start button's checks: the database check, the refusals
// and the save dialog, up to the point where a job would begin.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

// Same structure as SettingsTest: one program folder and one modal driver per test, and no
// unexpected modal window may remain at the end.
class StartTest : public ::testing::Test {
 protected:
  void TearDown() override {
    frm.reset();
    EXPECT_TRUE(modals.Unexpected().empty());
  }
  // The window is idle and unchanged.
  void ExpectIdle() {
    EXPECT_TRUE(frm->btnAction->isEnabled());
    EXPECT_TRUE(frm->btnClear->isEnabled());
    EXPECT_FALSE(frm->btnCancel->isEnabled());
    EXPECT_TRUE(frm->cmbArea->isEnabled());
    EXPECT_FALSE(frm->Running());
    // Also checks that no busy cursor is left on the application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  ProgramDir dir;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
};

TEST_F(StartTest, AMissingDatabaseIsReportedAndEndsTheProgramWithoutSaving) {
  std::filesystem::remove(dir.Database());
  modals.AnswerBox(QMessageBox::Ok);
  // Built directly, not through OpenWindow, so the check can run before show. The error box
  // appears only after show, and answering it leads to a single terminateRequested.
  auto window = std::make_unique<TestWindow>(dir.path());
  QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
  EXPECT_FALSE(window->DatabaseFound());
  window->show();
  ASSERT_TRUE(WaitUntil([&] { return terminate.count() == 1; }, 30000));
  ASSERT_EQ(modals.Seen().size(), 1u);
  const SeenModal& box = modals.Seen()[0];
  EXPECT_EQ(box.title, QStringLiteral("設定エラー"));
  EXPECT_EQ(box.text, QStringLiteral("DBファイルの設定が正しくありません。\n管理者に確認してください。"));
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_TRUE(box.topmost);
  // Destroyed without close, so no close question is asked and no settings file is written.
  window.reset();  // the program ends: no close question, no settings
  EXPECT_FALSE(std::filesystem::exists(dir.Ini()));
}

TEST_F(StartTest, UpdatedOnlyWithAPrefectureChosenIsRefused) {
  frm = OpenWindow(dir);
  // Entry 13 shows a city list, which the updated-only mode refuses; the window and the checked
  // row stay unchanged.
  frm->PickAreaEntry(13);
  frm->clstArea->SetChecked(0, true);
  frm->chkUpdate->setChecked(true);
  modals.AnswerBox(QMessageBox::Ok);
  frm->btnAction->click();
  ASSERT_EQ(modals.Seen().size(), 1u);  // no save dialog
  const SeenModal& box = modals.Seen()[0];
  EXPECT_EQ(box.title, QStringLiteral("Error"));
  // The box displays the text with LF line ends, so the expected CRLF text goes through Shown
  // first.
  EXPECT_EQ(box.text, Shown(QStringLiteral("更新された介護情報の取得は市区町村ごとにはできません。\r\n"
                                           "全都道府県一覧から都道府県を指定してください。")));
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_TRUE(box.topmost);
  ExpectIdle();
  EXPECT_TRUE(frm->clstArea->Checked(0));
}

// A checked corporation type is not enough: at least one area row must be checked.
TEST_F(StartTest, NoAreaCheckedIsRefused) {
  frm = OpenWindow(dir);
  frm->clstCorporationType->SetChecked(0, true);
  modals.AnswerBox(QMessageBox::Ok);
  frm->btnAction->click();
  ASSERT_EQ(modals.Seen().size(), 1u);
  EXPECT_EQ(modals.Seen()[0].title, QStringLiteral("Error"));
  EXPECT_EQ(modals.Seen()[0].text, QStringLiteral("取得する地域は1つ以上を指定してください。"));
  EXPECT_EQ(modals.Seen()[0].icon, QMessageBox::Information);
  ExpectIdle();
}

TEST_F(StartTest, TheSaveDialogProposesTheFileAndCancellingChangesNothing) {
  frm = OpenWindow(dir);
  frm->clstArea->SetChecked(0, true);
  // The save dialog is rejected; this must leave the window idle and the status label as three
  // ideographic spaces.
  modals.CancelDialog();
  frm->btnAction->click();
  ASSERT_EQ(modals.Seen().size(), 1u);
  const SeenModal& dlg = modals.Seen()[0];
  ASSERT_TRUE(dlg.isFileDialog);
  EXPECT_EQ(dlg.title, QStringLiteral("取得情報の保存先を指定してください"));
  EXPECT_EQ(dlg.proposedName, QStringLiteral("介護事業所一覧.csv"));
  EXPECT_EQ(dlg.nameFilters,
            (QStringList{QStringLiteral("CSVファイル (*.csv)"), QStringLiteral("Excel ブック (*.xlsx)")}));
  EXPECT_EQ(dlg.acceptMode, QFileDialog::AcceptSave);
  EXPECT_TRUE(dlg.confirmsOverwrite);
  EXPECT_TRUE(dlg.nonNative);
  ExpectIdle();
  EXPECT_EQ(frm->lblStatus->text(), QStringLiteral("\u3000\u3000\u3000"));
}

TEST_F(StartTest, AnOutputFileThatCannotBeDeletedIsRefused) {
  frm = OpenWindow(dir);
  frm->clstArea->SetChecked(0, true);
  // "busy" gets ".csv"; at that path sits a folder with a file in it, which
  // no delete can remove.
  std::filesystem::create_directories(dir.path() / "busy.csv");
  WriteFileBytes(dir.path() / "busy.csv" / "inside.txt", "x");
  // The dialog receives "busy", and the window ends up with "busy.csv". A folder holding a file
  // sits at that path, so deleting it fails and the second modal is the error box.
  modals.SaveAs(QString::fromStdString((dir.path() / "busy").string()));
  modals.AnswerBox(QMessageBox::Ok);
  frm->btnAction->click();
  // Waits until both modals have been seen and no queued answer is left.
  ASSERT_TRUE(WaitUntil([&] { return modals.Seen().size() == 2 && modals.Pending() == 0; }, 30000));
  EXPECT_EQ(frm->SaveFileName(), QString::fromStdString((dir.path() / "busy.csv").string()));
  const SeenModal& box = modals.Seen()[1];
  EXPECT_EQ(box.title, QStringLiteral("Error"));
  EXPECT_EQ(box.text,
            QStringLiteral("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。"));
  EXPECT_EQ(box.icon, QMessageBox::Information);
  ExpectIdle();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "busy.csv" / "inside.txt"));
}

}  // namespace
}  // namespace pelun::test
