// The macro manager's event list: the selected macro's events as rows drawn on the editor's skin,
// with selection, the event menu, the delay edit, the list's buttons, keys and skinned scroll bars.
// The rows themselves live in EventList; every change goes through it (its OnChanged, set by the
// editor window, rebuilds the macro's block), and the view only shows them and turns the user's
// clicks and keys into EventList operations.
//
//   EventListView* events = new EventListView(eventList, language, window);
//   events->Attach(*skin, picture, skinFolder);  // on "BUTTON_List_key_sequence_ex"
//   events->OnRecord = [&](int position) { StartRecording(position); };
//   events->OnActionsChanged = [&] { UpdateButtons(events->Actions()); };
//   events->AskConfirm = [&](const QString& m) { return ShowMessageBox(..., m, ...) == kMessageBoxOk; };
//   ...
//   events->SetState(macroSelected, recording, insertPagesExist);
//   if (events->HandleElement(element->name)) return;   // in the skin's click handler
//   events->Reload();                                     // after Fill, recording, undo
//
// Repaints are only requested, never forced: a burst of recorded keys or held arrow keys costs one
// drawing of the list, not one per event.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include "macros/event_list.h"

class QAction;
class QLineEdit;

namespace merovane {

class Language;
class SkinMenu;
class TSkin;

// Pictures of the rows' icons in the skin folder: device column (keyboard, mouse, delay) and action
// column (press, release, delay). The top-left pixel of each picture is its transparent colour.
inline constexpr char kEventIconKeyboard[] = "Macro_Icon_Keyboard.bmp";
inline constexpr char kEventIconMouse[] = "Macro_Icon_Mouse.bmp";
inline constexpr char kEventIconDelay[] = "Macro_Icon_Delay.bmp";
inline constexpr char kEventIconDown[] = "Macro_Icon_Down.bmp";
inline constexpr char kEventIconUp[] = "Macro_Icon_Up.bmp";
inline constexpr char kEventIconWait[] = "Macro_Icon_Wait.bmp";

// Language texts of the event menu; each item carries its text index as its data.
inline constexpr int kEventMenuRecordBefore = 142;
inline constexpr int kEventMenuRecordAfter = 143;
inline constexpr int kEventMenuInsertDelayBefore = 196;
inline constexpr int kEventMenuInsertDelayAfter = 197;
inline constexpr int kEventMenuEditDelay = 146;
inline constexpr int kEventMenuDelete = 147;
// The columns' captions: NO., DEVICE, ACT., KEY.
inline constexpr int kEventColumnTexts[4] = {188, 189, 190, 191};
// The question before the whole content of a macro is deleted.
inline constexpr int kTextDeleteMacroContent = 180;

class EventListView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  EventListView(EventList& list, const Language& texts, QWidget* parent);
  ~EventListView() override;

  // Places the list on "BUTTON_List_key_sequence_ex" of `skin`, whose picture widget is `picture`:
  // the rows' backgrounds are that place of the skin's picture, the columns come from the four
  // column elements (their captions are set to the column texts), the rows start below the column
  // captions. The row icons are read from `skinFolder` (without it, from the folder of the skin's
  // Mask picture). Skinned scroll bars when the scroll-bar picture is usable. False when the skin
  // has no such element.
  bool Attach(TSkin& skin, QWidget* picture, const std::filesystem::path& skinFolder = {});
  bool Attached() const { return skin_ != nullptr; }

  // The rows changed from outside (fill, recording, undo): scrolls to the row EventList keeps in
  // sight and asks for one repaint.
  void Reload();
  // Language change: column captions, the font of the rows and of the delay edit.
  void RefreshTexts();
  // What editing is allowed now: a library macro selected, no recording, the insert pages exist.
  void SetState(bool macroSelected, bool recording, bool insertPagesExist);
  EventListActions Actions() const;

  // The list's buttons: "Insert_Delay", "Macro_Item_Delete", "Macro_Item_Delete_All" (asks first),
  // "Macro_Item_Up", "Macro_Item_Down". True when the element is one of them (whether or not the
  // action is available now); false for every other element.
  bool HandleElement(const std::string& element);

  // The delay edit over a delay row's KEY column; the list holds still while it is open. A left
  // click elsewhere in the window (the list included) commits it, a right click cancels it.
  bool DelayEditOpen() const;
  void CommitDelayEdit();
  void CancelDelayEdit();
  QLineEdit* DelayEditor() const { return delayEdit_; }

  std::function<void(int position)> OnRecord;             // "Start Record before/after"
  std::function<void()> OnActionsChanged;                  // selection or rows changed
  std::function<bool(const QString& message)> AskConfirm;  // skinned question, true on Ok
  // Runs the event menu at a screen point and returns the chosen item (null: none). Tests answer it
  // by item; the default shows the menu.
  std::function<QAction*(SkinMenu& menu, const QPoint& at)> RunMenu;

  // Geometry, for the window and tests: the rows' place in the picture, the height of a row, the
  // row under a point of the viewport (-1 none), a row's rectangle in the viewport.
  QRect RowsArea() const { return rowsArea_; }
  int RowHeight() const { return rowHeight_; }
  int RowAt(const QPoint& viewportPoint) const;
  QRect RowRect(int row) const;
  int FirstVisibleRow() const;
  int VisibleRows() const;  // rows that fit whole
  // A column's left edge and width in the viewport (0 NO., 1 DEVICE, 2 ACT., 3 KEY).
  QRect ColumnRect(int column) const;
  // How often the rows were drawn: a burst of changes is drawn once.
  int PaintCount() const { return paints_; }

  // The tint of a selected row: each channel (channel * 172 + c * 84) / 256, c = 166, 202, 240.
  static QRgb Tint(QRgb pixel);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Editing() const;
  void AfterChange();         // rows or selection changed here: scroll, repaint, tell the window
  void UpdateScrollRange();
  void ScrollToKeptRow();
  void EnsureVisible(int row, bool centred);
  void OpenEventMenu(const QPoint& global);
  void RunMenuItem(int item);
  void InsertDelay(bool after);
  void OpenDelayEditOn(int row);
  void ShowDelayEditor();
  void HideDelayEditor();
  void MoveCaret(int row, bool extend);
  void BuildBackgrounds();
  QFont RowFont() const;
  QString Text(int index) const;

  EventList& list_;
  const Language& texts_;
  TSkin* skin_ = nullptr;
  QWidget* picture_ = nullptr;
  QRect listRect_;                // the list element in the picture
  QRect rowsArea_;                // where the rows are drawn, in the picture
  int columnLeft_[4] = {};        // relative to the rows' left edge
  int columnWidth_[4] = {};
  int rowHeight_ = 20;
  QImage plain_, tinted_;         // the skin's picture under the rows, as is and tinted
  QImage icons_[6];               // keyboard, mouse, delay, down, up, wait
  QRgb textColour_ = qRgb(0xE0, 0xE0, 0xE0);
  bool macroSelected_ = false, recording_ = false, insertPages_ = false;
  int anchor_ = -1;               // where a Shift selection started
  QPointer<QLineEdit> delayEdit_;  // lies on the picture, which deletes it with its children
  bool closingEdit_ = false;
  int paints_ = 0;
};

}  // namespace merovane
