// The window as it comes up: every control where the layout puts it, with
// its caption, items, tab order and state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QTest>

#include "form/window_layout_table.h"
#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

// Rows of the area list in this order. The area combo lists the same names after its
// all-prefectures entry, so combo index = list row + 1 (東京都: row 12, index 13).
const QStringList kPrefectures = {"北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県",   "福島県", "茨城県",
                                  "栃木県", "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県",
                                  "石川県", "福井県", "山梨県", "長野県", "岐阜県", "静岡県",   "愛知県", "三重県",
                                  "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県", "鳥取県", "島根県",
                                  "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県",   "高知県", "福岡県",
                                  "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

// The first entry selects no particular service.
const QStringList kServices = {"（指定なし）",
                               "訪問介護",
                               "夜間対応訪問介護",
                               "訪問入浴",
                               "訪問看護",
                               "訪問リハビリ",
                               "デイサービス",
                               "地域密着型通所介護",
                               "認知症対応デイサービス",
                               "療養通所",
                               "デイケア",
                               "特定施設(有料老人ホーム)",
                               "地域特定施設(有料老人ホーム)",
                               "特定施設(軽費老人ホーム)",
                               "地域特定施設(軽費老人ホーム)",
                               "特定施設(サービス付き住宅)",
                               "地域特定施設(サービス付き住宅)",
                               "福祉用具貸与",
                               "福祉用具販売",
                               "定期巡回・随時対応サービス",
                               "小規模多機能型",
                               "グループホーム",
                               "複合型サービス",
                               "居宅介護支援",
                               "老人福祉施設",
                               "ショートステイ(福祉)",
                               "地域老人福祉施設",
                               "介護老人保健施設",
                               "ショートステイ(老健)",
                               "療養医療施設",
                               "ショートステイ(医療)",
                               "介護医療院",
                               "ショートステイ（介護医療院）"};

const QStringList kCorporationTypeNames = {"社会福祉法人（社協以外）",
                                           "社会福祉法人（社協）",
                                           "医療法人",
                                           "社団・財団",
                                           "営利法人",
                                           "ＮＰＯ",
                                           "農協",
                                           "生協",
                                           "その他法人",
                                           "地方公共団体（都道府県）",
                                           "地方公共団体（市町村）",
                                           "地方公共団体（連合・組合等）",
                                           "その他"};

// The class is tested in this order, and any other widget yields an empty string. The layout text
// for such controls must therefore be empty for the caption check to pass.
QString CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

QStringList ItemsOf(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QStringList ItemsOf(QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

class LayoutTest : public ::testing::Test {
 protected:
  // No settings file exists in the fresh folder, so the window shows its defaults.
  void SetUp() override { frm = OpenWindow(dir); }
  ProgramDir dir;
  ModalDriver modals;
  std::unique_ptr<TestWindow> frm;
};

TEST_F(LayoutTest, EveryControlSitsWhereTheLayoutPutsIt) {
  for (const ControlLayout& layout : kWindowLayout) {
    SCOPED_TRACE(layout.name);
    // Each layout row must match a child by object name. The parent is grp01 for rows inside the
    // group and FrmMain otherwise.
    auto* w = frm->findChild<QWidget*>(QString::fromLatin1(layout.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(layout.inGroup ? "grp01" : "FrmMain"));
    EXPECT_EQ(w->geometry(), QRect(layout.place.left, layout.place.top, layout.place.width, layout.place.height));
    EXPECT_EQ(CaptionOf(w), QString::fromUtf8(layout.text));
    EXPECT_EQ(w->isEnabled(), layout.enabled);
    // Visibility is judged relative to the window, so the check holds whether or not the window
    // itself is on screen.
    EXPECT_EQ(w->isVisibleTo(frm.get()), layout.visible);
  }
}

TEST_F(LayoutTest, WindowIsFixedAtTheTopLeftWithoutMaximise) {
  EXPECT_EQ(frm->windowTitle(), QString::fromUtf8(kWindowTitle.data(), kWindowTitle.size()));
  const QSize size(kWindowWidth, kWindowHeight);
  EXPECT_EQ(frm->size(), size);
  // Minimum and maximum equal to the size make the window impossible to resize.
  EXPECT_EQ(frm->minimumSize(), size);
  EXPECT_EQ(frm->maximumSize(), size);
  EXPECT_EQ(frm->pos(), QPoint(0, 0));
  EXPECT_FALSE(frm->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(frm->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(frm->windowFlags().testFlag(Qt::WindowSystemMenuHint));
}

TEST_F(LayoutTest, FontsAreMsPGothicWithAJapaneseFallback) {
  const QStringList families = {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic"};
  // The family list is compared in order: the Japanese name first, then the Latin name, then the
  // fallback.
  EXPECT_EQ(frm->font().families(), families);
  EXPECT_EQ(frm->font().pixelSize(), kWindowFontPixels);
  EXPECT_EQ(frm->btnAction->font().pixelSize(), kWindowFontPixels);
  for (CheckListBox* list : {frm->clstArea, frm->clstCorporationType}) {
    EXPECT_EQ(list->font().families(), families);
    EXPECT_EQ(list->font().pixelSize(), kListFontPixels);
    EXPECT_EQ(list->sizeHintForRow(0), kListRowHeight);
  }
  // The font actually used is one that has Japanese glyphs.
  EXPECT_TRUE(QFontInfo(frm->font()).family().contains("Gothic") ||
              QFontInfo(frm->font()).family().contains("ゴシック"))
      << QFontInfo(frm->font()).family().toStdString();
}

TEST_F(LayoutTest, ListsHoldTheirItemsWithTheFirstSelected) {
  QStringList areaCombo = {"（全都道府県）"};
  areaCombo << kPrefectures;
  EXPECT_EQ(ItemsOf(frm->cmbArea), areaCombo);
  EXPECT_EQ(frm->cmbArea->currentIndex(), 0);
  EXPECT_EQ(frm->cmbArea->maxVisibleItems(), LayoutOf(WindowControl::cmbArea).dropDownRows);
  EXPECT_EQ(ItemsOf(frm->cmbService), kServices);
  EXPECT_EQ(frm->cmbService->currentIndex(), 0);
  EXPECT_EQ(frm->cmbService->maxVisibleItems(), LayoutOf(WindowControl::cmbService).dropDownRows);
  for (QComboBox* combo : {frm->cmbArea, frm->cmbService})
    EXPECT_EQ(combo->view()->sizeHintForRow(0), kDropDownRowHeight);
  EXPECT_EQ(ItemsOf(frm->clstArea), kPrefectures);
  EXPECT_EQ(ItemsOf(frm->clstCorporationType), kCorporationTypeNames);
  for (CheckListBox* list : {frm->clstArea, frm->clstCorporationType}) {
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->Checked(i));
    // No settings file: item 0 is the selected item.
    EXPECT_EQ(list->currentRow(), 0);
  }
  EXPECT_TRUE(frm->rdoWordOr->isChecked());
  EXPECT_FALSE(frm->rdoWordAnd->isChecked());
  EXPECT_FALSE(frm->chkArea->isChecked());
  EXPECT_FALSE(frm->chkCorporationType->isChecked());
  EXPECT_FALSE(frm->chkUpdate->isChecked());
  EXPECT_EQ(frm->prgBar->value(), 0);
}

TEST_F(LayoutTest, TabOrderFollowsTheLayout) {
  QStringList expected;
  // Expected order is the layout order of the kinds that take focus.
  for (const ControlLayout& layout : kWindowLayout)
    if (TakesFocus(layout.kind)) expected << QString::fromLatin1(layout.name);
  QStringList chain;
  QWidget* w = frm->chkArea;
  // Starts at chkArea and keeps only the first visit to each expected name, skipping other widgets
  // in the chain. The guard of 200 ends the walk if the chain never returns to chkArea. Since the
  // walk starts there, chkArea must be the first focus-taking row for the lists to match.
  for (int guard = 0; guard < 200; ++guard) {
    if (expected.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
    w = w->nextInFocusChain();
    if (w == frm->chkArea) break;
  }
  EXPECT_EQ(chain, expected);
}

TEST_F(LayoutTest, ButtonsHaveTheirAltKeys) {
  // Alt+N runs the clear command (its question, answered No here).
  modals.AnswerBox(QMessageBox::No);
  // The key goes to the window, not the button, so the Alt shortcut itself triggers the command.
  QTest::keyClick(frm.get(), Qt::Key_N, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return modals.Seen().size() == 1; }, 10000));
  EXPECT_EQ(modals.Seen()[0].title, QStringLiteral("変更確認"));
}

// Typing as a user does: Japanese arrives committed by the input method,
// ASCII as key presses.
void Commit(QWidget* w, const QString& text) {
  // A commit event inserts text the way an input method does, bypassing key presses.
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(w, &event);
}

TEST_F(LayoutTest, KeywordFieldTakesAtMostFiftyBytesOfCp932) {
  frm->txtWord->setFocus();
  // 25 two-byte characters fill it; the 26th is refused, as is one more ASCII
  // letter.
  Commit(frm->txtWord, QString(24, QChar(0x3042)));
  Commit(frm->txtWord, QStringLiteral("あ"));
  EXPECT_EQ(frm->txtWord->text(), QString(25, QChar(0x3042)));
  Commit(frm->txtWord, QStringLiteral("い"));
  QTest::keyClicks(frm->txtWord, QStringLiteral("a"));
  EXPECT_EQ(frm->txtWord->text(), QString(25, QChar(0x3042)));
  frm->txtWord->clear();
  // 49 ASCII bytes plus a two-byte character would be 51, so it is refused, but one more ASCII
  // letter makes exactly 50.
  QTest::keyClicks(frm->txtWord, QString(49, QChar('x')));
  Commit(frm->txtWord, QStringLiteral("あ"));
  EXPECT_EQ(frm->txtWord->text(), QString(49, QChar('x')));
  QTest::keyClicks(frm->txtWord, QStringLiteral("y"));
  EXPECT_EQ(frm->txtWord->text(), QString(49, QChar('x')) + QStringLiteral("y"));
}

}  // namespace
}  // namespace pelun::test
