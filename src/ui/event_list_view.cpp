/*
 * Draws a macro's event rows as a list laid over a skinned picture, and turns the mouse, keys,
 * event menu and skin buttons into calls on an EventList. The list holds the rows, selection,
 * caret, kept scroll row and delay-edit state; the view only keeps an anchor row for Shift ranges
 * and pictures of the skin under the rows. Attach must run first: it reads the list element and
 * column captions from the skin, cuts the row backgrounds and parents the view to the picture.
 * After each change the view calls AfterChange or Reload so that the scroll range and the kept row
 * follow the list. A CenterEdit on the picture edits a delay row in place. SetState decides which
 * editing actions apply, and the owner hears of changes through OnActionsChanged, OnRecord,
 * AskConfirm and RunMenu.
 */
#include "ui/event_list_view.h"

#include <algorithm>

#include <QAction>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/language.h"
#include "skin/skin.h"
#include "ui/center_edit.h"
#include "ui/skin_menu.h"
#include "ui/skin_names/macro_editor.h"
#include "ui/skin_scroll_bar.h"

namespace merovane {

namespace names = skin_names::macro_editor;

namespace {

// Index i is the painted column i: 0 holds the row number, 1 and 2 the device and action icons, 3
// the row's text; the same index picks the caption from kEventColumnTexts.
constexpr const char* kColumnElements[4] = {names::kEventListNo, names::kEventListDevice, names::kEventListAction,
                                            names::kEventListKey};
// Space kept left of the text in the KEY column; the Menu key also opens the event menu this far
// into that column.
constexpr int kTextInset = 4;
// A row is the font's height plus 6 but never lower than this: a font 14 high gives 20, one 10
// high gives 16 and so 18.
constexpr int kMinimumRowHeight = 18;
constexpr int kRowFontPoints = 8;

// The values index kIconFiles and icons_, so both lists must keep the same order.
enum Icon { kIconKeyboard = 0, kIconMouse, kIconDelay, kIconDown, kIconUp, kIconWait };
constexpr const char* kIconFiles[6] = {kEventIconKeyboard, kEventIconMouse, kEventIconDelay,
                                       kEventIconDown,     kEventIconUp,    kEventIconWait};

// The host colour keeps red in the low byte: 0xF0CAA6 gives red 166, green 202, blue 240.
QRgb FromHostColour(uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The picture with its top-left pixel's colour made transparent, so that a selected row's tint shows
// around the icon.
QImage LoadIcon(const std::filesystem::path& file) {
  QImage image(QString::fromStdString(file.string()));
  // A missing or unreadable file gives a null icon, which paintEvent leaves out.
  if (image.isNull()) return {};
  image = image.convertToFormat(QImage::Format_ARGB32);
  // Alpha is forced to opaque on both sides so that only red, green and blue are compared;
  // matching pixels become 0, which is fully transparent.
  const QRgb key = image.pixel(0, 0) | 0xFF000000u;
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  return image;
}

// Key presses and releases show the keyboard and delays the delay icon; every other kind falls to
// the mouse icon.
int DeviceIcon(RowKind kind) {
  switch (kind) {
    case RowKind::kKeyPress:
    case RowKind::kKeyRelease: return kIconKeyboard;
    case RowKind::kDelay: return kIconDelay;
    default: return kIconMouse;
  }
}

// Delays and any other kind without a press or release show the wait icon.
int ActionIcon(RowKind kind) {
  switch (kind) {
    case RowKind::kKeyPress:
    case RowKind::kMousePress: return kIconDown;
    case RowKind::kKeyRelease:
    case RowKind::kMouseRelease: return kIconUp;
    default: return kIconWait;
  }
}

}  // namespace

// Blends 172/256 of the pixel with 84/256 of (166, 202, 240); the weights add up to 256. Black
// becomes (54, 66, 78) and white (225, 225, 225) after integer division.
QRgb EventListView::Tint(QRgb pixel) {
  auto mix = [](int channel, int c) { return (channel * 172 + c * 84) / 256; };
  return qRgb(mix(qRed(pixel), 166), mix(qGreen(pixel), 202), mix(qBlue(pixel), 240));
}

EventListView::EventListView(EventList& list, const Language& texts, QWidget* parent)
    : QAbstractScrollArea(parent), list_(list), texts_(texts) {
  // The viewport is opaque because paintEvent fills every row slot down to the bottom, including
  // the slots below the last row.
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The skin under the list must not see the list's mouse: it would light the list's element and
  // draw it over the column captions.
  setAttribute(Qt::WA_NoMousePropagation);
  viewport()->setAttribute(Qt::WA_NoMousePropagation);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(1);
  setFont(RowFont());
  // Worked out here and again in RefreshTexts, since the scroll range and every row rectangle
  // depend on it.
  rowHeight_ = std::max(kMinimumRowHeight, fontMetrics().height() + 6);
}

EventListView::~EventListView() {
  // The edit lies on the picture, which may outlive the list. Its own end goes by without this
  // list looking at it: the list is half gone already.
  if (delayEdit_) delayEdit_->removeEventFilter(this);
  // When no edit was ever made, data() is null and this delete does nothing.
  delete delayEdit_.data();
}

QString EventListView::Text(int index) const { return QString::fromStdU16String(texts_.GetText(index)); }

// The language's font family when it names one, otherwise the widget's, and always at 8 points.
QFont EventListView::RowFont() const {
  QFont f = font();
  const std::u16string family = texts_.FontName();
  if (!family.empty()) f.setFamily(QString::fromStdU16String(family));
  f.setPointSize(kRowFontPoints);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Returns false and changes nothing when the picture is null or the skin lacks the list element or
// gives it no area. On success the view is placed, filled and shown.
bool EventListView::Attach(TSkin& skin, QWidget* picture, const std::filesystem::path& skinFolder) {
  TSkinButton* element = skin.FindElement(names::kEventList);
  if (!element || !picture || element->elementRect.Empty()) return false;
  skin_ = &skin;
  picture_ = picture;
  const SkinRect& r = element->elementRect;
  listRect_ = QRect(r.left, r.top, r.Width(), r.Height());
  // Row text and the caret frame take the list element's normal style colour.
  textColour_ = FromHostColour(element->styles[kSkinStyleNormal].colour);

  // Column captions lying inside the list's place form its header: the rows start below them.
  int top = listRect_.top();
  // Example: a list from 100 to 300 with captions from 100 to 118 starts its rows at 118 with 182
  // pixels of height; a caption with its top at 90 lies outside and does not count.
  SkinRect columns[4];
  for (int i = 0; i < 4; ++i) {
    if (TSkinButton* c = skin.FindElement(kColumnElements[i])) {
      columns[i] = c->elementRect;
      if (!c->elementRect.Empty() && c->elementRect.top >= r.top && c->elementRect.top < r.bottom)
        top = std::max(top, c->elementRect.bottom);
    }
  }
  rowsArea_ = QRect(listRect_.left(), top, listRect_.width(), std::max(0, r.bottom - top));
  for (int i = 0; i < 4; ++i) {
    // Column positions are relative to the rows area, that is, in viewport coordinates: a caption
    // at 140 over a list at 120 gives a column left of 20.
    columnLeft_[i] = columns[i].left - rowsArea_.left();
    columnWidth_[i] = std::max(0, columns[i].Width());
  }

  // Icons sit next to the skin file when no folder is given. With no folder at all, they stay null
  // and are not drawn.
  const std::filesystem::path folder = !skinFolder.empty() ? skinFolder : skin.MaskFile().parent_path();
  for (int i = 0; i < 6; ++i) icons_[i] = folder.empty() ? QImage() : LoadIcon(folder / kIconFiles[i]);

  // The order matters: the geometry is in the picture's coordinates, so the parent comes first.
  // The backgrounds need rowsArea_, and RefreshTexts sets the row height that Reload's scroll
  // range uses.
  setParent(picture);
  setGeometry(rowsArea_);
  BuildBackgrounds();
  SkinListBoxScrollBars(this);
  verticalScrollBar()->setSingleStep(1);
  RefreshTexts();
  Reload();
  show();
  return true;
}

// Rows show the skin picture under them. The tinted copy is for selected rows and is made once per
// Attach, not per paint.
void EventListView::BuildBackgrounds() {
  if (!skin_) return;
  plain_ = skin_->StateImage(0).copy(rowsArea_).convertToFormat(QImage::Format_RGB32);
  tinted_ = plain_.copy();
  for (int y = 0; y < tinted_.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(tinted_.scanLine(y));
    for (int x = 0; x < tinted_.width(); ++x) line[x] = Tint(line[x]);
  }
}

// Run after a language change: it sets the captions, row font, row height, delay edit font and
// scroll range anew.
void EventListView::RefreshTexts() {
  if (skin_) {
    for (int i = 0; i < 4; ++i) skin_->SetElementText(kColumnElements[i], Text(kEventColumnTexts[i]));
  }
  setFont(RowFont());
  rowHeight_ = std::max(kMinimumRowHeight, fontMetrics().height() + 6);
  if (delayEdit_) delayEdit_->setFont(RowFont());
  UpdateScrollRange();
  viewport()->update();
}

// ------------------------------------------------------------------ geometry

int EventListView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

// From the list's own height: the viewport learns its size only once the window is shown, and the
// window fills and scrolls the list before that.
int EventListView::VisibleRows() const { return std::max(1, height() / std::max(1, rowHeight_)); }

// Gives -1 outside the viewport and in the empty space below the last row.
int EventListView::RowAt(const QPoint& p) const {
  if (p.y() < 0 || p.x() < 0 || p.x() >= viewport()->width() || p.y() >= viewport()->height()) return -1;
  const int row = FirstVisibleRow() + p.y() / rowHeight_;
  return row < static_cast<int>(list_.Size()) ? row : -1;
}

// Rows scrolled out of view get rectangles above or below the viewport.
QRect EventListView::RowRect(int row) const {
  return QRect(0, (row - FirstVisibleRow()) * rowHeight_, viewport()->width(), rowHeight_);
}

QRect EventListView::ColumnRect(int column) const {
  if (column < 0 || column > 3) return {};
  return QRect(columnLeft_[column], 0, columnWidth_[column], viewport()->height());
}

// The maximum is chosen so that the last page stays full: 25 rows with a page of 9 give 0 to 16,
// and fewer rows than a page give 0 to 0.
void EventListView::UpdateScrollRange() {
  const int rows = static_cast<int>(list_.Size());
  const int page = VisibleRows();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(page);
  bar->setRange(0, std::max(0, rows - page));
}

// Centred puts the row in the middle: row 20 with a page of 9 asks for 16, and the scroll bar
// clamps the value into its range. Otherwise the list scrolls only when the row is out of view.
// Row 12 from the top with a page of 9 scrolls to 4, so the row sits in the last slot.
void EventListView::EnsureVisible(int row, bool centred) {
  if (row < 0 || row >= static_cast<int>(list_.Size())) return;
  QScrollBar* bar = verticalScrollBar();
  const int page = VisibleRows();
  if (centred) {
    bar->setValue(row - page / 2);
  } else if (row < bar->value()) {
    bar->setValue(row);
  } else if (row >= bar->value() + page) {
    bar->setValue(row - page + 1);
  }
}

// The list decides which row to keep in view and whether to centre it, so the view follows its
// answer after every change.
void EventListView::ScrollToKeptRow() { EnsureVisible(list_.ScrollRow(), list_.ScrollCentred()); }

void EventListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

// Rows are drawn from the scroll value, so scrolling repaints instead of moving pixels.
void EventListView::scrollContentsBy(int, int) { viewport()->update(); }

// ------------------------------------------------------------------ state

void EventListView::SetState(bool macroSelected, bool recording, bool insertPagesExist) {
  macroSelected_ = macroSelected;
  recording_ = recording;
  insertPages_ = insertPagesExist;
}

EventListActions EventListView::Actions() const { return list_.Actions(macroSelected_, recording_, insertPages_); }

bool EventListView::Editing() const { return macroSelected_ && !recording_; }

void EventListView::Reload() {
  // An anchor beyond the end would make a later Shift range reach rows that no longer exist.
  if (anchor_ >= static_cast<int>(list_.Size())) anchor_ = -1;
  const bool shown = delayEdit_ && delayEdit_->isVisible();
  // The edit follows the list's state: it is hidden before scrolling and shown only after
  // ScrollToKeptRow, so that it lands on the row's final place.
  if (!list_.DelayEditOpen() && shown) HideDelayEditor();
  UpdateScrollRange();
  ScrollToKeptRow();
  if (list_.DelayEditOpen() && !shown) ShowDelayEditor();
  viewport()->update();
}

// Used after edits that change the rows; unlike Reload it tells the owner so its buttons can
// follow.
void EventListView::AfterChange() {
  UpdateScrollRange();
  ScrollToKeptRow();
  viewport()->update();
  if (OnActionsChanged) OnActionsChanged();
}

// ------------------------------------------------------------------ drawing

void EventListView::paintEvent(QPaintEvent* event) {
  // Counts paints; nothing here reads the count.
  ++paints_;
  QPainter p(viewport());
  const int width = viewport()->width();
  const int height = viewport()->height();
  const int rows = static_cast<int>(list_.Size());
  const int caret = list_.Caret();
  p.setFont(font());
  const QFontMetrics fm = fontMetrics();
  int row = FirstVisibleRow();
  // Slots continue past the last row so that the space below it also gets the skin background.
  for (int y = 0; y < height; y += rowHeight_, ++row) {
    const QRect slot(0, y, width, rowHeight_);
    if (!event->rect().intersects(slot)) continue;
    const bool selected = row < rows && list_.IsSelected(row);
    const QImage& background = selected ? tinted_ : plain_;
    if (!background.isNull()) {
      // The background image and the viewport share their top-left corner, so the slot's own
      // rectangle is the source rectangle.
      p.drawImage(slot.topLeft(), background, slot);
    } else {
      // With no skin picture, rows fall back to black and selected rows to tinted black.
      p.fillRect(slot, selected ? QColor(Tint(qRgb(0, 0, 0))) : QColor(Qt::black));
    }
    if (row >= rows) continue;
    const EventRow& r = list_.Rows()[static_cast<size_t>(row)];
    p.setPen(QColor(textColour_));
    if (columnWidth_[0] > 0) {
      const QRect cell(columnLeft_[0], y, columnWidth_[0], rowHeight_);
      // Rows are numbered from 1.
      p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::number(row + 1));
    }
    const int icons[2] = {DeviceIcon(r.kind), ActionIcon(r.kind)};
    for (int c = 1; c <= 2; ++c) {
      const QImage& icon = icons_[icons[c - 1]];
      if (columnWidth_[c] <= 0 || icon.isNull()) continue;
      // An icon larger than its cell is left out, not scaled.
      if (columnWidth_[c] < icon.width() || rowHeight_ < icon.height()) continue;
      p.drawImage(QPoint(columnLeft_[c] + (columnWidth_[c] - icon.width()) / 2, y + (rowHeight_ - icon.height()) / 2),
                  icon);
    }
    if (columnWidth_[3] > 0) {
      QRect cell(columnLeft_[3] + kTextInset, y, columnWidth_[3] - kTextInset, rowHeight_);
      // The cell is cut to the row's slot so that a KEY column running past the viewport still
      // elides at the visible edge.
      cell = cell.intersected(QRect(0, y, width, rowHeight_));
      const QString text = fm.elidedText(QString::fromStdU16String(r.text), Qt::ElideRight, std::max(0, cell.width()));
      p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    if (row == caret) {
      p.setPen(QPen(QColor(textColour_), 1, Qt::DotLine));
      // Shrunk by one pixel on the right and bottom so that the dotted frame stays inside the
      // slot.
      p.drawRect(slot.adjusted(0, 0, -1, -1));
    }
  }
}

// ------------------------------------------------------------------ mouse and keys

void EventListView::mousePressEvent(QMouseEvent* event) {
  // While recording, clicks do nothing to the rows.
  if (recording_) return;
  // While the delay edit is open the list holds still: a click on it is a click elsewhere, the
  // left button commits the edit and the right one cancels it.
  if (list_.DelayEditOpen()) {
    if (event->button() == Qt::LeftButton) CommitDelayEdit();
    if (event->button() == Qt::RightButton) CancelDelayEdit();
    return;
  }
  const int row = RowAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    if (row < 0) return;
    // Ctrl toggles one row and makes it the anchor. Shift extends only from an existing anchor;
    // without one it acts as a plain click.
    if (event->modifiers() & Qt::ControlModifier) {
      list_.ExtendSelection(row, !list_.IsSelected(row));
      anchor_ = row;
      EnsureVisible(row, false);
      viewport()->update();
      if (OnActionsChanged) OnActionsChanged();
    } else if ((event->modifiers() & Qt::ShiftModifier) && anchor_ >= 0) {
      MoveCaret(row, true);
    } else {
      MoveCaret(row, false);
    }
  } else if (event->button() == Qt::RightButton) {
    // The right button moves the caret to the row and then opens the event menu there. The menu
    // itself appears only while editing.
    if (row < 0) return;
    list_.RightClick(row);
    anchor_ = row;
    EnsureVisible(row, false);
    viewport()->update();
    if (OnActionsChanged) OnActionsChanged();
    OpenEventMenu(event->globalPosition().toPoint());
  }
}

void EventListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (list_.DelayEditOpen()) {
    // While the delay edit is open, a double click counts as a press: the left button commits the
    // edit and the right one cancels it.
    mousePressEvent(event);
    return;
  }
  if (recording_ || event->button() != Qt::LeftButton) return;
  const int row = RowAt(event->position().toPoint());
  if (row < 0) return;
  MoveCaret(row, false);
  // A double click opens the delay edit only on delay rows, and only while a macro is selected and
  // not recording.
  if (Editing() && list_.Rows()[static_cast<size_t>(row)].kind == RowKind::kDelay) OpenDelayEditOn(row);
}

void EventListView::wheelEvent(QWheelEvent* event) {
  if (list_.DelayEditOpen()) {
    // The wheel is swallowed so that the row under the open edit stays in place.
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

// The list keeps its mouse to itself (see the constructor).
void EventListView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void EventListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
// The event menu opens on the right button's press.
void EventListView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

// Selects `row` (clamped to the list) and moves the caret there; with `extend` the rows from the
// anchor to it are selected instead.
void EventListView::MoveCaret(int row, bool extend) {
  const int rows = static_cast<int>(list_.Size());
  if (rows == 0) return;
  // Clamping lets the keys step past either end: Up on row 0 stays on row 0.
  row = std::clamp(row, 0, rows - 1);
  if (extend) {
    // Example: with anchor 3 and row 6, Click(3) comes first, then rows 4, 5 and 6 are added. The
    // anchor stays 3, so the next Shift move measures from it again. Without an anchor, the caret
    // or the row itself becomes one.
    if (anchor_ < 0 || anchor_ >= rows) anchor_ = list_.Caret() >= 0 ? list_.Caret() : row;
    list_.Click(anchor_);
    for (int r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r)
      if (r != anchor_) list_.ExtendSelection(r, true);
    list_.RightClick(row);  // the caret moves to a selected row without changing the selection
  } else {
    list_.Click(row);
    anchor_ = row;
  }
  EnsureVisible(row, false);
  viewport()->update();
  if (OnActionsChanged) OnActionsChanged();
}

void EventListView::keyPressEvent(QKeyEvent* event) {
  // While recording every key belongs to the recorder; while the delay edit is open the list
  // holds still.
  if (recording_ || list_.DelayEditOpen()) {
    event->accept();
    return;
  }
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int caret = list_.Caret();
  const int rows = static_cast<int>(list_.Size());
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool up = event->key() == Qt::Key_Up;
      if (ctrl) {
        // Ctrl+arrows move the selected rows, as the list's up and down buttons do.
        HandleElement(up ? names::kItemUp : names::kItemDown);
      } else if (rows > 0) {
        // With no caret, every arrow starts at row 0.
        MoveCaret(caret < 0 ? 0 : caret + (up ? -1 : 1), shift);
      }
      break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (rows > 0) {
        // A page moves one row less than it shows, so one row of the old page stays in sight: a
        // page of 9 moves 8.
        const int step = std::max(1, VisibleRows() - 1);
        MoveCaret(caret < 0 ? 0 : caret + (event->key() == Qt::Key_PageUp ? -step : step), shift);
      }
      break;
    case Qt::Key_Home:
      if (rows > 0) MoveCaret(0, shift);
      break;
    case Qt::Key_End:
      if (rows > 0) MoveCaret(rows - 1, shift);
      break;
    case Qt::Key_Delete:
      HandleElement(names::kItemDelete);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (Editing() && caret >= 0 && caret < rows && list_.Rows()[static_cast<size_t>(caret)].kind == RowKind::kDelay)
        OpenDelayEditOn(caret);
      break;
    case Qt::Key_Menu:
      if (caret >= 0) {
        const QRect r = RowRect(caret);
        // The menu opens under the caret row, at the start of its text.
        OpenEventMenu(viewport()->mapToGlobal(QPoint(r.left() + columnLeft_[3] + kTextInset, r.bottom())));
      }
      break;
    default:
      // Keys the list does not use go to the scroll area and are not marked accepted here.
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

// ------------------------------------------------------------------ event menu and buttons

void EventListView::OpenEventMenu(const QPoint& global) {
  // The menu appears only while editing and only when there is a caret. Each action carries its
  // text index so that RunMenuItem can tell the actions apart.
  if (!Editing() || list_.Caret() < 0) return;
  const EventListActions a = Actions();
  SkinMenu menu(this);
  auto add = [&](int text, bool enabled) {
    QAction* action = menu.addAction(Text(text));
    action->setData(text);
    action->setEnabled(enabled);
  };
  add(kEventMenuRecordBefore, a.recordBefore);
  add(kEventMenuRecordAfter, a.recordAfter);
  menu.addSeparator();
  add(kEventMenuInsertDelayBefore, a.insertDelayBefore);
  add(kEventMenuInsertDelayAfter, a.insertDelayAfter);
  add(kEventMenuEditDelay, a.editDelay);
  menu.addSeparator();
  add(kEventMenuDelete, a.remove);
  // RunMenu lets the owner show the menu in its own way; without it the menu runs here.
  QAction* chosen = RunMenu ? RunMenu(menu, global) : menu.exec(global);
  if (!chosen || !chosen->isEnabled()) return;
  RunMenuItem(chosen->data().toInt());
}

void EventListView::RunMenuItem(int item) {
  // The state may have changed while the menu was open.
  const EventListActions a = Actions();
  const int caret = list_.Caret();
  switch (item) {
    case kEventMenuRecordBefore:
    case kEventMenuRecordAfter:
      if (!(item == kEventMenuRecordBefore ? a.recordBefore : a.recordAfter)) return;
      // Recording starts with the caret row alone selected. The insert index is the caret for
      // "before" and the row after it for "after".
      MoveCaret(caret, false);
      if (OnRecord) OnRecord(item == kEventMenuRecordBefore ? caret : caret + 1);
      break;
    case kEventMenuInsertDelayBefore:
      if (a.insertDelayBefore) InsertDelay(false);
      break;
    case kEventMenuInsertDelayAfter:
      if (a.insertDelayAfter) InsertDelay(true);
      break;
    case kEventMenuEditDelay:
      if (a.editDelay) OpenDelayEditOn(caret);
      break;
    case kEventMenuDelete:
      HandleElement(names::kItemDelete);
      break;
    default:
      break;
  }
}

void EventListView::InsertDelay(bool after) {
  // The list answers with a negative value when it inserts nothing. It may also open the delay
  // edit on the new row, which is shown only after AfterChange has scrolled there.
  if (list_.InsertDelay(after) < 0) return;
  anchor_ = list_.Caret();
  AfterChange();
  if (list_.DelayEditOpen()) ShowDelayEditor();
}

bool EventListView::HandleElement(const std::string& element) {
  // Returns true for these five elements even when the action is not available, so that the caller
  // does not handle them as well; returns false for any other element.
  const bool ours = element == names::kInsertDelay || element == names::kItemDelete ||
                    element == names::kItemDeleteAll || element == names::kItemUp || element == names::kItemDown;
  if (!ours) return false;
  // An open edit is committed first, so that the typed delay is kept before rows move or go.
  if (list_.DelayEditOpen()) CommitDelayEdit();
  const EventListActions a = Actions();
  if (element == names::kInsertDelay) {
    if (a.insertDelayBefore) InsertDelay(false);
  } else if (element == names::kItemDelete) {
    if (a.remove && list_.DeleteSelected()) {
      anchor_ = list_.Caret();
      AfterChange();
    }
  } else if (element == names::kItemDeleteAll) {
    // Deleting everything needs AskConfirm to be set and to answer yes; without it nothing is
    // deleted.
    if (a.removeAll && AskConfirm && AskConfirm(Text(kTextDeleteMacroContent))) {
      list_.DeleteAll();
      anchor_ = -1;
      AfterChange();
    }
  } else if (element == names::kItemUp) {
    if (a.moveUp && list_.MoveUp()) AfterChange();
  } else if (element == names::kItemDown) {
    if (a.moveDown && list_.MoveDown()) AfterChange();
  }
  return true;
}

// ------------------------------------------------------------------ delay edit

bool EventListView::DelayEditOpen() const { return list_.DelayEditOpen(); }

void EventListView::OpenDelayEditOn(int row) {
  if (!list_.OpenDelayEdit(row)) return;
  // Scrolling first lets ShowDelayEditor place the edit over a visible row.
  EnsureVisible(row, false);
  ShowDelayEditor();
}

void EventListView::ShowDelayEditor() {
  const int row = list_.DelayEditRow();
  if (row < 0) return;
  QWidget* host = picture_ ? picture_ : parentWidget();
  if (!host) return;
  // The edit is made once, on the picture, and reused. The filter catches Escape and the loss of
  // focus; Enter commits through returnPressed.
  if (!delayEdit_) {
    auto* edit = new CenterEdit(host);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setMaxLength(16);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::returnPressed, this, [this] { CommitDelayEdit(); });
    delayEdit_ = edit;
  }
  auto* edit = static_cast<CenterEdit*>(delayEdit_.data());
  edit->setFont(RowFont());
  // Over the KEY column of the row (the whole row when the skin has no KEY column).
  QRect place = RowRect(row);
  if (columnWidth_[3] > 0) {
    place.setLeft(columnLeft_[3]);
    // The edit is cut at the viewport's right edge: a KEY column at 150 that is 100 wide, in a
    // viewport 220 wide, gives an edit 70 wide.
    place.setWidth(std::min(columnWidth_[3], viewport()->width() - columnLeft_[3]));
  }
  // RowRect is in viewport coordinates, while the edit lies on the host.
  place.moveTopLeft(viewport()->mapTo(host, place.topLeft()));
  edit->PlaceOn(place);
  edit->setText(QString::fromStdU16String(list_.DelayEditText()));
  // The list holds still while the edit is open (the mouse and keys see to the rows).
  verticalScrollBar()->setEnabled(false);
  edit->show();
  edit->raise();
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  viewport()->update();
}

void EventListView::HideDelayEditor() {
  // Enter and Escape give the keyboard back to the list; leaving the edit for another control
  // keeps the focus where the user put it.
  const bool hadFocus = delayEdit_ && delayEdit_->hasFocus();
  // Hiding the edit and giving the focus back make it lose the focus: that is not the user leaving.
  closingEdit_ = true;
  if (delayEdit_) delayEdit_->hide();
  verticalScrollBar()->setEnabled(true);
  if (hadFocus && isVisible()) setFocus(Qt::OtherFocusReason);
  closingEdit_ = false;
}

void EventListView::CommitDelayEdit() {
  if (!list_.DelayEditOpen()) {
    if (delayEdit_ && delayEdit_->isVisible()) HideDelayEditor();
    return;
  }
  // The text comes from the edit while it is shown. Otherwise the list's own text is committed
  // unchanged.
  const std::u16string text =
      delayEdit_ && delayEdit_->isVisible() ? delayEdit_->text().toStdU16String() : list_.DelayEditText();
  // Committing in the list comes first, so the edit is hidden only once the list no longer holds
  // it open.
  list_.CommitDelayEdit(text);
  HideDelayEditor();
  viewport()->update();
  if (OnActionsChanged) OnActionsChanged();
}

void EventListView::CancelDelayEdit() {
  // The list is cancelled even when the edit is already hidden, so that its state always ends
  // closed.
  list_.CancelDelayEdit();
  if (delayEdit_ && delayEdit_->isVisible()) HideDelayEditor();
  viewport()->update();
  if (OnActionsChanged) OnActionsChanged();
}

bool EventListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == delayEdit_ && delayEdit_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape) {
        // Escape is consumed here, so it goes no further than cancelling the edit.
        CancelDelayEdit();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut && !closingEdit_) {
      // Leaving the edit commits it; its own context menu does not count as leaving.
      if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && list_.DelayEditOpen())
        CommitDelayEdit();
    }
  }
  // Every other event, and every event of other watched objects, goes on to the scroll area.
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace merovane
