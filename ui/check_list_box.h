// A list of check boxes that tells the user's toggles apart from the
// program's.
#pragma once

#include <QListWidget>
#include <QStringList>

#include <string>

namespace pelun {

class CheckListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CheckListBox(QWidget* parent = nullptr);
  // Replaces the items; all come unchecked.
  void SetItems(const QStringList& texts);
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  void SetAllChecked(bool checked);
  // The marks as "1"/"0", one character per item.
  std::string Marks() const;

 signals:
  // The user toggled the mark of `row` (mouse or space bar); never emitted
  // when the program sets a mark.
  void userToggled(int row);

 private:
  int programmatic_ = 0;
};

}  // namespace pelun
