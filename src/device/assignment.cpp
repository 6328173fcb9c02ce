/*
 * Reads and writes assignment entry and block fields at the header's fixed offsets, and turns a
 * device function number into the host request it carries.
 */
#include "device/assignment.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/wide_text.h"

namespace merovane {

uint16_t BlockEventWord(const AssignmentBlock& b, size_t index) {
  // Indices past the 125 words read 0 and are not written, whatever the count byte says.
  if (index >= kMaxEventWords) return 0;
  return GetU16(b.data() + kBlockEventsOffset + 2 * index);
}

void SetBlockEventWord(AssignmentBlock& b, size_t index, uint16_t word) {
  if (index >= kMaxEventWords) return;
  PutU16(b.data() + kBlockEventsOffset + 2 * index, word);
}

AssignmentBlock EntryBlock(const AssignmentEntry& e) {
  AssignmentBlock b;
  // Copies bytes 46..299, the part of the entry after the host name area.
  std::copy_n(e.begin() + kEntryBlockOffset, kAssignmentBlockSize, b.begin());
  return b;
}

void SetEntryBlock(AssignmentEntry& e, const AssignmentBlock& b) {
  std::copy(b.begin(), b.end(), e.begin() + kEntryBlockOffset);
}

std::u16string EntryName(const AssignmentEntry& e) {
  return ReadWideField(e.data() + kEntryNameOffset, kEntryNameCapacity);
}

void SetEntryName(AssignmentEntry& e, std::u16string_view name) {
  WriteWideField(e.data() + kEntryNameOffset, kEntryNameCapacity, name);
}

HostRequestOf DecodeHostRequest(uint8_t n) {
  // Open Driver and the profile steps share the numbers of send-string entries 48..51; they are
  // device functions and never a request to the host.
  if (n >= kFunctionOpenDriver && n <= kFunctionProfileDown) return {};
  // The 0xF0..0xF3 test must come first because those numbers lie inside 0xC0..0xFF. 0x85 gives
  // launch program entry 5, 0xC3 gives send string entry 3, and 0x07 gives none.
  if (n >= kFunctionLaunchProgram && n <= kFunctionLaunchProgram + kMaxHostRequestEntry)
    return {HostRequest::kLaunchProgram, static_cast<uint8_t>(n - kFunctionLaunchProgram)};
  if (n >= kFunctionSendString && n <= kFunctionSendString + kMaxHostRequestEntry)
    return {HostRequest::kSendString, static_cast<uint8_t>(n - kFunctionSendString)};
  return {};
}

}  // namespace merovane
