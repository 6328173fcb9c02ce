// The 300-byte macro record (a library entry and a device's button entry share it): the name, the
// editor state that tells how the block was built, and the assignment block; the repeat rule and
// the composing of the editor-built blocks (fire button, shortcut, key fire, macro).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/wide_text.h"  // ParseDecimal, the number an edit holds
#include "device/assignment.h"

namespace merovane {

using MacroRecord = AssignmentEntry;
inline constexpr size_t kMacroRecordSize = kAssignmentEntrySize;

// Editor state (never sent to a device).
inline constexpr size_t kRecordNameUnits = 15;
inline constexpr size_t kRecordRepeatCountOffset = 32;
inline constexpr size_t kRecordOptionsOffset = 33;
inline constexpr size_t kRecordFixedDelayOffset = 34;
inline constexpr size_t kRecordRepeatTimesOffset = 38;
inline constexpr size_t kRecordRepeatAlwaysOffset = 39;
inline constexpr size_t kRecordRepeatBreakOffset = 40;
inline constexpr size_t kRecordShortcutNoneOffset = 41;
inline constexpr size_t kRecordShortcutFlagsOffset = 42;  // Ctrl, Shift, Alt, Win: one byte each

inline constexpr uint8_t kOptionRecordDelays = 0x01;
inline constexpr uint8_t kOptionFixedDelay = 0x02;
inline constexpr uint8_t kOptionInsertAfter = 0x04;
inline constexpr int32_t kDefaultFixedDelayMs = 20;

// The modifier slot words of a shortcut block, in slot order.
inline constexpr uint16_t kShortcutSlotWords[4] = {0x0100, 0x0200, 0x0400, 0x0800};

enum class RepeatMode { kTimes, kUntilPressedAgain, kWhileHeld };

// Kind 8, function code 0x07, repeat 1, no events, the uncounted placeholder delay in word 0.
AssignmentBlock EmptyMacroBlock();
// A new macro: no name, the default editor state and the empty macro block.
MacroRecord NewMacroRecord();
// Offsets 32..45 as a new macro has them.
void SetDefaultEditorState(std::span<uint8_t, kMacroRecordSize> record);

// The name cut to 15 code units (and to its first NUL).
std::u16string CutMacroName(std::u16string_view name);
std::u16string RecordName(std::span<const uint8_t, kMacroRecordSize> record);
void SetRecordName(std::span<uint8_t, kMacroRecordSize> record, std::u16string_view name);

RepeatMode RecordRepeatMode(std::span<const uint8_t, kMacroRecordSize> record);
void SetRecordRepeatMode(std::span<uint8_t, kMacroRecordSize> record, RepeatMode mode);

// Bytes 46.. of a record as a block, and back.
AssignmentBlock RecordBlock(std::span<const uint8_t, kMacroRecordSize> record);
void SetRecordBlock(std::span<uint8_t, kMacroRecordSize> record, const AssignmentBlock& block);

// The kind 8 repeat fields after the record's repeat mode.
void ApplyRepeatRule(std::span<uint8_t, kMacroRecordSize> record);

// Mouse fire button: button choice 0 left, 1 right, 2 middle (anything else left); speed and shots
// as the edits hold them, cut to 255.
void ComposeMouseFire(MacroRecord& record, int buttonChoice, std::u16string_view speedText,
                      std::u16string_view shotsText);
// Key fire: false (nothing composed) when no key was captured.
bool ComposeKeyFire(MacroRecord& record, uint16_t keyWord, std::u16string_view speedText,
                    std::u16string_view countText);
struct ShortcutChoice {
  bool none = false;
  bool ctrl = false, shift = false, alt = false, win = false;
  uint16_t keyWord = 0;
};
// Key shortcut: false (nothing composed) when neither a key nor a modifier is chosen.
bool ComposeShortcut(MacroRecord& record, const ShortcutChoice& choice);
// Macro: false when there are more than 125 words. The repeat count edit is read as a decimal
// number (1 when empty or not a number) and kept at offset 32.
bool ComposeMacro(MacroRecord& record, std::span<const uint16_t> words, std::u16string_view repeatText);

// The event words a block counts.
std::vector<uint16_t> BlockWords(const AssignmentBlock& block);

}  // namespace merovane
