// Jobs against a site that cannot be reached (the stand-in closes every
// connection before answering): the file name rules, the old file kept as it
// was and the unreachable-site message, with the window back to idle.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/support/site_env.h"
#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

class UnreachableSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheSite().SetFault("", testsite::Fault::CloseWithoutAnswer);
    frm = OpenWindow(dir);
  }
  void TearDown() override {
    frm.reset();
    TheSite().ClearFaults();
    EXPECT_TRUE(modals.Unexpected().empty());
  }

  ProgramDir dir;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
};

TEST_F(UnreachableSiteTest, TheNameGetsCsvAppendedAndTheUnreachableMessageEndsTheJob) {
  struct Case {
    const char* chosen;
    const char* used;
  };
  const Case cases[] = {
      {"plain", "plain.csv"}, {"list.txt", "list.txt.csv"}, {"UPPER.CSV", "UPPER.CSV"}, {"mixed.CsV", "mixed.CsV"}};
  frm->clstArea->SetChecked(0, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    modals.ClearSeen();
    frm->ends.clear();
    modals.SaveAs(QString::fromStdString((dir.path() / c.chosen).string()));
    modals.AnswerBox(QMessageBox::Ok);
    frm->btnAction->click();
    ASSERT_TRUE(WaitUntil([&] { return frm->ends.size() == 1; }, 120000));
    EXPECT_EQ(frm->SaveFileName(), QString::fromStdString((dir.path() / c.used).string()));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / c.used));
    ASSERT_EQ(modals.Seen().size(), 2u);
    const SeenModal& box = modals.Seen()[1];
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    // The first sentence as it always was, then one line of cause.
    EXPECT_TRUE(
        box.text.startsWith(Shown(QStringLiteral("サイトへのアクセスができませんでした。\r\n"
                                                 "しばらく時間を置いてから再度実行してください。\r\n"
                                                 "原因: サイトに接続できませんでした（"))))
        << box.text.toStdString();
    EXPECT_EQ(box.text.count(QLatin1Char('\n')), 2) << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(box.topmost);
    EXPECT_EQ(frm->ends.at(0).job.outcome, JobOutcome::SiteUnreachable);
    // Back to idle.
    EXPECT_TRUE(frm->btnAction->isEnabled());
    EXPECT_FALSE(frm->btnCancel->isEnabled());
    EXPECT_TRUE(frm->lblStatus->text().isEmpty());
    EXPECT_EQ(frm->prgBar->value(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !frm->Running(); }, 10000));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.DataFolder() / "tmp.dat"));
}

// A job that writes no row never costs the user the file they had.
TEST_F(UnreachableSiteTest, AnExistingFileStaysAsItWasWhenTheJobWritesNoRow) {
  frm->clstArea->SetChecked(0, true);
  const auto out = dir.path() / "old.csv";
  const std::string old = "\"old\",\"contents\"\r\n\"that\",\"stay\"\r\n";
  WriteFileBytes(out, old);
  frm->ends.clear();
  modals.SaveAs(QString::fromStdString(out.string()));
  modals.AnswerBox(QMessageBox::Yes);  // the dialog's overwrite question
  modals.AnswerBox(QMessageBox::Ok);   // the unreachable-site message
  frm->btnAction->click();
  ASSERT_TRUE(WaitUntil([&] { return frm->ends.size() == 1; }, 120000));
  ASSERT_EQ(modals.Seen().size(), 3u);
  EXPECT_TRUE(modals.Seen()[1].isMessageBox);  // the overwrite question
  EXPECT_EQ(frm->ends.at(0).job.outcome, JobOutcome::SiteUnreachable);
  EXPECT_EQ(ReadFileBytes(out), old);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "old.csv.part"));
}

TEST_F(UnreachableSiteTest, TheWindowIsBusyFromTheStartUntilTheJobsEnd) {
  frm->clstArea->SetChecked(0, true);
  frm->chkUpdate->setChecked(true);
  modals.SaveAs(QString::fromStdString((dir.path() / "u.csv").string()));
  modals.AnswerBox(QMessageBox::Ok);
  frm->ends.clear();
  frm->btnAction->click();
  // The job has started; its end cannot have been handled yet, since this
  // thread has not returned to its event loop.
  ASSERT_TRUE(frm->Running());
  EXPECT_EQ(frm->ends.size(), 0u);
  for (QWidget* w :
       std::vector<QWidget*>{frm->lblService, frm->lblWord, frm->cmbService, frm->cmbArea, frm->rdoWordOr,
                             frm->rdoWordAnd, frm->txtWord, frm->chkArea, frm->chkCorporationType, frm->chkUpdate,
                             frm->clstArea, frm->clstCorporationType, frm->btnAction, frm->btnClear}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(frm->btnCancel->isEnabled());
  EXPECT_EQ(frm->focusWidget(), frm->btnCancel);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_EQ(frm->lblStatus->text(), QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"));
  EXPECT_EQ(frm->lblStatus->x() + frm->lblStatus->width(), 454);  // grown to the left
  EXPECT_GT(frm->lblStatus->width(), 24);
  EXPECT_EQ(frm->prgBar->value(), 0);
  EXPECT_EQ(frm->State(), MainWindow::RunState::Running);

  ASSERT_TRUE(WaitUntil([&] { return frm->ends.size() == 1; }, 120000));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Idle with updated-only checked: the search controls stay greyed out.
  for (QWidget* w : std::vector<QWidget*>{frm->chkArea, frm->chkUpdate, frm->cmbArea, frm->clstArea, frm->btnAction,
                                          frm->btnClear}) {
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  for (QWidget* w :
       std::vector<QWidget*>{frm->lblService, frm->lblWord, frm->cmbService, frm->rdoWordOr, frm->rdoWordAnd,
                             frm->txtWord, frm->chkCorporationType, frm->clstCorporationType, frm->btnCancel}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
}

// HOME and XDG_CONFIG_HOME for as long as it lives.
class UserFolders {
 public:
  UserFolders(const std::filesystem::path& home, const std::filesystem::path& config)
      : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
  }
  ~UserFolders() {
    qputenv("HOME", home_);
    qputenv("XDG_CONFIG_HOME", config_);
  }

 private:
  QByteArray home_, config_;
};

// The save dialog opens in the Documents folder at first, then in the folder
// last used while the window lives; a new start begins at Documents again.
TEST_F(UnreachableSiteTest, TheSaveDialogOpensInDocumentsThenInTheFolderLastUsed) {
  const auto home = dir.path() / "home";
  const auto documents = home / "ドキュメント";
  const auto elsewhere = dir.path() / "elsewhere";
  std::filesystem::create_directories(documents);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(dir.path() / "config");
  WriteFileBytes(dir.path() / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/ドキュメント\"\n");
  UserFolders folders(home, dir.path() / "config");
  const QString documentsDir = QString::fromStdString(documents.string());
  const QString elsewhereDir = QString::fromStdString(elsewhere.string());

  // The folder each start's dialog opened in; the second start saves elsewhere.
  auto start = [&](const std::filesystem::path& chosen) {
    modals.ClearSeen();
    frm->ends.clear();
    modals.SaveAs(QString::fromStdString(chosen.string()));
    modals.AnswerBox(QMessageBox::Ok);
    frm->btnAction->click();
    EXPECT_TRUE(WaitUntil([&] { return frm->ends.size() == 1; }, 120000));
    EXPECT_FALSE(modals.Seen().empty());
    return modals.Seen().empty() ? QString() : modals.Seen()[0].directory;
  };
  frm.reset();
  frm = OpenWindow(dir);
  frm->clstArea->SetChecked(0, true);
  EXPECT_EQ(start(documents / "a.csv"), documentsDir);
  EXPECT_EQ(start(elsewhere / "b.csv"), documentsDir) << "the folder last used was Documents";
  EXPECT_EQ(start(elsewhere / "c.csv"), elsewhereDir);
  EXPECT_EQ(start(documents / "d.csv"), elsewhereDir);
  EXPECT_EQ(start(documents / "e.csv"), documentsDir);

  // Nothing of it outlives the window.
  frm.reset();
  frm = OpenWindow(dir);
  frm->clstArea->SetChecked(0, true);
  EXPECT_EQ(start(elsewhere / "f.csv"), documentsDir);
}

}  // namespace
}  // namespace pelun::test
