// The assignment entry of one button or key function: a 46-byte host part the device never sees
// and the 254-byte assignment block the device executes (a list of event words or a device-side
// function). Macro records use the same 300-byte layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace merovane {

inline constexpr size_t kAssignmentEntrySize = 300;
inline constexpr size_t kAssignmentHostPartSize = 46;
inline constexpr size_t kAssignmentBlockSize = 254;
inline constexpr size_t kMaxEventWords = 125;

using AssignmentEntry = std::array<uint8_t, kAssignmentEntrySize>;
using AssignmentBlock = std::array<uint8_t, kAssignmentBlockSize>;

// Host part: the entry's name, UTF-16, at most 15 characters and a terminator.
inline constexpr size_t kEntryNameOffset = 0;
inline constexpr size_t kEntryNameCapacity = 16;
inline constexpr size_t kEntryBlockOffset = kAssignmentHostPartSize;

// Block fields.
inline constexpr size_t kBlockKindOffset = 0;
inline constexpr size_t kBlockCodeOffset = 1;
inline constexpr size_t kBlockRepeatOffset = 2;
inline constexpr size_t kBlockCountOffset = 3;
inline constexpr size_t kBlockEventsOffset = 4;
static_assert(kBlockEventsOffset + 2 * kMaxEventWords == kAssignmentBlockSize);
static_assert(kAssignmentHostPartSize + kAssignmentBlockSize == kAssignmentEntrySize);

// Kinds (bits 0..6 of byte 0).
inline constexpr uint8_t kKindMouseAction = 0;
inline constexpr uint8_t kKindMouseFire = 2;
inline constexpr uint8_t kKindShortcut = 3;
inline constexpr uint8_t kKindKeyFire = 4;
inline constexpr uint8_t kKindMultimedia = 5;
inline constexpr uint8_t kKindEditing = 6;
inline constexpr uint8_t kKindWindows = 7;
inline constexpr uint8_t kKindMacro = 8;
inline constexpr uint8_t kKindFunction = 9;
// Bit 7 of byte 0: a macro repeats until its button is pressed again.
inline constexpr uint8_t kRepeatUntilPressedBit = 0x80;

inline uint8_t BlockKind(const AssignmentBlock& b) { return b[kBlockKindOffset] & 0x7F; }
inline bool RepeatsUntilPressedAgain(const AssignmentBlock& b) { return (b[kBlockKindOffset] & kRepeatUntilPressedBit) != 0; }
inline uint8_t BlockFunctionCode(const AssignmentBlock& b) { return b[kBlockCodeOffset]; }
inline uint8_t BlockRepeatCount(const AssignmentBlock& b) { return b[kBlockRepeatOffset]; }
// The count byte as stored (a device may report anything).
inline uint8_t BlockStoredEventCount(const AssignmentBlock& b) { return b[kBlockCountOffset]; }
// The words that count: never more than the block holds.
inline size_t BlockEventCount(const AssignmentBlock& b) {
  return b[kBlockCountOffset] < kMaxEventWords ? b[kBlockCountOffset] : kMaxEventWords;
}
uint16_t BlockEventWord(const AssignmentBlock& b, size_t index);  // 0 beyond the block
void SetBlockEventWord(AssignmentBlock& b, size_t index, uint16_t word);  // ignored beyond the block

AssignmentBlock EntryBlock(const AssignmentEntry& e);
void SetEntryBlock(AssignmentEntry& e, const AssignmentBlock& b);
std::u16string EntryName(const AssignmentEntry& e);
void SetEntryName(AssignmentEntry& e, std::u16string_view name);

// Event words: bits 15..14 the action, then a source and 12 bits of payload, or a delay.
enum class EventAction : uint8_t { kPress = 0, kRelease = 1, kUnused = 2, kDelay = 3 };
enum class EventSource : uint8_t { kKeyboard = 0, kConsumer = 1, kMouse = 2, kDeviceFunction = 3 };

inline constexpr uint16_t kMaxDelayMs = 0x3FFF;

constexpr uint16_t PressWord(EventSource source, uint16_t payload) {
  return static_cast<uint16_t>(static_cast<uint16_t>(source) << 12 | (payload & 0x0FFF));
}
constexpr uint16_t ReleaseWord(EventSource source, uint16_t payload) {
  return static_cast<uint16_t>(0x4000 | PressWord(source, payload));
}
constexpr uint16_t DelayWord(uint16_t ms) { return static_cast<uint16_t>(0xC000 | (ms > kMaxDelayMs ? kMaxDelayMs : ms)); }

constexpr EventAction WordAction(uint16_t w) { return static_cast<EventAction>(w >> 14); }
constexpr EventSource WordSource(uint16_t w) { return static_cast<EventSource>((w >> 12) & 0x3); }
constexpr uint16_t WordPayload(uint16_t w) { return w & 0x0FFF; }
constexpr uint16_t WordDelayMs(uint16_t w) { return w & 0x3FFF; }

// Keyboard payload: modifiers in bits 11..8, a keyboard-page usage in bits 7..0.
inline constexpr uint8_t kModifierCtrl = 0x1;
inline constexpr uint8_t kModifierShift = 0x2;
inline constexpr uint8_t kModifierAlt = 0x4;
inline constexpr uint8_t kModifierWindows = 0x8;
constexpr uint16_t KeyboardPayload(uint8_t modifiers, uint8_t usage) {
  return static_cast<uint16_t>((modifiers & 0xF) << 8 | usage);
}
constexpr uint8_t WordModifiers(uint16_t w) { return (w >> 8) & 0xF; }
constexpr uint8_t WordUsage(uint16_t w) { return w & 0xFF; }

// Mouse payload: signed wheel movement in bits 11..8, buttons in bits 7..0.
inline constexpr uint8_t kMouseLeft = 0x01;
inline constexpr uint8_t kMouseRight = 0x02;
inline constexpr uint8_t kMouseMiddle = 0x04;
inline constexpr uint8_t kMouseBack = 0x08;
inline constexpr uint8_t kMouseForward = 0x10;
inline constexpr uint8_t kMouseTiltRight = 0x40;
inline constexpr uint8_t kMouseTiltLeft = 0x80;
constexpr uint16_t MousePayload(int wheel, uint8_t buttons) {
  return static_cast<uint16_t>((static_cast<unsigned>(wheel) & 0xF) << 8 | buttons);
}
constexpr int WordWheel(uint16_t w) { return ((w >> 8) & 0x8) ? static_cast<int>((w >> 8) & 0xF) - 16 : (w >> 8) & 0xF; }
constexpr uint8_t WordButtons(uint16_t w) { return w & 0xFF; }

// Device function numbers (payload bits 7..0).
inline constexpr uint8_t kFunctionReportRateCycle = 0x01;
inline constexpr uint8_t kFunctionReportRateUp = 0x02;
inline constexpr uint8_t kFunctionReportRateDown = 0x03;
inline constexpr uint8_t kFunctionDpiCycle = 0x04;
inline constexpr uint8_t kFunctionDpiUp = 0x05;
inline constexpr uint8_t kFunctionDpiDown = 0x06;
inline constexpr uint8_t kFunctionMouseFn = 0x07;
inline constexpr uint8_t kFunctionOpenDriver = 0xF0;
inline constexpr uint8_t kFunctionProfileCycle = 0xF1;
inline constexpr uint8_t kFunctionProfileUp = 0xF2;
inline constexpr uint8_t kFunctionProfileDown = 0xF3;
// Host requests: launch the program, or type the string, of entry i (0..63).
inline constexpr uint8_t kFunctionLaunchProgram = 0x80;
inline constexpr uint8_t kFunctionSendString = 0xC0;
inline constexpr uint8_t kMaxHostRequestEntry = 63;

// What a function number the device reports asks the host to do (0xF0..0xF3 ask nothing).
enum class HostRequest { kNone, kLaunchProgram, kSendString };
struct HostRequestOf {
  HostRequest request = HostRequest::kNone;
  uint8_t entry = 0;
};
HostRequestOf DecodeHostRequest(uint8_t functionNumber);

}  // namespace merovane
