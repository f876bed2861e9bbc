// The settings file db/pelun.ini: written when the window closes, restored
// when it opens; odd and damaged files never stop the program.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

// Fields are destroyed in reverse order, so the window goes before the modal driver and the
// program folder it uses.
class SettingsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The window is destroyed before Unexpected is read, so modal windows raised during its
    // destruction are counted too.
    frm.reset();
    EXPECT_TRUE(modals.Unexpected().empty());
  }
  void Open() { frm = OpenWindow(dir); }
  // close() must return true, meaning the window accepted the close and wrote its settings; the
  // next open then reads that file.
  void CloseAndReopen() {
    ASSERT_TRUE(frm->close());
    frm.reset();
    Open();
  }
  // PickAreaEntry also emits activated, so the window reloads the area list as it would for a
  // user's pick.
  void PickArea(int index) { frm->PickAreaEntry(index); }
  std::string Ini() const { return ReadFileBytes(dir.Ini()); }

  ProgramDir dir;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
};

TEST_F(SettingsTest, ClosingWritesTheSevenKeysInOrderInCp932AndTheNextStartRestoresThem) {
  Open();
  frm->txtWord->setText(QStringLiteral("介護 ケア"));
  frm->cmbService->setCurrentIndex(3);
  frm->rdoWordAnd->setChecked(true);
  frm->clstCorporationType->SetChecked(0, true);
  frm->clstCorporationType->SetChecked(12, true);
  frm->clstArea->SetChecked(1, true);
  frm->clstArea->SetChecked(46, true);
  ASSERT_TRUE(frm->close());

  // Area holds one mark per prefecture, 47 in all: rows 1 and 46 checked gives "01", 44 zeros,
  // then "1". Company holds 13 marks with rows 0 and 12 checked. Keys are written in this fixed
  // order, lines end in CRLF, and the keyword is in CP932.
  const std::string expected = "[Config]\r\nKeyWord=" + Cp932("介護 ケア") +
                               "\r\nService=3\r\nUpdate=0\r\nKeyWordOpt=1\r\nArea=01" + std::string(44, '0') +
                               "1\r\nCompany=1" + std::string(11, '0') + "1\r\nAreaSel=0\r\n";
  EXPECT_EQ(Ini(), expected);

  frm.reset();
  Open();
  EXPECT_EQ(frm->txtWord->text(), QStringLiteral("介護 ケア"));
  EXPECT_EQ(frm->cmbService->currentIndex(), 3);
  EXPECT_TRUE(frm->rdoWordAnd->isChecked());
  EXPECT_EQ(frm->clstCorporationType->Marks(), "1" + std::string(11, '0') + "1");
  EXPECT_EQ(frm->clstArea->Marks(), "01" + std::string(44, '0') + "1");
  // After a restore, each list selects its first checked row.
  EXPECT_EQ(frm->clstCorporationType->currentRow(), 0);
  EXPECT_EQ(frm->clstArea->currentRow(), 1);  // the first checked item
  EXPECT_FALSE(frm->chkArea->isChecked());
  EXPECT_FALSE(frm->chkUpdate->isChecked());
}

// With entry 13 picked, clstArea lists 62 cities and Area stores one mark per city: only the third
// checked gives "001" and 59 zeros. AreaSel stores the picked entry.
TEST_F(SettingsTest, TokyosCitiesComeBackWithTheThirdChecked) {
  Open();
  PickArea(13);
  ASSERT_EQ(frm->clstArea->count(), 62);
  frm->clstArea->SetChecked(2, true);
  ASSERT_TRUE(frm->close());
  const std::string ini = Ini();
  EXPECT_NE(ini.find("\r\nArea=001" + std::string(59, '0') + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\r\nAreaSel=13\r\n"), std::string::npos) << ini;

  frm.reset();
  Open();
  EXPECT_EQ(frm->cmbArea->currentIndex(), 13);
  ASSERT_EQ(frm->clstArea->count(), 62);
  EXPECT_EQ(frm->clstArea->item(2)->text(), QStringLiteral("港区"));
  EXPECT_EQ(frm->clstArea->Marks(), "001" + std::string(59, '0'));
  EXPECT_EQ(frm->clstArea->currentRow(), 2);

  // The city table changed in between: the same position is checked in the
  // new list.
  frm.reset();
  // Removing the city with Sort 1 and moving the rest up shortens the list to 61. Marks come back
  // by position, so row 2 is checked even though it now holds another city.
  dir.Sql(
      "DELETE FROM T01_CITY WHERE AreaID = 13 AND Sort = 1; UPDATE T01_CITY SET Sort = Sort - 1 WHERE AreaID = 13;");
  Open();
  ASSERT_EQ(frm->clstArea->count(), 61);
  EXPECT_TRUE(frm->clstArea->Checked(2));
  EXPECT_EQ(frm->clstArea->item(2)->text(), QStringLiteral("新宿区"));
}

// The section and key names are matched without regard to case: [config] with service=2 is read.
// On save, Service is rewritten in its own line and spelling, Mine is kept, and the missing keys
// follow it inside the section, before the blank line. The comment and the other sections stay as
// they were.
TEST_F(SettingsTest, UnknownKeysAndSectionsSurviveASave) {
  WriteFileBytes(dir.Ini(),
                 "; kept\r\n[Other]\r\nfoo=bar\r\n\r\n[config]\r\nservice=2\r\nMine=keep\r\n\r\n[Last]\r\nx=1\r\n");
  Open();
  EXPECT_EQ(frm->cmbService->currentIndex(), 2);
  frm->cmbService->setCurrentIndex(5);
  ASSERT_TRUE(frm->close());
  EXPECT_EQ(Ini(),
            "; kept\r\n[Other]\r\nfoo=bar\r\n\r\n[config]\r\nService=5\r\nMine=keep\r\nKeyWord=\r\nUpdate=0\r\n"
            "KeyWordOpt=0\r\nArea=" +
                std::string(47, '0') + "\r\nCompany=" + std::string(13, '0') +
                "\r\nAreaSel=0\r\n\r\n[Last]\r\nx=1\r\n");
}

// Closing neither writes the settings file nor recreates the removed folder.
TEST_F(SettingsTest, WithoutTheDbFolderNothingIsWritten) {
  Open();
  std::filesystem::remove_all(dir.DataFolder());
  ASSERT_TRUE(frm->close());
  EXPECT_FALSE(std::filesystem::exists(dir.DataFolder()));
}

// One damaged file: a name for the trace, the raw bytes written as db/pelun.ini, and a check run
// on the window opened from them.
struct OddCase {
  const char* name;
  std::string ini;
  std::function<void(TestWindow&)> check;
};

std::vector<OddCase> OddCases() {
  const std::string head = "[Config]\r\n";
  // Values that are not whole numbers fall back to the defaults: service 0, area entry 0, the OR
  // option and Update off.
  return {
      {"ServiceNotANumber", head + "Service=abc\r\nAreaSel=1.5\r\nKeyWordOpt=x\r\nUpdate=1e3\r\n",
       [](TestWindow& f) {
         EXPECT_EQ(f.cmbService->currentIndex(), 0);
         EXPECT_EQ(f.cmbArea->currentIndex(), 0);
         EXPECT_TRUE(f.rdoWordOr->isChecked());
         EXPECT_FALSE(f.chkUpdate->isChecked());
       }},
      {"ServiceTooLargeForAnInt", head + "Service=99999999999\r\n",
       [](TestWindow& f) { EXPECT_EQ(f.cmbService->currentIndex(), 0); }},
      {"ServiceBeyondTheList", head + "Service=40\r\n",
       [](TestWindow& f) { EXPECT_EQ(f.cmbService->currentIndex(), -1); }},
      {"AreaSelBeyondTheList", head + "AreaSel=99\r\nArea=1\r\n",
       [](TestWindow& f) {
         EXPECT_EQ(f.cmbArea->currentIndex(), -1);
         ASSERT_EQ(f.clstArea->count(), 47);
         EXPECT_TRUE(f.clstArea->Checked(0));
       }},
      {"KeywordOfFiftyBytes", head + "KeyWord=" + Cp932("あいうえおかきくけこさしすせそたちつてとなにぬねの") + "\r\n",
       [](TestWindow& f) {
         EXPECT_EQ(f.txtWord->text(), QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねの"));
       }},
      {"KeywordOfFiftyOneBytes",
       head + "KeyWord=a" + Cp932("あいうえおかきくけこさしすせそたちつてとなにぬねの") + "\r\n",
       [](TestWindow& f) { EXPECT_TRUE(f.txtWord->text().isEmpty()); }},
      {"KeyWordOptAnyNonZero", head + "KeyWordOpt=-7\r\n",
       [](TestWindow& f) { EXPECT_TRUE(f.rdoWordAnd->isChecked()); }},
      {"EveryCompanyChecksTheBox", head + "Company=1111111111111\r\n",
       [](TestWindow& f) {
         EXPECT_TRUE(f.chkCorporationType->isChecked());
         EXPECT_EQ(f.clstCorporationType->Marks(), std::string(13, '1'));
       }},
      {"CompanyShortAndLongMarks", head + "Company=0101\r\nArea=00" + std::string(100, '1') + "\r\n",
       [](TestWindow& f) {
         EXPECT_EQ(f.clstCorporationType->Marks(), "0101" + std::string(9, '0'));
         EXPECT_EQ(f.clstCorporationType->currentRow(), 1);
         EXPECT_FALSE(f.chkCorporationType->isChecked());
         EXPECT_EQ(f.clstArea->Marks(), "00" + std::string(45, '1'));
         EXPECT_EQ(f.clstArea->currentRow(), 2);
         EXPECT_FALSE(f.chkArea->isChecked());
       }},
      {"EveryPrefectureChecksTheBox", head + "Area=" + std::string(47, '1') + "\r\nAreaSel=0\r\n",
       [](TestWindow& f) {
         EXPECT_TRUE(f.chkArea->isChecked());
         EXPECT_EQ(f.clstArea->Marks(), std::string(47, '1'));
         EXPECT_EQ(f.clstArea->currentRow(), 0);
       }},
      {"UpdatedOnlyGreysOutAndKeepsValues",
       head + "Update=1\r\nService=4\r\nKeyWord=abc\r\nKeyWordOpt=1\r\nCompany=001\r\n",
       [](TestWindow& f) {
         EXPECT_TRUE(f.chkUpdate->isChecked());
         for (QWidget* w : std::vector<QWidget*>{f.lblService, f.lblWord, f.cmbService, f.rdoWordOr, f.rdoWordAnd,
                                                 f.txtWord, f.chkCorporationType, f.clstCorporationType}) {
           EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
         }
         EXPECT_EQ(f.cmbService->currentIndex(), 4);
         EXPECT_EQ(f.txtWord->text(), QStringLiteral("abc"));
         EXPECT_TRUE(f.rdoWordAnd->isChecked());
         EXPECT_TRUE(f.clstCorporationType->Checked(2));
       }},
      {"OverlongValuesCountAsMissing",
       head + "KeyWord=" + std::string(100000, 'k') + "\r\nArea=" + std::string(5000, '1') + "\r\nService=2\r\n",
       [](TestWindow& f) {
         EXPECT_TRUE(f.txtWord->text().isEmpty());
         EXPECT_EQ(f.clstArea->Marks(), std::string(47, '0'));
         EXPECT_EQ(f.cmbService->currentIndex(), 2);
       }},
      {"BinaryJunk",
       std::string("\xFF\xFE\x00\x01[Config\x81]\r\n\x82=\x83\x00\r\nKeyWord=a\x00"
                   "b\r\n\x1A\x1B",
                   29),
       [](TestWindow& f) {
         EXPECT_TRUE(f.txtWord->text().isEmpty());
         EXPECT_EQ(f.cmbService->currentIndex(), 0);
         EXPECT_EQ(f.clstArea->count(), 47);
       }},
      {"BrokenCp932Keyword", head + "KeyWord=\x82\r\nService=1\r\n",
       [](TestWindow& f) {
         EXPECT_EQ(f.cmbService->currentIndex(), 1);
         EXPECT_FALSE(f.txtWord->text().isEmpty());  // shown with a replacement mark, not dropped silently
       }},
  };
}

TEST_F(SettingsTest, OddAndDamagedFilesGiveDefaultsForEachBadValue) {
  // Every case opens a new window in the same folder; SCOPED_TRACE adds the case name to any
  // failure, and the Start button must stay usable after every case.
  for (const OddCase& c : OddCases()) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.Ini(), c.ini);
    Open();
    c.check(*frm);
    EXPECT_TRUE(frm->btnAction->isEnabled());
    frm.reset();  // without closing: the file stays for the next case
  }
}

// AreaID 5 has no cities, so the list is empty. chkArea is checked and no row is current (-1).
TEST_F(SettingsTest, AnEmptyCityListComesOutAllCheckedWithNothingSelected) {
  dir.Sql("DELETE FROM T01_CITY WHERE AreaID = 5;");
  WriteFileBytes(dir.Ini(), "[Config]\r\nAreaSel=5\r\nArea=\r\n");
  Open();
  EXPECT_EQ(frm->cmbArea->currentIndex(), 5);
  EXPECT_EQ(frm->clstArea->count(), 0);
  EXPECT_TRUE(frm->chkArea->isChecked());  // no item is unchecked
  EXPECT_EQ(frm->clstArea->currentRow(), -1);
}

TEST_F(SettingsTest, ADatabaseFailureWhileRestoringStopsTheRestAndIsReported) {
  // 4096 bytes of 'x' replace the database, so restoring fails on its first database read. Service
  // is already restored by then, but the city list and Update are not, and a single Critical box
  // titled "Pelun" reports the failure.
  WriteFileBytes(dir.Database(), std::string(4096, 'x'));
  WriteFileBytes(dir.Ini(), "[Config]\r\nService=3\r\nAreaSel=13\r\nArea=1\r\nUpdate=1\r\n");
  modals.AnswerBox(QMessageBox::Ok);
  Open();
  ASSERT_EQ(modals.Seen().size(), 1u);
  EXPECT_EQ(modals.Seen()[0].title, QStringLiteral("Pelun"));
  EXPECT_EQ(modals.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(frm->cmbService->currentIndex(), 3);
  EXPECT_EQ(frm->clstArea->count(), 0);
  EXPECT_FALSE(frm->chkUpdate->isChecked());
  EXPECT_TRUE(frm->btnAction->isEnabled());
}

}  // namespace
}  // namespace pelun::test
