/*
 * Builds, reads and rewrites macro records: the name field, the editor state bytes from offset 32
 * up to kAssignmentHostPartSize, and the assignment block copied in and out at kEntryBlockOffset.
 * Each composer copies the block out, changes its repeat byte, count and event words, and copies
 * it back, so bytes it does not set (such as the function code) keep their values. ComposeMacro
 * ends with ApplyRepeatRule, which turns the record's repeat mode bytes into the block's kind bit
 * and repeat byte; the fire and shortcut composers write the repeat byte directly instead.
 */
#include "macros/macro_record.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/wide_text.h"

namespace merovane {

namespace {

// Written into event word 0 of an empty block while the count stays 0, so BlockWords never returns
// it.
constexpr uint16_t kPlaceholderDelayWord = 0xC00A;

// Text that is not a decimal number gives 0; larger numbers are clamped, e.g. "300" gives 255 and
// "12" gives 12.
uint8_t EditByte(std::u16string_view text) {
  uint32_t v = 0;
  if (!ParseDecimal(text, &v)) return 0;
  return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
}

}  // namespace

AssignmentBlock EmptyMacroBlock() {
  AssignmentBlock b{};
  b[kBlockKindOffset] = kKindMacro;
  b[kBlockCodeOffset] = 0x07;
  b[kBlockRepeatOffset] = 1;
  b[kBlockCountOffset] = 0;
  PutU16(b.data() + kBlockEventsOffset, kPlaceholderDelayWord);
  return b;
}

void SetDefaultEditorState(std::span<uint8_t, kMacroRecordSize> r) {
  // Clears everything from the repeat count up to the end of the host part, so the always, break,
  // shortcut none and shortcut flag bytes all start at 0; with only the times byte set the mode
  // reads as kTimes.
  std::memset(r.data() + kRecordRepeatCountOffset, 0, kAssignmentHostPartSize - kRecordRepeatCountOffset);
  r[kRecordRepeatCountOffset] = 1;
  r[kRecordOptionsOffset] = kOptionRecordDelays | kOptionInsertAfter;
  PutI32(r.data() + kRecordFixedDelayOffset, kDefaultFixedDelayMs);
  r[kRecordRepeatTimesOffset] = 1;
}

MacroRecord NewMacroRecord() {
  MacroRecord r{};
  SetDefaultEditorState(r);
  SetRecordBlock(r, EmptyMacroBlock());
  return r;
}

std::u16string CutMacroName(std::u16string_view name) {
  // The NUL is looked for before the length cut: u"ab\0cd" gives u"ab", and a 20-unit name keeps
  // its first 15 units.
  auto zero = name.find(u'\0');
  if (zero != std::u16string_view::npos) name = name.substr(0, zero);
  return std::u16string(name.substr(0, kRecordNameUnits));
}

std::u16string RecordName(std::span<const uint8_t, kMacroRecordSize> r) {
  // Unit 15 is the terminator's place; whatever a file holds there is not part of the name.
  return ReadWideField(r.data() + kEntryNameOffset, kRecordNameUnits);
}

void SetRecordName(std::span<uint8_t, kMacroRecordSize> r, std::u16string_view name) {
  WriteWideField(r.data() + kEntryNameOffset, kEntryNameCapacity, CutMacroName(name));
}

RepeatMode RecordRepeatMode(std::span<const uint8_t, kMacroRecordSize> r) {
  // The always byte wins when both it and the break byte are 1; a record with neither reads as
  // kTimes, whatever its times byte holds.
  if (r[kRecordRepeatAlwaysOffset] == 1) return RepeatMode::kUntilPressedAgain;
  if (r[kRecordRepeatBreakOffset] == 1) return RepeatMode::kWhileHeld;
  return RepeatMode::kTimes;
}

void SetRecordRepeatMode(std::span<uint8_t, kMacroRecordSize> r, RepeatMode mode) {
  // Exactly one of the three bytes ends up 1, so RecordRepeatMode reads back the mode that was
  // set.
  r[kRecordRepeatTimesOffset] = mode == RepeatMode::kTimes;
  r[kRecordRepeatAlwaysOffset] = mode == RepeatMode::kUntilPressedAgain;
  r[kRecordRepeatBreakOffset] = mode == RepeatMode::kWhileHeld;
}

AssignmentBlock RecordBlock(std::span<const uint8_t, kMacroRecordSize> r) {
  AssignmentBlock b;
  std::memcpy(b.data(), r.data() + kEntryBlockOffset, b.size());
  return b;
}

void SetRecordBlock(std::span<uint8_t, kMacroRecordSize> r, const AssignmentBlock& b) {
  std::memcpy(r.data() + kEntryBlockOffset, b.data(), b.size());
}

void ApplyRepeatRule(std::span<uint8_t, kMacroRecordSize> r) {
  uint8_t* b = r.data() + kEntryBlockOffset;
  // kTimes copies the count from offset 32 into the block (count 3 gives repeat byte 3);
  // kUntilPressedAgain only sets the kind bit and leaves the repeat byte as it was; kWhileHeld
  // writes repeat 0.
  switch (RecordRepeatMode(r)) {
    case RepeatMode::kTimes:
      b[kBlockKindOffset] &= static_cast<uint8_t>(~kRepeatUntilPressedBit);
      b[kBlockRepeatOffset] = r[kRecordRepeatCountOffset];
      break;
    case RepeatMode::kUntilPressedAgain:
      b[kBlockKindOffset] |= kRepeatUntilPressedBit;
      break;
    case RepeatMode::kWhileHeld:
      b[kBlockKindOffset] &= static_cast<uint8_t>(~kRepeatUntilPressedBit);
      b[kBlockRepeatOffset] = 0;
      break;
  }
}

namespace {

void PutWords(MacroRecord& r, std::initializer_list<uint16_t> words, uint8_t repeat) {
  AssignmentBlock b = RecordBlock(r);
  // Only the first words.size() event words are written; words left beyond the new count stay in
  // the block but are not counted.
  b[kBlockRepeatOffset] = repeat;
  b[kBlockCountOffset] = static_cast<uint8_t>(words.size());
  size_t i = 0;
  for (uint16_t w : words) SetBlockEventWord(b, i++, w);
  SetRecordBlock(r, b);
}

}  // namespace

void ComposeMouseFire(MacroRecord& r, int buttonChoice, std::u16string_view speedText,
                      std::u16string_view shotsText) {
  static constexpr uint8_t kMasks[3] = {kMouseLeft, kMouseRight, kMouseMiddle};
  // A choice outside 0..2 falls back to the left button mask.
  uint8_t mask = buttonChoice >= 0 && buttonChoice < 3 ? kMasks[buttonChoice] : kMouseLeft;
  uint8_t speed = EditByte(speedText);
  // The speed goes into the low byte: speed "10" gives 0xC00A, "300" is clamped to 255 and gives
  // 0xC0FF.
  uint16_t delay = static_cast<uint16_t>(0xC000 | speed);
  PutWords(r, {static_cast<uint16_t>(0x2000 | mask), delay, static_cast<uint16_t>(0x6000 | mask), delay},
           EditByte(shotsText));
}

bool ComposeKeyFire(MacroRecord& r, uint16_t keyWord, std::u16string_view speedText,
                    std::u16string_view countText) {
  if (keyWord == 0) return false;
  uint16_t delay = static_cast<uint16_t>(0xC000 | EditByte(speedText));
  // Keeps the low 14 bits of the key word and sets 0x4000, e.g. key word 0x001E gives release
  // 0x401E.
  uint16_t release = static_cast<uint16_t>((keyWord & 0x3FFF) | 0x4000);
  PutWords(r, {keyWord, delay, release, delay}, EditByte(countText));
  return true;
}

bool ComposeShortcut(MacroRecord& r, const ShortcutChoice& c) {
  uint16_t slots[4] = {};
  bool any = false;
  // With none set, all four slots stay 0 and the four flag bytes keep their old values.
  if (!c.none) {
    const bool checked[4] = {c.ctrl, c.shift, c.alt, c.win};
    for (int j = 0; j < 4; ++j) {
      slots[j] = checked[j] ? kShortcutSlotWords[j] : 0;
      r[kRecordShortcutFlagsOffset + j] = checked[j];
      any = any || checked[j];
    }
  }
  if (c.keyWord == 0 && !any) return false;
  r[kRecordShortcutNoneOffset] = c.none;
  // Four modifier slots (0 where unchecked) then the key word, five words in all, with repeat 0.
  PutWords(r, {slots[0], slots[1], slots[2], slots[3], c.keyWord}, 0);
  return true;
}

bool ComposeMacro(MacroRecord& r, std::span<const uint16_t> words, std::u16string_view repeatText) {
  if (words.size() > kMaxEventWords) return false;
  AssignmentBlock b = RecordBlock(r);
  b[kBlockCountOffset] = static_cast<uint8_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) SetBlockEventWord(b, i, words[i]);
  // The bit is cleared first so that only kUntilPressedAgain, through ApplyRepeatRule, sets it
  // again.
  b[kBlockKindOffset] &= static_cast<uint8_t>(~kRepeatUntilPressedBit);
  SetRecordBlock(r, b);
  uint32_t repeat = 1;
  // Empty or non-numeric text gives 1; "0" stays 0 and "999" becomes 255.
  if (!ParseDecimal(repeatText, &repeat)) repeat = 1;
  r[kRecordRepeatCountOffset] = static_cast<uint8_t>(std::min<uint32_t>(repeat, 255));
  ApplyRepeatRule(r);
  return true;
}

std::vector<uint16_t> BlockWords(const AssignmentBlock& b) {
  // Sized by the block's count, so an empty macro block yields an empty vector.
  std::vector<uint16_t> words(BlockEventCount(b));
  for (size_t i = 0; i < words.size(); ++i) words[i] = BlockEventWord(b, i);
  return words;
}

}  // namespace merovane
