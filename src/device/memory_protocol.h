// The memory commands the mouse and the keyboard share on top of the command framing: status,
// begin and end of a write, reads answered by answer 3, writes of settings and button memory, all
// in pieces of at most 59 bytes (what fits after the five framing bytes of a 64-byte report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace merovane {

class TClassDevice;

inline constexpr uint8_t kCmdGetStatus = 1;
inline constexpr uint8_t kCmdBeginWrite = 2;
inline constexpr uint8_t kCmdReadMemory = 3;
inline constexpr uint8_t kCmdWriteButtons = 4;
inline constexpr uint8_t kCmdWriteSettings = 5;
inline constexpr uint8_t kCmdEndWrite = 7;
// The device asks the host to run a button's host function (launch a program, type a string).
inline constexpr uint8_t kEvtButtonFunction = 17;

inline constexpr size_t kMemoryPieceMax = 59;
// Bytes after the report id in every command answer.
inline constexpr size_t kAnswerSize = 63;

// One area of device memory and where the host keeps its copy in the device image.
struct MemoryArea {
  uint32_t address;
  uint32_t size;
  size_t imageOffset;
};

// Answer 3 as it arrived: the count is already cut to the 59 bytes an answer can hold.
struct MemoryAnswer {
  uint16_t address = 0;
  uint8_t count = 0;
  const uint8_t* data = nullptr;
};

// Decodes the 63 bytes after the report id of an answer 3; nothing for other answers or sizes.
std::optional<MemoryAnswer> DecodeMemoryAnswer(const uint8_t* data, size_t size);

// Image offset of [address, address + count) when one area holds it whole; nothing otherwise.
std::optional<size_t> ImageOffsetOf(std::span<const MemoryArea> areas, uint32_t address, size_t count);

// Which bytes of a device image have arrived since a read began. The device echoes every read
// command, but its data can still be lost (an answer announcing another address or a short count
// is dropped); a read counts only when every byte it asked for came back, so stale image bytes are
// never taken for the device's.
class ImageReadTracker {
 public:
  // A read of an image of `size` bytes begins: nothing has arrived.
  void Begin(size_t size) { got_.assign(size, 0); }
  void Mark(size_t offset, size_t count);
  // True when every byte of [offset, offset + count) has arrived since Begin.
  bool Complete(size_t offset, size_t count) const;

 private:
  // A byte per image byte rather than a bit: every answer marks a run of them, which is then one
  // fill instead of a bit at a time.
  std::vector<uint8_t> got_;
};

// Stores an answer 3 into the image by the areas; false (image untouched) when it falls outside
// them. The stored bytes are marked in `tracker` when one is given.
bool StoreMemoryAnswer(std::span<const MemoryArea> areas, std::span<uint8_t> image, const MemoryAnswer& answer,
                       ImageReadTracker* tracker = nullptr);

// Reads `count` bytes from `address` with CmdReadMemory in pieces of at most 59 bytes; the data
// come back through the model's answer-3 handling. Stops at the first failed command.
bool ReadDeviceMemory(TClassDevice& device, uint16_t address, size_t count);

// Writes `count` bytes in pieces of at most 59 with CmdWriteSettings (settings area) or
// CmdWriteButtons. Stops at the first failed command.
bool WriteDeviceMemory(TClassDevice& device, uint16_t address, size_t count, const uint8_t* bytes,
                       bool settingsArea);

// Number of commands a read or write of `count` bytes costs.
constexpr size_t MemoryPieces(size_t count) { return (count + kMemoryPieceMax - 1) / kMemoryPieceMax; }

}  // namespace merovane
