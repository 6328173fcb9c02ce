// The rows of the macro being edited: one row per event word, with a selection and a caret row,
// deleting, moving, delay editing and delay insertion, and which menu items and buttons are
// available. After every change the editor rebuilds the macro's block from the rows (OnChanged).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/assignment.h"
#include "macros/key_names.h"

namespace merovane {

enum class RowKind : uint8_t { kKeyPress = 0, kKeyRelease = 1, kDelay = 2, kMousePress = 3, kMouseRelease = 4 };

struct EventRow {
  std::u16string text;
  uint16_t word = 0;
  RowKind kind = RowKind::kDelay;
  friend bool operator==(const EventRow&, const EventRow&) = default;
};

inline constexpr size_t kMaxEventRows = kMaxEventWords;
inline constexpr uint16_t kInsertedDelayMs = 20;

// "%d ms".
std::u16string DelayRowText(uint16_t ms);
EventRow DelayRow(uint16_t ms);
// The row a word stands for; nothing for the words the list leaves out (keys without a name, mouse
// masks other than one button, anything else).
std::optional<EventRow> RowFromWord(const KeyboardLayout& layout, uint16_t word);
// The delay edit's text: from "ms" on cut off, trimmed, read as a number (10 when it is not one),
// clamped to 1..16383.
uint16_t ParseDelayEdit(std::u16string_view text);

// What the event menu and the list's buttons offer.
struct EventListActions {
  bool recordBefore = false, recordAfter = false;
  bool insertDelayBefore = false, insertDelayAfter = false;
  bool editDelay = false;
  bool remove = false;
  bool moveUp = false, moveDown = false;
  bool removeAll = false;
  bool insertPage = false;
};

class EventList {
 public:
  explicit EventList(const KeyboardLayout& layout) : layout_(layout) {}

  // Rows from the counted words of a block; true when the block holds a delay (the record's option
  // bit 0 is then set by the caller). The list scrolls to its end.
  bool Fill(const AssignmentBlock& block);
  void Clear();
  const std::vector<EventRow>& Rows() const { return rows_; }
  size_t Size() const { return rows_.size(); }
  std::vector<uint16_t> Words() const;

  // Selection. A left click selects one row and moves the caret there; a right click makes the row
  // the caret row (the only selected row when it was not selected).
  void Click(int row);
  void ExtendSelection(int row, bool selected);  // Ctrl-click style: add or remove one row
  void RightClick(int row);
  bool IsSelected(int row) const;
  std::vector<int> SelectedRows() const;
  int Caret() const { return caret_; }
  // The row the view keeps in sight (and whether near the middle, as while recording).
  int ScrollRow() const { return scrollRow_; }
  bool ScrollCentred() const { return scrollCentred_; }

  bool DeleteSelected();
  void DeleteAll();
  bool MoveUp();
  bool MoveDown();
  // A 20 ms delay row at the caret row or after it; its delay edit opens. -1 when refused.
  int InsertDelay(bool after, uint16_t ms = kInsertedDelayMs);
  // A recorded row at `position` (-1 or the end: appended); the position moves on. False with 125
  // rows.
  bool InsertRecordedRow(int& position, const EventRow& row);

  // The delay edit over a delay row; the list is disabled while it is open.
  bool OpenDelayEdit(int row);
  bool DelayEditOpen() const { return delayEditRow_ >= 0; }
  int DelayEditRow() const { return delayEditRow_; }
  std::u16string DelayEditText() const;
  // Enter, leaving the edit or a left click elsewhere.
  void CommitDelayEdit(std::u16string_view text);
  // Escape or a right click elsewhere: the row's value is put back.
  void CancelDelayEdit();

  EventListActions Actions(bool macroSelected, bool recording, bool insertPagesExist) const;

  // The whole state, for the insert page's cancel.
  struct Snapshot {
    std::vector<EventRow> rows;
    std::vector<bool> selected;
    int caret = -1;
    int scrollRow = -1;
  };
  Snapshot Save() const { return {rows_, selected_, caret_, scrollRow_}; }
  void Restore(const Snapshot& s);

  std::function<void()> OnChanged;

 private:
  void SelectOnly(int row);
  void Changed();

  const KeyboardLayout& layout_;
  std::vector<EventRow> rows_;
  std::vector<bool> selected_;
  int caret_ = -1;
  int scrollRow_ = -1;
  bool scrollCentred_ = false;
  int delayEditRow_ = -1;
};

}  // namespace merovane
