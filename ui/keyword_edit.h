// The keyword field: at most kMaxKeywordBytes bytes of code page 932 text.
// An insertion that would pass the limit (a key, a paste, an input-method
// commit) keeps its first whole characters that fit; the rest is dropped.
#pragma once

#include <QLineEdit>
#include <QString>

namespace pelun {

class KeywordEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit KeywordEdit(QWidget* parent = nullptr);

  // `after` is the field's text after an edit of `before`, the caret at
  // `caret`. Returns the text the field keeps: `after` when it fits;
  // otherwise `before` with as many whole characters of the inserted part as
  // fit (the caret behind them). Public for its tests.
  static QString FitToLimit(const QString& before, const QString& after, int& caret);

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  class Limit;
  QString accepted_;  // the text before the edit being checked
};

}  // namespace pelun
