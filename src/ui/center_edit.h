// Single-line edits placed on skin elements: the text is centred horizontally, and the edit is
// centred vertically on its element by the height of a line of text ("jqglih", which reaches
// from the tallest ascender to the deepest descender), so its text sits where a caption of the
// same font would.
//
// Numeric fields (DPI values, delays, colour channels) take digits only and correct their value
// as it is typed:
//
//   auto* edit = new CenterEdit(page);
//   edit->SetDigitsOnly(true);
//   edit->SetRange(0, 255);                      // "300" becomes "255" as typed
//   edit->PlaceOn(elementRect);                  // element rectangle in the parent's coordinates
//   connect(edit, &CenterEdit::valueEdited, ...);
#pragma once

#include <functional>

#include <QLineEdit>
#include <QRect>

namespace merovane {

class CenterEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CenterEdit(QWidget* parent = nullptr);

  // Digits only: typed or pasted text keeps its digits; control keys (cursor, delete, copy and
  // paste) still work.
  void SetDigitsOnly(bool on);
  bool DigitsOnly() const { return digitsOnly_; }

  // Called with the typed value on every change of a digits-only edit; its result is shown
  // instead when it differs. SetRange installs the usual one (below minimum -> minimum, above
  // maximum -> maximum). An empty text is left alone so that the user can clear and retype.
  using Correction = std::function<int(int value)>;
  void SetCorrection(Correction correct) { correct_ = std::move(correct); }
  void SetRange(int minimum, int maximum);

  // The value shown (0 when empty); SetValue shows a value without calling the correction.
  int Value() const;
  void SetValue(int value);

  // Places the edit on an element: its full width, the height of one line of text (plus the
  // edit's own one-pixel margins), centred vertically on the element.
  void PlaceOn(const QRect& element);
  // The height PlaceOn gives the edit with its current font.
  int LineHeight() const;

 signals:
  // A digits-only edit's value after the user changed it (after the correction).
  void valueEdited(int value);

 private:
  void OnTextEdited(const QString& text);

  bool digitsOnly_ = false;
  Correction correct_;
};

}  // namespace merovane
