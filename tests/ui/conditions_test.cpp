// The search-conditions panel: event rules, the area and corporation check
// boxes, the area combo, the updated-only mode and the clear command.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

// Each test opens a fresh window over its own program directory; TearDown fails the test if any
// dialog appeared that the test did not arrange for.
class ConditionsTest : public ::testing::Test {
 protected:
  void SetUp() override { frm = OpenWindow(dir); }
  void TearDown() override { EXPECT_TRUE(modals.Unexpected().empty()); }

  // Picks combo entry `index` as a user does (keyboard on the closed combo).
  void PickArea(int index) {
    ASSERT_GE(index, 0);
    if (index > 0) {
      frm->cmbArea->setCurrentIndex(index - 1);
      frm->cmbArea->setFocus();
      QTest::keyClick(frm->cmbArea, Qt::Key_Down);
    } else {
      frm->cmbArea->setCurrentIndex(1);
      frm->cmbArea->setFocus();
      QTest::keyClick(frm->cmbArea, Qt::Key_Up);
    }
    ASSERT_EQ(frm->cmbArea->currentIndex(), index);
  }

  // Members are destroyed in reverse order, so the window closes before the modal driver and the
  // directory go away.
  ProgramDir dir;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
};

// The spy's argument is the toggled row; changes made in code, to one item, to all, or through the
// all box's handler, must not emit it.
TEST_F(ConditionsTest, ACheckListReportsOnlyTheUsersToggles) {
  QSignalSpy spy(frm->clstArea, &CheckListBox::userToggled);
  frm->clstArea->SetChecked(3, true);
  frm->clstArea->SetAllChecked(false);
  frm->chkArea->setChecked(true);  // its handler checks every item in code
  frm->chkArea->setChecked(false);
  EXPECT_EQ(spy.count(), 0);

  ClickCheckMark(frm->clstArea, 2);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
  EXPECT_TRUE(frm->clstArea->Checked(2));

  // The space bar toggles the current item's mark, too.
  frm->clstArea->setFocus();
  frm->clstArea->setCurrentRow(5);
  QTest::keyClick(frm->clstArea, Qt::Key_Space);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 5);
  EXPECT_TRUE(frm->clstArea->Checked(5));
}

// Indexes 0 to 45 are checked in code, which emits nothing; only the user's click on index 46
// completes the 47 and checks the box, leaving every item checked.
TEST_F(ConditionsTest, CheckingTheLastUncheckedPrefectureChecksTheBoxAndNothingElse) {
  for (int i = 0; i < 46; ++i) frm->clstArea->SetChecked(i, true);
  ClickCheckMark(frm->clstArea, 46);
  EXPECT_TRUE(frm->chkArea->isChecked());
  for (int i = 0; i < 47; ++i) EXPECT_TRUE(frm->clstArea->Checked(i));

  // Unchecking one unchecks the box; the others stay checked.
  ClickCheckMark(frm->clstArea, 10);
  // The box clears because index 10 is unchecked; the loop below shows that clearing it from the
  // list does not uncheck the other 46.
  EXPECT_FALSE(frm->chkArea->isChecked());
  for (int i = 0; i < 47; ++i) EXPECT_EQ(frm->clstArea->Checked(i), i != 10) << i;
}

TEST_F(ConditionsTest, TheAllBoxesCheckAndUncheckEveryItemAndFocusTheList) {
  struct Pair {
    QCheckBox* box;
    CheckListBox* list;
  };
  for (Pair p : {Pair{frm->chkArea, frm->clstArea}, Pair{frm->chkCorporationType, frm->clstCorporationType}}) {
    SCOPED_TRACE(p.box->objectName().toStdString());
    // Focus is put on the action button before each change, so hasFocus proves the box handler
    // moves focus to its list.
    frm->btnAction->setFocus();
    p.box->setChecked(true);
    for (int i = 0; i < p.list->count(); ++i) EXPECT_TRUE(p.list->Checked(i));
    EXPECT_TRUE(p.list->hasFocus());
    frm->btnAction->setFocus();
    p.box->setChecked(false);
    for (int i = 0; i < p.list->count(); ++i) EXPECT_FALSE(p.list->Checked(i));
    EXPECT_TRUE(p.list->hasFocus());
  }
  // The corporation list keeps the box in step with the user's marks as well.
  for (int i = 0; i < 12; ++i) frm->clstCorporationType->SetChecked(i, true);
  // The corporation list has 13 items: 0 to 11 are checked in code, the click on 12 checks the
  // box, and the later click on 0 clears it while 1 to 12 stay checked.
  ClickCheckMark(frm->clstCorporationType, 12);
  EXPECT_TRUE(frm->chkCorporationType->isChecked());
  ClickCheckMark(frm->clstCorporationType, 0);
  EXPECT_FALSE(frm->chkCorporationType->isChecked());
  for (int i = 1; i < 13; ++i) EXPECT_TRUE(frm->clstCorporationType->Checked(i));
}

TEST_F(ConditionsTest, PickingTokyoLoadsItsCitiesAndPickingAllBringsBackThePrefectures) {
  frm->chkArea->setChecked(true);
  frm->btnAction->setFocus();
  PickArea(13);
  // Entry 13 is Tokyo: its 62 cities replace the prefectures, none checked, with the all box
  // cleared and the list focused at row 0.
  ASSERT_EQ(frm->clstArea->count(), 62);
  EXPECT_EQ(frm->clstArea->item(0)->text(), QStringLiteral("千代田区"));
  EXPECT_EQ(frm->clstArea->item(2)->text(), QStringLiteral("港区"));
  for (int i = 0; i < frm->clstArea->count(); ++i) EXPECT_FALSE(frm->clstArea->Checked(i));
  EXPECT_FALSE(frm->chkArea->isChecked());
  EXPECT_EQ(frm->clstArea->currentRow(), 0);
  EXPECT_TRUE(frm->clstArea->hasFocus());

  // A city ticked here must not survive the switch back: entry 0 reloads all 47 prefectures, none
  // checked, with Tokyo at row 12.
  frm->clstArea->SetChecked(1, true);
  PickArea(0);
  ASSERT_EQ(frm->clstArea->count(), 47);
  EXPECT_EQ(frm->clstArea->item(12)->text(), QStringLiteral("東京都"));
  for (int i = 0; i < 47; ++i) EXPECT_FALSE(frm->clstArea->Checked(i));
}

TEST_F(ConditionsTest, SettingTheComboInCodeRunsNothing) {
  // Only a user's change to the combo reloads the list, so after this the list still holds the
  // prefectures, Hokkaido first.
  frm->cmbArea->setCurrentIndex(13);
  EXPECT_EQ(frm->clstArea->count(), 47);
  EXPECT_EQ(frm->clstArea->item(0)->text(), QStringLiteral("北海道"));
}

TEST_F(ConditionsTest, APrefectureWithoutCitiesGivesAnEmptyListAndTheBoxChangesNothing) {
  dir.Sql("DELETE FROM T01_CITY WHERE AreaID = 5;");
  PickArea(5);
  EXPECT_EQ(frm->clstArea->count(), 0);
  frm->btnAction->setFocus();
  // With no items the all box checks nothing and leaves focus on the action button rather than
  // moving it to the list.
  frm->chkArea->setChecked(true);
  EXPECT_EQ(frm->clstArea->count(), 0);
  EXPECT_TRUE(frm->btnAction->hasFocus());
}

TEST_F(ConditionsTest, UpdatedOnlyGreysOutTheSearchControlsAndKeepsTheirValues) {
  frm->cmbService->setCurrentIndex(4);
  frm->txtWord->setText(QStringLiteral("デイ"));
  frm->rdoWordAnd->setChecked(true);
  frm->clstCorporationType->SetChecked(2, true);
  const std::vector<QWidget*> greyed = {
      frm->lblService, frm->lblWord, frm->cmbService,         frm->rdoWordOr,
      frm->rdoWordAnd, frm->txtWord, frm->chkCorporationType, frm->clstCorporationType};
  // Only the service, keyword and corporation controls grey out; Cancel stays disabled because no
  // run is going.
  frm->chkUpdate->setChecked(true);
  for (QWidget* w : greyed) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  for (QWidget* w : std::vector<QWidget*>{frm->chkArea, frm->cmbArea, frm->clstArea, frm->chkUpdate, frm->btnAction,
                                          frm->btnClear}) {
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_FALSE(frm->btnCancel->isEnabled());
  // Leaving the mode enables them again with the values set before it, so greying never resets
  // them.
  frm->chkUpdate->setChecked(false);
  for (QWidget* w : greyed) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(frm->cmbService->currentIndex(), 4);
  EXPECT_EQ(frm->txtWord->text(), QStringLiteral("デイ"));
  EXPECT_TRUE(frm->rdoWordAnd->isChecked());
  EXPECT_TRUE(frm->clstCorporationType->Checked(2));
}

TEST_F(ConditionsTest, DoubleClickSelectsTheWholeKeyword) {
  frm->txtWord->setText(QStringLiteral("介護 デイ サービス"));
  // A double click selects the whole keyword, spaces included, not just the word under the
  // pointer.
  QTest::mouseDClick(frm->txtWord, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(frm->txtWord->selectedText(), QStringLiteral("介護 デイ サービス"));
}

TEST_F(ConditionsTest, ClearAnsweredNoChangesNothing) {
  PickArea(13);
  frm->clstArea->SetChecked(1, true);
  frm->txtWord->setText(QStringLiteral("abc"));
  modals.AnswerBox(QMessageBox::No);
  frm->btnClear->click();
  ASSERT_EQ(modals.Seen().size(), 1u);
  const SeenModal& q = modals.Seen()[0];
  EXPECT_EQ(q.title, QStringLiteral("変更確認"));
  EXPECT_EQ(q.text, QStringLiteral("設定した条件を初期化します。\nよろしいですか？"));
  EXPECT_EQ(q.icon, QMessageBox::Question);
  EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(q.topmost);
  // No to the confirmation leaves the Tokyo pick, the ticked city and the keyword as they were.
  EXPECT_EQ(frm->cmbArea->currentIndex(), 13);
  EXPECT_TRUE(frm->clstArea->Checked(1));
  EXPECT_EQ(frm->txtWord->text(), QStringLiteral("abc"));
}

TEST_F(ConditionsTest, ClearResetsEveryConditionAndReloadsThePrefectures) {
  PickArea(13);
  frm->chkArea->setChecked(true);
  frm->chkCorporationType->setChecked(true);
  frm->chkUpdate->setChecked(true);
  frm->rdoWordAnd->setChecked(true);
  frm->txtWord->setText(QStringLiteral("abc"));
  frm->cmbService->setCurrentIndex(7);
  frm->clstCorporationType->setCurrentRow(5);
  // Yes resets each condition, re-enables the controls greyed by updated-only and reloads the 47
  // prefectures.
  modals.AnswerBox(QMessageBox::Yes);
  frm->btnClear->click();
  EXPECT_FALSE(frm->chkUpdate->isChecked());
  EXPECT_TRUE(frm->cmbService->isEnabled());
  EXPECT_FALSE(frm->chkCorporationType->isChecked());
  EXPECT_FALSE(frm->chkArea->isChecked());
  EXPECT_TRUE(frm->rdoWordOr->isChecked());
  EXPECT_TRUE(frm->txtWord->text().isEmpty());
  EXPECT_EQ(frm->cmbService->currentIndex(), 0);
  EXPECT_EQ(frm->cmbArea->currentIndex(), 0);
  ASSERT_EQ(frm->clstArea->count(), 47);
  EXPECT_EQ(frm->clstArea->item(46)->text(), QStringLiteral("沖縄県"));
  for (int i = 0; i < 47; ++i) EXPECT_FALSE(frm->clstArea->Checked(i));
  for (int i = 0; i < 13; ++i) EXPECT_FALSE(frm->clstCorporationType->Checked(i));
  EXPECT_EQ(frm->clstArea->currentRow(), 0);
  EXPECT_EQ(frm->clstCorporationType->currentRow(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Ini()));  // clearing writes no settings
}

TEST_F(ConditionsTest, AnUnreadableDatabaseIsReportedAndLeavesTheListEmpty) {
  // With the database file overwritten by 4096 bytes of x, loading Tokyo's cities fails with a
  // critical box, answered Ok.
  WriteFileBytes(dir.Database(), std::string(4096, 'x'));
  modals.AnswerBox(QMessageBox::Ok);
  PickArea(13);
  ASSERT_EQ(modals.Seen().size(), 1u);
  EXPECT_EQ(modals.Seen()[0].title, QStringLiteral("Pelun"));
  EXPECT_EQ(modals.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(modals.Seen()[0].text.isEmpty());
  EXPECT_EQ(frm->clstArea->count(), 0);
  // The rest of the handler did not run, and the window carries on.
  EXPECT_TRUE(frm->btnAction->isEnabled());
  frm->chkUpdate->setChecked(true);
  EXPECT_FALSE(frm->cmbService->isEnabled());
}

// An insertion that would pass 50 bytes of code page 932 keeps its first
// whole characters that fit, wherever the caret is; nothing past the first
// character that does not fit.
TEST_F(ConditionsTest, TheKeywordKeepsTheFirstCharactersOfAnInsertionThatFit) {
  // Worked limits: a kana or 介 is 2 bytes and a letter 1, so 24 kana plus い make 50 and う is cut;
  // 49 letters plus あ would make 51, so あ and the b after it are dropped; 25 介 make 50.
  enum class Way { Paste, InputMethod, Keys };
  struct Case {
    const char* name;
    QString before;
    int caret;  // -1: the whole text selected
    Way way;
    QString inserted;
    QString expected;
    int expectedCaret;
  };
  const QString a = QStringLiteral("a");
  const QString kana = QStringLiteral("あ");
  // Pasting over the selection replaces all 50 letters, so 50 of the 60 x fit; the emoji counts as
  // one byte, but its two UTF-16 units put the caret at 51.
  const std::vector<Case> cases = {
      {"PasteAtTheEnd", kana.repeated(24), 24, Way::Paste, QStringLiteral("いう"), kana.repeated(24) + "い", 25},
      {"PasteStopsAtTheFirstCharacterThatDoesNotFit", a.repeated(49), 49, Way::Paste, QStringLiteral("あb"),
       a.repeated(49), 49},
      {"InputMethodCommitInTheMiddle", a.repeated(40), 10, Way::InputMethod, QStringLiteral("あいうえおか"),
       a.repeated(10) + QStringLiteral("あいうえお") + a.repeated(30), 15},
      {"PasteIntoAnEmptyField", QString(), 0, Way::Paste, QStringLiteral("介").repeated(30),
       QStringLiteral("介").repeated(25), 25},
      {"PasteOverASelection", a.repeated(50), -1, Way::Paste, QStringLiteral("x").repeated(60),
       QStringLiteral("x").repeated(50), 50},
      // A character outside code page 932 counts as its "?".
      {"PasteKeepsACharacterOfTwoUnitsWhole", a.repeated(49), 49, Way::Paste, QStringLiteral("😀😀"),
       a.repeated(49) + QStringLiteral("😀"), 51},
      {"AKeyPastTheLimitIsRefused", a.repeated(50), 50, Way::Keys, QStringLiteral("b"), a.repeated(50), 50},
      {"AnInsertionThatFitsIsKeptWhole", a.repeated(10), 5, Way::Paste, QStringLiteral("デイ"),
       a.repeated(5) + QStringLiteral("デイ") + a.repeated(5), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frm->txtWord->setText(c.before);
    frm->txtWord->setFocus();
    if (c.caret < 0) {
      frm->txtWord->selectAll();
    } else {
      frm->txtWord->setCursorPosition(c.caret);
    }
    switch (c.way) {
      case Way::Paste:
        QGuiApplication::clipboard()->setText(c.inserted);
        frm->txtWord->paste();
        break;
      case Way::InputMethod: {
        // An event carrying only a commit string inserts text as a finished composition, as an
        // input method delivers it.
        QInputMethodEvent commit;
        commit.setCommitString(c.inserted);
        QApplication::sendEvent(frm->txtWord, &commit);
        break;
      }
      case Way::Keys:
        // Typed keys go through the same limit one at a time; at 50 bytes the b is refused.
        QTest::keyClicks(frm->txtWord, c.inserted);
        break;
    }
    EXPECT_EQ(frm->txtWord->text(), c.expected);
    EXPECT_EQ(frm->txtWord->cursorPosition(), c.expectedCaret);
    // Apart from the expected text, the field's content in code page 932 must never pass 50 bytes.
    EXPECT_LE(Cp932(frm->txtWord->text().toUtf8().constData()).size(), 50u);
  }
}

}  // namespace
}  // namespace pelun::test
