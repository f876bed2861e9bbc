/*
 * A list widget whose items carry check boxes. A counter is raised around every change the program
 * makes, so the itemChanged handler emits userToggled only for the user's own changes.
 */
#include "ui/check_list_box.h"

#include "ui/fixed_row_height_delegate.h"

namespace pelun {

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new FixedRowHeightDelegate(16, this));
  setUniformItemSizes(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // A counter rather than a flag, so the guard still holds if one programmatic change runs
    // inside another.
    if (programmatic_ == 0) emit userToggled(row(item));
  });
}

void CheckListBox::SetItems(const QStringList& texts) {
  ++programmatic_;
  clear();
  for (const QString& text : texts) {
    auto* item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    addItem(item);
  }
  --programmatic_;
}

bool CheckListBox::Checked(int r) const {
  const QListWidgetItem* it = item(r);
  return it && it->checkState() == Qt::Checked;
}

void CheckListBox::SetChecked(int r, bool checked) {
  QListWidgetItem* it = item(r);
  if (!it) return;
  ++programmatic_;
  it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  --programmatic_;
}

void CheckListBox::SetAllChecked(bool checked) {
  for (int r = 0; r < count(); ++r) SetChecked(r, checked);
}

std::string CheckListBox::Marks() const {
  std::string marks;
  // Three items with only the second checked give "010"; an empty list gives an empty string.
  for (int r = 0; r < count(); ++r) marks += Checked(r) ? '1' : '0';
  return marks;
}

}  // namespace pelun
