/*
 * A line edit whose validator cuts each edit to the keyword limit. accepted_ holds the text as of
 * the last change, and FitKeyword combines it with the proposed input and adjusts the cursor
 * position.
 */
#include "ui/keyword_edit.h"

#include <QValidator>

#include "form/keyword_limit.h"

namespace pelun {

class KeywordEdit::Limit : public QValidator {
 public:
  explicit Limit(KeywordEdit* edit) : QValidator(edit), edit_(edit) {}
  State validate(QString& input, int& pos) const override {
    input = QString::fromStdU16String(FitKeyword(edit_->accepted_.toStdU16String(), input.toStdU16String(), pos));
    // Always Acceptable, because the input has already been cut to fit.
    return Acceptable;
  }

 private:
  KeywordEdit* edit_;
};

KeywordEdit::KeywordEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
  setValidator(new Limit(this));
}

void KeywordEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

}  // namespace pelun
