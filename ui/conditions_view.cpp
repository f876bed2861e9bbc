/*
 * Copies the form's Conditions to and from the window's controls. Read pulls every control's state
 * into the values. Show pushes the values back, touching a control only when it differs, and with
 * signals blocked for check boxes and combos, so no reaction runs again. A check list is refilled
 * only when its list's fill counter has moved since the view last showed it; otherwise only the
 * marks and the current row are synced. Enable disables or enables in an order chosen for where
 * the focus ends up.
 */
#include "ui/conditions_view.h"

#include <QSignalBlocker>

#include <initializer_list>

namespace pelun {
namespace {

// Only rows that both the box and the list have are copied, so if one is longer, its extra rows
// are left untouched.
void ReadList(const CheckListBox* box, CheckList& list) {
  for (int i = 0; i < box->count() && i < list.Count(); ++i)
    list.items[static_cast<std::size_t>(i)].checked = box->Checked(i);
  list.current = box->currentRow();
}

void ShowCheck(QAbstractButton* box, bool checked) {
  if (box->isChecked() == checked) return;
  // Blocking toggled keeps the act of showing a value from reaching the handlers connected to the
  // box.
  const QSignalBlocker quiet(box);
  box->setChecked(checked);
}

void ShowIndex(QComboBox* combo, int index) {
  if (combo->currentIndex() == index) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index);
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
  for (QWidget* w : widgets) w->setEnabled(enabled);
}

}  // namespace

void ConditionsView::Read(Conditions& values) const {
  values.areaEntry = ui_.cmbArea->currentIndex();
  ReadList(ui_.clstArea, values.areas);
  values.allAreas = ui_.chkArea->isChecked();
  values.updatedOnly = ui_.chkUpdate->isChecked();
  values.service = ui_.cmbService->currentIndex();
  values.keyword = ui_.txtWord->text().toStdString();
  values.keywordAnd = ui_.rdoWordAnd->isChecked();
  ReadList(ui_.clstCorporationType, values.corporationTypes);
  values.allCorporationTypes = ui_.chkCorporationType->isChecked();
}

void ConditionsView::ShowList(CheckListBox* box, const CheckList& list, std::uint64_t& shownFills) {
  if (shownFills != list.fills) {
    // Recorded first, so a list whose fill counter has not moved is never rebuilt, only re-marked
    // below.
    shownFills = list.fills;
    QStringList texts;
    for (const CheckItem& item : list.items) texts << QString::fromStdString(item.text);
    // Emptied while updates are still on, then refilled with repainting off, so each added row
    // does not repaint the box.
    box->SetItems({});
    box->setUpdatesEnabled(false);
    box->SetItems(texts);
    box->setUpdatesEnabled(true);
  }
  for (int i = 0; i < box->count() && i < list.Count(); ++i) {
    const bool checked = list.items[static_cast<std::size_t>(i)].checked;
    // SetChecked goes through the box's own guard, so these changes emit no userToggled.
    if (box->Checked(i) != checked) box->SetChecked(i, checked);
  }
  if (box->currentRow() != list.current) box->setCurrentRow(list.current);
}

void ConditionsView::Show(const Conditions& values) {
  ShowCheck(ui_.chkUpdate, values.updatedOnly);
  ShowCheck(ui_.chkCorporationType, values.allCorporationTypes);
  ShowCheck(ui_.chkArea, values.allAreas);
  ShowCheck(values.keywordAnd ? ui_.rdoWordAnd : ui_.rdoWordOr, true);
  const QString keyword = QString::fromStdString(values.keyword);
  if (ui_.txtWord->text() != keyword) ui_.txtWord->setText(keyword);
  ShowIndex(ui_.cmbService, values.service);
  ShowIndex(ui_.cmbArea, values.areaEntry);
  ShowList(ui_.clstArea, values.areas, areaFills_);
  ShowList(ui_.clstCorporationType, values.corporationTypes, corporationTypeFills_);
}

void ConditionsView::MoveFocus(Reaction::Focus focus) {
  if (focus == Reaction::Focus::AreaList) ui_.clstArea->setFocus();
  if (focus == Reaction::Focus::CorporationTypeList) ui_.clstCorporationType->setFocus();
}

void ConditionsView::Enable(const EnabledControls& e) {
  // A false areaConditions is taken as a running job: every condition control is disabled,
  // whatever the other flags say.
  if (!e.areaConditions) {
    // A job starts: the conditions, then the buttons.
    SetEnabled({ui_.lblService, ui_.lblWord, ui_.cmbService, ui_.cmbArea, ui_.rdoWordOr, ui_.rdoWordAnd, ui_.txtWord,
                ui_.chkArea, ui_.chkCorporationType, ui_.chkUpdate, ui_.clstArea, ui_.clstCorporationType},
               false);
    ui_.btnAction->setEnabled(e.start);
    ui_.btnClear->setEnabled(e.clear);
    ui_.btnCancel->setEnabled(e.cancel);
    return;
  }
  // Idle: the area conditions and the buttons, then the rest as the
  // updated-only mode allows.
  SetEnabled({ui_.chkArea, ui_.chkUpdate, ui_.cmbArea, ui_.clstArea}, true);
  ui_.btnAction->setEnabled(e.start);
  ui_.btnClear->setEnabled(e.clear);
  ui_.btnCancel->setEnabled(e.cancel);
  SetEnabled({ui_.lblService, ui_.lblWord, ui_.cmbService, ui_.rdoWordOr, ui_.rdoWordAnd, ui_.txtWord,
              ui_.chkCorporationType, ui_.clstCorporationType},
             e.searchConditions);
}

}  // namespace pelun
