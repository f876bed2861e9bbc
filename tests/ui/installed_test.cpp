// The window of an installed program: its settings in the user's settings
// folder, its database the user's copy; a settings folder that cannot be made
// is named once and the window carries on.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/ui/ui_harness.h"
#include "base/app_dirs.h"

namespace pelun::test {
namespace {

namespace fs = std::filesystem;

std::string Utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class InstalledWindowTest : public ::testing::Test {
 protected:
  InstalledWindowTest() {
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "share" / "pelun");
    fs::copy_file(ShippedDatabase(), root / "usr" / "share" / "pelun" / "pelun_data.db");
    env.home = Utf8Of(root / "home");
    env.xdgConfigHome = Utf8Of(root / "config");
    env.xdgDataHome = Utf8Of(root / "data");
    env.tempDir = Utf8Of(root.path());
  }
  void TearDown() override {
    frm.reset();
    EXPECT_TRUE(modals.Unexpected().empty());
  }
  // What the program does at its start, then the window, up to the end of
  // its start-up step.
  void Open() {
    AppDirs dirs = PlanAppDirs(root / "usr" / "bin", env);
    ASSERT_EQ(dirs.layout, DirLayout::Installed);
    PrepareSettingsDir(dirs);
    PrepareDatabase(dirs);
    frm = std::make_unique<TestWindow>(dirs);
    terminate = std::make_unique<QSignalSpy>(frm.get(), &MainWindow::terminateRequested);
    bool started = false;
    QObject::connect(frm.get(), &MainWindow::afterShowDone, [&started] { started = true; });
    frm->show();
    ASSERT_TRUE(WaitUntil([&] { return started; }));
    QObject::disconnect(frm.get(), &MainWindow::afterShowDone, nullptr, nullptr);
  }

  TempDir root;
  UserEnvironment env;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
  std::unique_ptr<QSignalSpy> terminate;
};

TEST_F(InstalledWindowTest, SettingsLiveInTheUsersFolderAndComeBack) {
  Open();
  EXPECT_TRUE(modals.Seen().empty());
  EXPECT_EQ(frm->SettingsPath(), root / "config" / "pelun" / "pelun.ini");
  EXPECT_EQ(frm->DatabasePath(), root / "data" / "pelun" / "pelun_data.db");
  frm->PickAreaEntry(13);  // Tokyo's cities, from the user's copy
  ASSERT_GT(frm->clstArea->count(), 0);
  frm->clstArea->SetChecked(2, true);
  frm->txtWord->setText(QStringLiteral("介護"));
  ASSERT_TRUE(frm->close());
  frm.reset();

  const std::string ini = ReadFileBytes(root / "config" / "pelun" / "pelun.ini");
  EXPECT_NE(ini.find("[Config]"), std::string::npos);
  EXPECT_NE(ini.find("AreaSel=13"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "usr" / "bin" / "db"));

  Open();
  EXPECT_EQ(frm->cmbArea->currentIndex(), 13);
  EXPECT_TRUE(frm->clstArea->Checked(2));
  EXPECT_EQ(frm->txtWord->text(), QStringLiteral("介護"));
}

TEST_F(InstalledWindowTest, ASettingsFolderThatCannotBeMadeIsNamedAndTheWindowGoesOn) {
  const fs::path blocker = root / "a-file";
  WriteFileBytes(blocker, "in the way");
  env.xdgConfigHome = Utf8Of(blocker);
  modals.AnswerBox(QMessageBox::Ok);
  Open();

  ASSERT_EQ(modals.Seen().size(), 1u);
  const SeenModal& box = modals.Seen()[0];
  EXPECT_EQ(box.title, QStringLiteral("設定エラー"));
  EXPECT_TRUE(box.text.startsWith(QString::fromStdString("設定フォルダ「" + Utf8Of(blocker / "pelun") + "」")))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.endsWith(QStringLiteral("検索条件は保存されません。")));
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_TRUE(box.topmost);

  // Collecting needs only the database: it is there, the window stays.
  EXPECT_TRUE(frm->DatabaseFound());
  EXPECT_EQ(terminate->count(), 0);
  frm->PickAreaEntry(13);
  EXPECT_GT(frm->clstArea->count(), 0);
  EXPECT_TRUE(frm->btnAction->isEnabled());
  ASSERT_TRUE(frm->close());  // nothing to save into, nothing reported
  EXPECT_EQ(modals.Seen().size(), 1u);
  EXPECT_EQ(ReadFileBytes(blocker), "in the way");
}

}  // namespace
}  // namespace pelun::test
