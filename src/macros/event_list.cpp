/*
 * Builds and edits the rows of a macro's event list. RowFromWord turns each event word into a
 * display row. Fill loads those rows from a block, and Words hands the words back in row order.
 * The selection vector runs parallel to the rows, and caret_, scrollRow_ and delayEditRow_ index
 * into them. Every editing call that changes rows calls Changed, which lets the editor rebuild the
 * block. Any click first commits an open delay edit.
 */
#include "macros/event_list.h"

#include <algorithm>
#include <climits>

#include "core/wide_text.h"

namespace merovane {

std::u16string DelayRowText(uint16_t ms) { return Utf8ToUtf16(std::to_string(ms) + " ms"); }

EventRow DelayRow(uint16_t ms) { return {DelayRowText(ms), DelayWord(ms), RowKind::kDelay}; }

std::optional<EventRow> RowFromWord(const KeyboardLayout& layout, uint16_t word) {
  EventAction action = WordAction(word);
  if (action == EventAction::kDelay) return DelayRow(WordDelayMs(word));
  if (action == EventAction::kUnused) return std::nullopt;
  bool press = action == EventAction::kPress;
  switch (WordSource(word)) {
    case EventSource::kKeyboard:
    case EventSource::kConsumer: {
      uint16_t code = WordPayload(word);
      // Consumer codes get kConsumerKeyBit so that KeyCodeName looks them up apart from keyboard
      // codes with the same payload.
      if (WordSource(word) == EventSource::kConsumer) code |= kConsumerKeyBit;
      std::u16string name = KeyCodeName(layout, code).name;
      if (name.empty()) return std::nullopt;
      return EventRow{name, word, press ? RowKind::kKeyPress : RowKind::kKeyRelease};
    }
    case EventSource::kMouse: {
      static constexpr const char16_t* kNames[5] = {u"Left", u"Right", u"Middle", u"Backward", u"Forward"};
      uint16_t mask = WordPayload(word);
      // The mask must be exactly one of the five button bits. Mask 4 gives "Middle", while mask 3
      // (two buttons) gives no row.
      for (int b = 0; b < 5; ++b)
        if (mask == (1u << b)) return EventRow{kNames[b], word, press ? RowKind::kMousePress : RowKind::kMouseRelease};
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

uint16_t ParseDelayEdit(std::u16string_view text) {
  size_t ms = text.find(u"ms");
  if (ms != std::u16string_view::npos) text = text.substr(0, ms);
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // 10 is kept whenever the text is not a whole number. Examples: "250 ms" is cut to "250 " and
  // trimmed to 250; "abc" gives 10; "-5" is clamped to 1; "99999" is clamped to kMaxDelayMs.
  long long value = 10;
  bool negative = false;
  size_t i = 0;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i < text.size()) {
    long long v = 0;
    bool number = true;
    for (; i < text.size(); ++i) {
      // Stopping once v passes INT_MAX keeps long inputs from overflowing the long long.
      if (text[i] < u'0' || text[i] > u'9' || v > INT_MAX) {
        number = false;
        break;
      }
      v = v * 10 + (text[i] - u'0');
    }
    if (number && v <= INT_MAX) value = negative ? -v : v;
  }
  return static_cast<uint16_t>(std::clamp<long long>(value, 1, kMaxDelayMs));
}

bool EventList::Fill(const AssignmentBlock& block) {
  rows_.clear();
  bool delays = false;
  for (size_t i = 0; i < BlockEventCount(block); ++i) {
    auto row = RowFromWord(layout_, BlockEventWord(block, i));
    // Words without a row are dropped, so Words() afterwards can be shorter than the block.
    if (!row) continue;
    delays = delays || row->kind == RowKind::kDelay;
    rows_.push_back(*row);
  }
  selected_.assign(rows_.size(), false);
  caret_ = -1;
  delayEditRow_ = -1;
  // This is the last row, or -1 for an empty block.
  scrollRow_ = static_cast<int>(rows_.size()) - 1;
  scrollCentred_ = false;
  return delays;
}

void EventList::Clear() {
  rows_.clear();
  selected_.clear();
  caret_ = -1;
  scrollRow_ = -1;
  delayEditRow_ = -1;
}

std::vector<uint16_t> EventList::Words() const {
  std::vector<uint16_t> words;
  for (const EventRow& r : rows_) words.push_back(r.word);
  return words;
}

void EventList::SelectOnly(int row) {
  selected_.assign(rows_.size(), false);
  if (row >= 0 && row < static_cast<int>(rows_.size())) {
    selected_[static_cast<size_t>(row)] = true;
    caret_ = row;
  } else {
    caret_ = -1;
  }
}

void EventList::Click(int row) {
  if (DelayEditOpen()) CommitDelayEdit(DelayEditText());
  SelectOnly(row);
}

void EventList::ExtendSelection(int row, bool selected) {
  if (DelayEditOpen()) CommitDelayEdit(DelayEditText());
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  selected_[static_cast<size_t>(row)] = selected;
  // The caret follows only when exactly one row is left selected.
  if (SelectedRows().size() == 1) caret_ = SelectedRows()[0];
}

void EventList::RightClick(int row) {
  if (DelayEditOpen()) CommitDelayEdit(DelayEditText());
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // A row that is already selected keeps a multi-row selection, so the menu acts on all of those
  // rows.
  if (!IsSelected(row)) SelectOnly(row);
  caret_ = row;
}

bool EventList::IsSelected(int row) const {
  return row >= 0 && row < static_cast<int>(selected_.size()) && selected_[static_cast<size_t>(row)];
}

std::vector<int> EventList::SelectedRows() const {
  std::vector<int> rows;
  for (size_t i = 0; i < selected_.size(); ++i)
    if (selected_[i]) rows.push_back(static_cast<int>(i));
  return rows;
}

void EventList::Changed() {
  if (OnChanged) OnChanged();
}

bool EventList::DeleteSelected() {
  std::vector<int> sel = SelectedRows();
  if (sel.empty()) return false;
  // Erasing from the back keeps the lower indices still valid.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) rows_.erase(rows_.begin() + *it);
  // Selection moves to the row now at the first deleted position, or to the new last row. With
  // every row gone this is -1, and SelectOnly clears the caret.
  int next = std::min(sel.front(), static_cast<int>(rows_.size()) - 1);
  SelectOnly(next);
  scrollRow_ = next;
  scrollCentred_ = false;
  Changed();
  return true;
}

void EventList::DeleteAll() {
  Clear();
  Changed();
}

bool EventList::MoveUp() {
  std::vector<int> sel = SelectedRows();
  if (rows_.size() < 2 || sel.empty() || sel.front() == 0) return false;
  // Rows are moved in ascending order so that a contiguous block shifts intact. For {2,3}, row 2
  // goes to 1, then row 3 goes to 2, leaving {1,2} selected.
  for (int i : sel) {
    std::swap(rows_[static_cast<size_t>(i - 1)], rows_[static_cast<size_t>(i)]);
    selected_[static_cast<size_t>(i - 1)] = true;
    selected_[static_cast<size_t>(i)] = false;
  }
  if (caret_ >= 0 && IsSelected(caret_ - 1)) --caret_;
  scrollRow_ = sel.front() - 1;
  scrollCentred_ = false;
  Changed();
  return true;
}

bool EventList::MoveDown() {
  std::vector<int> sel = SelectedRows();
  if (rows_.size() < 2 || sel.empty() || sel.back() == static_cast<int>(rows_.size()) - 1) return false;
  // Rows are moved in descending order, mirroring MoveUp, so a block moving down does not
  // overwrite itself.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
    size_t i = static_cast<size_t>(*it);
    std::swap(rows_[i + 1], rows_[i]);
    selected_[i + 1] = true;
    selected_[i] = false;
  }
  if (caret_ >= 0 && IsSelected(caret_ + 1)) ++caret_;
  scrollRow_ = sel.back() + 1;
  scrollCentred_ = false;
  Changed();
  return true;
}

int EventList::InsertDelay(bool after, uint16_t ms) {
  if (rows_.size() >= kMaxEventRows || caret_ < 0) return -1;
  // The caret lies inside the rows, so at is at most Size(); inserting after the last row appends.
  int at = after ? caret_ + 1 : caret_;
  rows_.insert(rows_.begin() + at, DelayRow(std::clamp<uint16_t>(ms, 1, kMaxDelayMs)));
  SelectOnly(at);
  scrollRow_ = at;
  scrollCentred_ = false;
  Changed();
  OpenDelayEdit(at);
  return at;
}

bool EventList::InsertRecordedRow(int& position, const EventRow& row) {
  if (rows_.size() >= kMaxEventRows) return false;
  if (position >= 0 && position < static_cast<int>(rows_.size())) {
    rows_.insert(rows_.begin() + position, row);
    SelectOnly(position);
    scrollRow_ = position;
    scrollCentred_ = true;
    // With the position moved on, consecutive recorded rows stay in order. Inserting at 2 in five
    // rows leaves position 3.
    ++position;
  } else {
    rows_.push_back(row);
    // A non-negative position past the end is set to the new size, so later rows keep appending.
    if (position >= 0) position = static_cast<int>(rows_.size());  // stays at the end
    SelectOnly(static_cast<int>(rows_.size()) - 1);
    scrollRow_ = caret_;
    scrollCentred_ = false;
  }
  return true;
}

bool EventList::OpenDelayEdit(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[static_cast<size_t>(row)].kind != RowKind::kDelay)
    return false;
  delayEditRow_ = row;
  return true;
}

std::u16string EventList::DelayEditText() const {
  return DelayEditOpen() ? rows_[static_cast<size_t>(delayEditRow_)].text : std::u16string();
}

void EventList::CommitDelayEdit(std::u16string_view text) {
  if (!DelayEditOpen()) return;
  EventRow& row = rows_[static_cast<size_t>(delayEditRow_)];
  // The edit is closed before Changed so that OnChanged already sees no open edit.
  delayEditRow_ = -1;
  row = DelayRow(ParseDelayEdit(text));
  Changed();
}

void EventList::CancelDelayEdit() {
  if (!DelayEditOpen()) return;
  EventRow& row = rows_[static_cast<size_t>(delayEditRow_)];
  delayEditRow_ = -1;
  // The row is re-parsed from its own text, so its value is put back without calling Changed.
  row = DelayRow(ParseDelayEdit(row.text));
}

EventListActions EventList::Actions(bool macroSelected, bool recording, bool insertPagesExist) const {
  EventListActions a;
  const std::vector<int> sel = SelectedRows();
  const bool editing = macroSelected && !recording && caret_ >= 0 && caret_ < static_cast<int>(rows_.size());
  const bool one = sel.size() == 1;
  const bool room = rows_.size() < kMaxEventRows;
  a.recordBefore = a.recordAfter = a.insertDelayBefore = a.insertDelayAfter = editing && one && room;
  a.editDelay = editing && one && rows_[static_cast<size_t>(sel[0])].kind == RowKind::kDelay;
  a.remove = editing && !sel.empty();
  a.moveUp = editing && !sel.empty() && rows_.size() >= 2 && sel.front() != 0;
  a.moveDown = editing && !sel.empty() && rows_.size() >= 2 && sel.back() != static_cast<int>(rows_.size()) - 1;
  a.removeAll = macroSelected && !recording && !rows_.empty();
  a.insertPage = insertPagesExist && one && room;
  return a;
}

void EventList::Restore(const Snapshot& s) {
  rows_ = s.rows;
  selected_ = s.selected;
  // Resizing keeps the selection the same length as the rows, and a caret past the end is dropped.
  selected_.resize(rows_.size(), false);
  caret_ = s.caret < static_cast<int>(rows_.size()) ? s.caret : -1;
  scrollRow_ = s.scrollRow;
  scrollCentred_ = false;
  delayEditRow_ = -1;
}

}  // namespace merovane
