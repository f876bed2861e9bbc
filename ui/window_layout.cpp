/*
 * Builds the fixed-size main window from the layout table. Make creates, places and captions each
 * control from its ControlLayout entry. The combos and check lists are then filled, and the tab
 * order is chained in the table's order. The table's UTF-8 texts are converted with explicit
 * lengths, and fonts are sized in pixels.
 */
#include "ui/window_layout.h"

#include <string>
#include <type_traits>
#include <vector>

#include "form/window_layout_table.h"
#include "ui/fixed_row_height_delegate.h"

namespace pelun {
namespace {

// The length is passed because a string_view need not end in a null.
QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList Texts(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& text : texts) out << Utf8(text);
  return out;
}

QStringList Texts(const CheckList& list) {
  QStringList out;
  // Only each item's text goes into the list.
  for (const CheckItem& item : list.items) out << Utf8(item.text);
  return out;
}

// A new control W for `control`: in the window, or in `group` where the
// layout puts it there; named, placed, captioned and set as the layout says.
template <class W>
W* Make(WindowControl control, QWidget* window, QGroupBox* group) {
  const ControlLayout& layout = LayoutOf(control);
  // The parent, either the window or the group box, owns and deletes the control.
  W* widget = new W(layout.inGroup ? static_cast<QWidget*>(group) : window);
  widget->setObjectName(QString::fromLatin1(layout.name));
  widget->setGeometry(layout.place.left, layout.place.top, layout.place.width, layout.place.height);
  // Only buttons and labels get a caption, and only buttons get a check state; if constexpr keeps
  // these calls out of types that lack them.
  if constexpr (std::is_base_of_v<QAbstractButton, W> || std::is_base_of_v<QLabel, W>) {
    widget->setText(Utf8(layout.text));
  }
  if constexpr (std::is_base_of_v<QAbstractButton, W>) {
    if (layout.checked) widget->setChecked(true);
  }
  if (!layout.enabled) widget->setEnabled(false);
  if (!layout.visible) widget->setVisible(false);
  return widget;
}

// A combo with its first entry chosen, whose dropped-down list shows `rows`
// rows of kDropDownRowHeight pixels, scrolling, whatever the style would do.
void SetDropDownRows(QComboBox* combo, int rows) {
  combo->setCurrentIndex(0);
  combo->setMaxVisibleItems(rows);
  combo->setItemDelegate(new FixedRowHeightDelegate(kDropDownRowHeight, combo));
  // combobox-popup: 0 makes the popup a plain scrolling list that honours maxVisibleItems in every
  // style. The delegate, owned by the combo, fixes each row's height.
  combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

}  // namespace

QFont WindowFont(int pixels) {
  QFont font;
  // The families are tried in order, and the first one installed is used.
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

void MainWindowUi::setupUi(QWidget* window, const Conditions& form) {
  window->setObjectName(QStringLiteral("FrmMain"));
  window->setWindowTitle(Utf8(kWindowTitle));
  // There is no maximize button, and with the fixed size below, the window cannot be resized.
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setFont(WindowFont(kWindowFontPixels));
  window->setFixedSize(kWindowWidth, kWindowHeight);
  window->move(0, 0);

  // Made in the layout's (tab) order, each in the window or its group box.
  chkArea = Make<QCheckBox>(WindowControl::chkArea, window, grp01);
  cmbArea = Make<QComboBox>(WindowControl::cmbArea, window, grp01);
  clstArea = Make<CheckListBox>(WindowControl::clstArea, window, grp01);
  chkUpdate = Make<QCheckBox>(WindowControl::chkUpdate, window, grp01);
  grp01 = Make<QGroupBox>(WindowControl::grp01, window, grp01);
  lblService = Make<QLabel>(WindowControl::lblService, window, grp01);
  cmbService = Make<QComboBox>(WindowControl::cmbService, window, grp01);
  lblWord = Make<QLabel>(WindowControl::lblWord, window, grp01);
  txtWord = Make<KeywordEdit>(WindowControl::txtWord, window, grp01);
  rdoWordOr = Make<QRadioButton>(WindowControl::rdoWordOr, window, grp01);
  rdoWordAnd = Make<QRadioButton>(WindowControl::rdoWordAnd, window, grp01);
  chkCorporationType = Make<QCheckBox>(WindowControl::chkCorporationType, window, grp01);
  clstCorporationType = Make<CheckListBox>(WindowControl::clstCorporationType, window, grp01);
  btnAction = Make<QPushButton>(WindowControl::btnAction, window, grp01);
  btnClear = Make<QPushButton>(WindowControl::btnClear, window, grp01);
  btnCancel = Make<QPushButton>(WindowControl::btnCancel, window, grp01);
  lblStatus = Make<QLabel>(WindowControl::lblStatus, window, grp01);
  prgBar = Make<QProgressBar>(WindowControl::prgBar, window, grp01);
  btnUpdateArea = Make<QPushButton>(WindowControl::btnUpdateArea, window, grp01);

  cmbArea->addItems(Texts(AreaEntries()));
  cmbService->addItems(Texts(ServiceEntries()));
  SetDropDownRows(cmbArea, LayoutOf(WindowControl::cmbArea).dropDownRows);
  SetDropDownRows(cmbService, LayoutOf(WindowControl::cmbService).dropDownRows);
  clstArea->setFont(WindowFont(kListFontPixels));
  // The check lists take their first items from the conditions passed in.
  clstArea->SetItems(Texts(form.areas));
  clstCorporationType->setFont(WindowFont(kListFontPixels));
  clstCorporationType->SetItems(Texts(form.corporationTypes));
  lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  prgBar->setTextVisible(false);
  // The bar runs from 0 to 100 and shows no text.
  prgBar->setRange(0, 100);
  prgBar->setValue(0);

  // Tab order: the layout's, of the controls that take the focus.
  QWidget* previous = nullptr;
  for (const ControlLayout& layout : kWindowLayout) {
    // Controls that take no focus are skipped. Each other control is placed after the previous
    // one, so Tab follows the table's order, starting from the first control found.
    if (!TakesFocus(layout.kind)) continue;
    QWidget* control = window->findChild<QWidget*>(QString::fromLatin1(layout.name));
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

}  // namespace pelun
