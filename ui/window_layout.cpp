#include "ui/window_layout.h"

#include <string>
#include <vector>

#include "ui/fixed_row_height_delegate.h"

namespace pelun {
namespace {

QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList Texts(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& text : texts) out << Utf8(text);
  return out;
}

QStringList Texts(const CheckList& list) {
  QStringList out;
  for (const CheckItem& item : list.items) out << Utf8(item.text);
  return out;
}

template <class W>
W* Make(W* widget, const char* objectName, const QRect& geometry) {
  widget->setObjectName(QString::fromLatin1(objectName));
  widget->setGeometry(geometry);
  return widget;
}

// A combo whose dropped-down list shows `rows` rows of 12 pixels, scrolling,
// whatever the style would do.
void SetDropDownRows(QComboBox* combo, int rows) {
  combo->setMaxVisibleItems(rows);
  combo->setItemDelegate(new FixedRowHeightDelegate(12, combo));
  combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

}  // namespace

QFont WindowFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

void MainWindowUi::setupUi(QWidget* window, const Conditions& form) {
  window->setObjectName(QStringLiteral("FrmMain"));
  window->setWindowTitle(QStringLiteral("Pelun"));
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setFont(WindowFont(12));
  window->setFixedSize(466, 422);
  window->move(0, 0);

  // Made in tab order, so that the focus chain follows it.
  chkArea = Make(new QCheckBox(QStringLiteral("地域選択 :"), window), "chkArea", {14, 14, 77, 12});

  cmbArea = Make(new QComboBox(window), "cmbArea", {97, 10, 113, 20});
  cmbArea->addItems(Texts(AreaEntries()));
  cmbArea->setCurrentIndex(0);
  SetDropDownRows(cmbArea, 20);

  clstArea = Make(new CheckListBox(window), "clstArea", {10, 34, 200, 293});
  clstArea->setFont(WindowFont(13));
  clstArea->SetItems(Texts(form.areas));

  chkUpdate = Make(new QCheckBox(QStringLiteral("更新された介護事業所のみを取得する"), window), "chkUpdate",
                   {224, 14, 234, 14});

  grp01 = Make(new QGroupBox(window), "grp01", {220, 34, 236, 356});

  lblService = Make(new QLabel(QStringLiteral("サービスの種類 :"), grp01), "lblService", {12, 12, 87, 12});

  cmbService = Make(new QComboBox(grp01), "cmbService", {10, 30, 215, 20});
  cmbService->addItems(Texts(ServiceEntries()));
  cmbService->setCurrentIndex(0);
  SetDropDownRows(cmbService, 25);

  lblWord = Make(new QLabel(QStringLiteral("キーワード :"), grp01), "lblWord", {12, 64, 61, 12});

  txtWord = Make(new KeywordEdit(grp01), "txtWord", {10, 82, 215, 20});

  rdoWord1 = Make(new QRadioButton(QStringLiteral("OR検索"), grp01), "rdoWord1", {90, 63, 60, 14});
  rdoWord1->setChecked(true);

  rdoWord2 = Make(new QRadioButton(QStringLiteral("AND検索"), grp01), "rdoWord2", {156, 63, 68, 14});

  chkCompany = Make(new QCheckBox(QStringLiteral("法人種別 :"), grp01), "chkCompany", {14, 115, 77, 12});

  clstCompany = Make(new CheckListBox(grp01), "clstCompany", {10, 133, 215, 212});
  clstCompany->setFont(WindowFont(13));
  clstCompany->SetItems(Texts(form.companies));

  btnAction = Make(new QPushButton(QStringLiteral("取得開始 (&R)"), window), "btnAction", {10, 333, 99, 28});

  btnClear = Make(new QPushButton(QStringLiteral("クリア (&N)"), window), "btnClear", {110, 333, 100, 28});

  btnCancel = Make(new QPushButton(QStringLiteral("キャンセル (&C)"), window), "btnCancel", {10, 362, 200, 28});
  btnCancel->setEnabled(false);

  lblStatus = Make(new QLabel(QStringLiteral("\u3000\u3000\u3000"), window), "lblStatus", {430, 393, 24, 12});
  lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  prgBar = Make(new QProgressBar(window), "prgBar", {0, 406, 466, 16});
  prgBar->setTextVisible(false);
  prgBar->setRange(0, 100);
  prgBar->setValue(0);

  btnUpdateArea = Make(new QPushButton(QStringLiteral("ｴﾘｱ"), window), "btnUpdateArea", {14, -9, 30, 17});
  btnUpdateArea->setEnabled(false);
  btnUpdateArea->setVisible(false);

  // Tab order: the window's controls, with grp01's inside it.
  const std::vector<QWidget*> order = {chkArea,  cmbArea,  clstArea,   chkUpdate,   cmbService, txtWord,
                                       rdoWord1, rdoWord2, chkCompany, clstCompany, btnAction,  btnClear,
                                       btnCancel, prgBar,  btnUpdateArea};
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace pelun
