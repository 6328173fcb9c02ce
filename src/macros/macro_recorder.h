// Recording a macro from the keyboard: every key the user presses or releases anywhere on the
// desktop becomes a row of the event list, the gaps between them delay rows. The desktop's keyboard
// hook hands each key event to OnKeyEvent with its time stamp and flags; the same events fill the
// key capture field of the shortcut and key fire editors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "macros/event_list.h"
#include "macros/key_names.h"
#include "macros/macro_library.h"

namespace merovane {

// Flag bits of a key event as the keyboard hook reports them.
inline constexpr uint32_t kKeyFlagExtended = 0x01;
inline constexpr uint32_t kKeyFlagInjected = 0x10;
inline constexpr uint32_t kKeyFlagUp = 0x80;
inline constexpr uint32_t kMaxRecordedGapMs = 5000;
inline constexpr uint16_t kLanguageKeyDelayMs = 10;
// Language texts of the record button and of the hint shown without a selected macro.
inline constexpr int kTextRecordStart = 194;
inline constexpr int kTextRecordStop = 195;
inline constexpr int kTextSelectMacroFirst = 140;

class MacroRecorder {
 public:
  MacroRecorder(MacroLibrary& library, EventList& list, const KeyboardLayout& layout);

  // -1 records the whole macro anew; a row index inserts there. False (the window shows text 140)
  // when no library macro is selected.
  bool StartRecording(int position);
  // Stops; when the list holds rows the block is rebuilt and stored (the list's OnChanged).
  void StopRecording();
  bool Recording() const { return recording_; }
  int InsertionPosition() const { return position_; }
  int RecordButtonText() const { return recording_ ? kTextRecordStop : kTextRecordStart; }

  // One key event from the hook; true when it is swallowed (not passed on to other programs).
  bool OnKeyEvent(uint32_t virtualKey, uint32_t scanCode, uint32_t timeMs, uint32_t flags);

  // Window state the recorder consults.
  bool EditorActive = true;
  bool CaptureFieldShown = false;
  bool CaptureFieldFocused = false;
  // The key capture field: the captured key's name and event word.
  std::u16string CaptureName;
  uint16_t CaptureWord = 0;
  // Whether the desktop's keyboard hook should be installed now.
  bool HookWanted() const { return EditorActive && (recording_ || CaptureFieldShown); }
  // Raised when recording starts or stops (record button text, the editor's other controls).
  std::function<void(bool recording)> OnRecordingChanged;

  // The insert page: recording with the page's own editor state (offsets 32..45, same name).
  bool StartInsertRecording(int position, std::span<const uint8_t, kAssignmentHostPartSize> pageState);
  // Cancel: stops, puts back the working record as it was (keeping its current name) and the list
  // as it was.
  void CancelInsert();
  // Ok: stops and keeps the new rows; the macro keeps its own options.
  void ConfirmInsert();
  bool InsertPending() const { return saved_.has_value(); }
  // The insert page's "Ok": while recording, and afterwards when the row count changed.
  bool InsertOkEnabled() const;

 private:
  void Insert(const EventRow& row);

  MacroLibrary& library_;
  EventList& list_;
  const KeyboardLayout& layout_;
  bool recording_ = false;
  int position_ = -1;
  uint16_t lastCode_ = 0;
  uint32_t lastFlags_ = 0;
  bool firstEvent_ = false;
  uint32_t lastTime_ = 0;
  std::optional<MacroRecord> saved_;
  EventList::Snapshot savedList_;
};

}  // namespace merovane
