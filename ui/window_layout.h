// The main window's controls: where each sits, its font, its texts, its list
// entries and the tab order. Nothing here reacts to anything.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "form/search_form.h"
#include "ui/check_list_box.h"
#include "ui/keyword_edit.h"

namespace pelun {

// The window's font: "ＭＳ Ｐゴシック", else MS PGothic or IPAPGothic, at
// `pixels` pixels.
QFont WindowFont(int pixels);

// Every control of the window; each has its member's name as objectName.
// The entries and items are the form's (form/search_form.h), in its order.
struct MainWindowUi {
  QCheckBox* chkArea = nullptr;
  QComboBox* cmbArea = nullptr;
  CheckListBox* clstArea = nullptr;
  QCheckBox* chkUpdate = nullptr;
  QGroupBox* grp01 = nullptr;
  QLabel* lblService = nullptr;
  QComboBox* cmbService = nullptr;
  QLabel* lblWord = nullptr;
  KeywordEdit* txtWord = nullptr;
  QRadioButton* rdoWordOr = nullptr;
  QRadioButton* rdoWordAnd = nullptr;
  QCheckBox* chkCorporationType = nullptr;
  CheckListBox* clstCorporationType = nullptr;
  QPushButton* btnAction = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnCancel = nullptr;
  QLabel* lblStatus = nullptr;
  QProgressBar* prgBar = nullptr;
  QPushButton* btnUpdateArea = nullptr;  // the city table refresh; hidden

  // Makes the controls as children of `window`, with the entries of the
  // form's combos and the items of `form`'s lists, and sizes the window.
  void setupUi(QWidget* window, const Conditions& form);
};

}  // namespace pelun
