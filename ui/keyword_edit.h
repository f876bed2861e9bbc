// The keyword field: at most kMaxKeywordBytes bytes of code page 932 text
// (form/keyword_limit.h). An insertion that would pass the limit (a key, a
// paste, an input-method commit) keeps its first whole characters that fit;
// the rest is dropped.
#pragma once

#include <QLineEdit>
#include <QString>

namespace pelun {

class KeywordEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit KeywordEdit(QWidget* parent = nullptr);

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  class Limit;
  QString accepted_;  // the text before the edit being checked
};

}  // namespace pelun
