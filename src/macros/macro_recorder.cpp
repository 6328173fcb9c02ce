/*
 * Turns key events from the desktop hook into event list rows while recording, and into the
 * capture field's name and word while that field is shown and focused. StartRecording and
 * StopRecording frame a recording; OnKeyEvent drops auto-repeats, measures the gap to the previous
 * key, and inserts a delay row and a key row at position_. The insert page wraps a recording:
 * StartInsertRecording saves the working record and a list snapshot, CancelInsert puts both back,
 * and ConfirmInsert keeps the rows but restores the macro's own options.
 */
#include "macros/macro_recorder.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

namespace merovane {

namespace {
// Key codes that get a release row added right after their press row.
constexpr uint16_t kLanguageKeys[2] = {0x90, 0x91};
// Only these bits decide whether an event repeats the previous one.
constexpr uint32_t kRememberedFlags = kKeyFlagExtended | kKeyFlagInjected | kKeyFlagUp;
}  // namespace

MacroRecorder::MacroRecorder(MacroLibrary& library, EventList& list, const KeyboardLayout& layout)
    : library_(library), list_(list), layout_(layout) {}

bool MacroRecorder::StartRecording(int position) {
  if (library_.Selected() < 0) return false;
  // A negative position starts over: the working block becomes the empty macro block and the list
  // is cleared.
  if (position < 0) {
    SetRecordBlock(library_.Working(), EmptyMacroBlock());
    list_.Clear();
  }
  // An unnamed selected macro is named before any row is recorded.
  if (library_.ListNames()[static_cast<size_t>(library_.Selected())].empty()) library_.NameUnnamedMacro(false);
  position_ = position;
  lastCode_ = 0;
  lastFlags_ = 0;
  // Cleared so that the first key of the recording gets a gap of 0 and no delay row.
  firstEvent_ = false;
  recording_ = true;
  if (OnRecordingChanged) OnRecordingChanged(true);
  return true;
}

void MacroRecorder::StopRecording() {
  if (!recording_) return;
  recording_ = false;
  position_ = -1;
  lastCode_ = 0;
  lastFlags_ = 0;
  firstEvent_ = false;
  // Only a non-empty list raises OnChanged, so stopping with no rows leaves the stored block as it
  // was.
  if (list_.Size() > 0 && list_.OnChanged) list_.OnChanged();
  if (OnRecordingChanged) OnRecordingChanged(false);
}

void MacroRecorder::Insert(const EventRow& row) { list_.InsertRecordedRow(position_, row); }

bool MacroRecorder::OnKeyEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t timeMs, uint32_t flags) {
  // Scan codes of 256 and above are ignored and passed on.
  if (scanCode >= 256) return false;
  // Taken before recording can stop at the end of this call, so the event that fills the list is
  // still swallowed.
  const bool wasRecording = recording_;
  TranslatedKey key = TranslateKeyEvent(layout_, virtualKey, static_cast<uint16_t>(scanCode),
                                        {(flags & kKeyFlagExtended) != 0, (flags & kKeyFlagInjected) != 0});
  bool press = (flags & kKeyFlagUp) == 0;
  const bool languageKey = std::find(std::begin(kLanguageKeys), std::end(kLanguageKeys), key.code) != std::end(kLanguageKeys);
  if (languageKey) {
    // These keys report only a press: never filtered as a repeat, released by us.
    press = true;
    lastCode_ = 0;
  }
  const bool swallow = EditorActive && (CaptureFieldFocused || wasRecording);
  const uint32_t remembered = flags & kRememberedFlags;
  // A held key repeats its press with the same code and flags and is dropped; a release differs in
  // the up flag and passes.
  if (key.code == 0 || (key.code == lastCode_ && remembered == lastFlags_)) return swallow;
  lastCode_ = key.code;
  lastFlags_ = remembered;
  if (!firstEvent_) {
    firstEvent_ = true;
    lastTime_ = timeMs;
  }
  // Unsigned subtraction, then clamped: stamps 120 and 420 give 300 ms, and any gap above 5000 ms
  // becomes 5000.
  uint32_t gap = std::min<uint32_t>(timeMs - lastTime_, kMaxRecordedGapMs);
  lastTime_ = timeMs;

  // Low 12 bits of the code, 0x4000 for a release, 0x1000 for consumer keys: code 0x1E released
  // gives 0x401E.
  uint16_t word = static_cast<uint16_t>(key.code & 0x0FFF);
  if (!press) word |= 0x4000;
  if (key.code & kConsumerKeyBit) word |= 0x1000;

  // Only presses change the captured key; releases in the capture field are not recorded either.
  if (CaptureFieldShown && CaptureFieldFocused) {
    if (press) {
      CaptureName = key.name;
      CaptureWord = word;
    }
    return swallow;
  }
  if (!recording_) return swallow;

  const MacroRecord& options = library_.Working();
  const bool delays = options[kRecordOptionsOffset] & kOptionRecordDelays;
  // A fixed delay replaces only non-zero gaps; a fixed value of 0 or less gives 1 ms, larger ones
  // are clamped to kMaxDelayMs.
  if (delays && (options[kRecordOptionsOffset] & kOptionFixedDelay) && gap != 0) {
    int32_t fixed = GetI32(options.data() + kRecordFixedDelayOffset);
    gap = fixed > 0 ? static_cast<uint32_t>(std::min<int32_t>(fixed, kMaxDelayMs)) : 1;
  }
  if (delays && gap != 0) Insert(DelayRow(static_cast<uint16_t>(gap)));
  Insert({key.name, word, press ? RowKind::kKeyPress : RowKind::kKeyRelease});
  if (languageKey) {
    if (delays) Insert(DelayRow(kLanguageKeyDelayMs));
    Insert({key.name, static_cast<uint16_t>((word & 0x3FFF) | 0x4000), RowKind::kKeyRelease});
  }
  // The recording ends by itself once the list reaches kMaxEventRows.
  if (list_.Size() >= kMaxEventRows) StopRecording();
  return swallow;
}

bool MacroRecorder::StartInsertRecording(int position, std::span<const uint8_t, kAssignmentHostPartSize> pageState) {
  if (library_.Selected() < 0) return false;
  // The whole working record is saved before the page's options overwrite offsets 32 onward, and
  // put back if recording refuses to start.
  saved_ = library_.Working();
  savedList_ = list_.Save();
  MacroRecord& w = library_.Working();
  std::memcpy(w.data() + kRecordRepeatCountOffset, pageState.data() + kRecordRepeatCountOffset,
              kAssignmentHostPartSize - kRecordRepeatCountOffset);
  if (!StartRecording(position)) {
    library_.Working() = *saved_;
    saved_.reset();
    return false;
  }
  return true;
}

void MacroRecorder::CancelInsert() {
  if (!saved_) return;
  // OnChanged is held aside so stopping does not store the recorded rows; it is put back
  // afterwards.
  auto onChanged = std::move(list_.OnChanged);
  list_.OnChanged = nullptr;  // the rows recorded so far are thrown away, not stored
  StopRecording();
  list_.OnChanged = std::move(onChanged);
  // The name is kept because StartRecording may have named the macro.
  const std::u16string name = RecordName(library_.Working());
  library_.Working() = *saved_;
  SetRecordName(library_.Working(), name);
  saved_.reset();
  list_.Restore(savedList_);
  // Stores the restored record into the selected library entry.
  library_.StoreMacro(library_.Selected());
}

void MacroRecorder::ConfirmInsert() {
  if (!saved_) return;
  auto onChanged = std::move(list_.OnChanged);
  // OnChanged is held back until the macro's own options are back, then raised once below so the
  // block is stored with them.
  list_.OnChanged = nullptr;
  StopRecording();
  list_.OnChanged = std::move(onChanged);
  // The insert page's delay options governed the recording only; the macro keeps its own.
  std::memcpy(library_.Working().data() + kRecordRepeatCountOffset, saved_->data() + kRecordRepeatCountOffset,
              kAssignmentHostPartSize - kRecordRepeatCountOffset);
  saved_.reset();
  if (list_.OnChanged) list_.OnChanged();
}

bool MacroRecorder::InsertOkEnabled() const {
  // After recording, Ok is enabled only when the row count differs from the snapshot's.
  return recording_ || (saved_ && list_.Size() != savedList_.rows.size());
}

}  // namespace merovane
