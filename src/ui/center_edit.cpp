/*
 * Centres a line edit on a skin element and optionally restricts it to digits, correcting the
 * typed value through a callback. Typed edits reach OnTextEdited, which reads Value, applies the
 * correction, rewrites the text if it changed and emits valueEdited. SetValue and programmatic
 * text changes do not pass through the correction, because only textEdited is connected.
 */
#include "ui/center_edit.h"

#include <algorithm>
#include <climits>

#include <QFontMetrics>
#include <QRegularExpressionValidator>

namespace merovane {

CenterEdit::CenterEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignCenter);
  setFrame(false);
  setTextMargins(0, 0, 0, 0);
  connect(this, &QLineEdit::textEdited, this, &CenterEdit::OnTextEdited);
}

void CenterEdit::SetDigitsOnly(bool on) {
  digitsOnly_ = on;
  if (on) {
    // The validator is parented to the edit, which deletes it.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    // Existing text keeps only its digits.
    QString digits;
    for (QChar c : text()) {
      if (c >= u'0' && c <= u'9') digits += c;
    }
    if (digits != text()) setText(digits);
  } else {
    setValidator(nullptr);
  }
}

void CenterEdit::SetRange(int minimum, int maximum) {
  // Reversed bounds are accepted: SetRange(255, 0) acts like SetRange(0, 255).
  if (maximum < minimum) std::swap(minimum, maximum);
  correct_ = [minimum, maximum](int v) { return std::clamp(v, minimum, maximum); };
}

int CenterEdit::Value() const {
  bool ok = false;
  const qlonglong v = text().toLongLong(&ok);
  // Digits-only text that fails to parse is too long for qlonglong, so it reads as INT_MAX.
  if (!ok) return text().isEmpty() ? 0 : INT_MAX;  // only digits: anything unreadable is too long
  // For example, "3000000000" parses but reads as INT_MAX.
  return int(std::clamp<qlonglong>(v, INT_MIN, INT_MAX));
}

void CenterEdit::SetValue(int value) { setText(QString::number(value)); }

void CenterEdit::OnTextEdited(const QString& text) {
  // Free-text edits and cleared fields emit nothing.
  if (!digitsOnly_ || text.isEmpty()) return;
  int value = Value();
  if (correct_) {
    const int corrected = correct_(value);
    if (corrected != value) {
      // Keep the caret where the user is typing unless the whole text changes length.
      const int caret = cursorPosition();
      setText(QString::number(corrected));
      // With a maximum of 255, typing "1000" with the caret at 4 gives "255" with the caret at 3.
      setCursorPosition(std::min(caret, int(this->text().size())));
    }
    value = corrected;
  }
  emit valueEdited(value);
}

int CenterEdit::LineHeight() const {
  return QFontMetrics(font()).boundingRect(QRect(), Qt::TextSingleLine, QStringLiteral("jqglih")).height();
}

void CenterEdit::PlaceOn(const QRect& element) {
  const int h = LineHeight();
  // An element 30 pixels high with a line height of 16 puts the edit 7 pixels below its top.
  setGeometry(element.left(), element.top() + (element.height() - h) / 2, element.width(), h);
}

}  // namespace merovane
