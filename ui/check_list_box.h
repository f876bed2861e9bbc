// A list of check boxes whose items carry a code (the site's code of the
// prefecture or corporation type; none for a city).
#pragma once

#include <QListWidget>
#include <QStringList>

#include <string>
#include <vector>

namespace pelun {

class CheckListBox : public QListWidget {
  Q_OBJECT
 public:
  // The item role that holds an item's code (a QString).
  static constexpr int kCodeRole = Qt::UserRole;

  explicit CheckListBox(QWidget* parent = nullptr);
  // Replaces the items; all come unchecked. `codes`, when given, holds one
  // code per text.
  void SetItems(const QStringList& texts, const QStringList& codes = {});
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  void SetAllChecked(bool checked);
  bool AnyUnchecked() const;
  // The marks as "1"/"0", one character per item.
  std::string Marks() const;
  // The codes of the checked items, in list order.
  std::vector<std::string> CheckedCodes() const;
  // The texts of the checked items, in list order.
  QStringList CheckedTexts() const;

 signals:
  // The user toggled the mark of `row` (mouse or space bar); never emitted
  // when the program sets a mark.
  void userToggled(int row);

 private:
  int programmatic_ = 0;
};

}  // namespace pelun
