// Rows of one fixed height in a list view, whatever the style would make
// them: 16 pixels in the check lists, 12 in the dropped-down combos.
#pragma once

#include <QStyledItemDelegate>

namespace pelun {

class FixedRowHeightDelegate : public QStyledItemDelegate {
 public:
  FixedRowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }

 private:
  int height_;
};

}  // namespace pelun
