#include "ui/keyword_edit.h"

#include <QValidator>

#include "engine/request.h"
#include "web/text.h"

namespace pelun {
namespace {

std::size_t Cp932Bytes(const QString& text) { return Utf8ToCp932(text.toStdString()).size(); }

// The length of the character that starts at `at` (1, or 2 for a surrogate
// pair).
qsizetype CharLength(const QString& text, qsizetype at) {
  return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

}  // namespace

class KeywordEdit::Limit : public QValidator {
 public:
  explicit Limit(KeywordEdit* edit) : QValidator(edit), edit_(edit) {}
  State validate(QString& input, int& pos) const override {
    input = FitToLimit(edit_->accepted_, input, pos);
    return Acceptable;
  }

 private:
  KeywordEdit* edit_;
};

QString KeywordEdit::FitToLimit(const QString& before, const QString& after, int& caret) {
  if (Cp932Bytes(after) <= kMaxKeywordBytes) return after;
  // What the edit left of `before` at both ends, whole characters only.
  qsizetype head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  if (head > 0 && head < after.size() && after[head].isLowSurrogate()) --head;
  qsizetype tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  if (tail > 0 && after[after.size() - tail].isLowSurrogate()) --tail;
  QString kept = after.left(head);
  QString rest = after.right(tail);
  qsizetype end = after.size() - tail;
  std::size_t used = Cp932Bytes(kept) + Cp932Bytes(rest);
  if (used > kMaxKeywordBytes) {
    // Not an insertion into a text that fitted: keep the first whole
    // characters of the whole text.
    kept.clear();
    rest.clear();
    end = after.size();
    used = 0;
  }
  for (qsizetype at = kept.size(); at < end;) {
    const qsizetype length = CharLength(after, at);
    const std::size_t bytes = Cp932Bytes(after.mid(at, length));
    if (used + bytes > kMaxKeywordBytes) break;
    kept += after.mid(at, length);
    used += bytes;
    at += length;
  }
  caret = static_cast<int>(kept.size());
  return kept + rest;
}

KeywordEdit::KeywordEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
  setValidator(new Limit(this));
}

void KeywordEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

}  // namespace pelun
