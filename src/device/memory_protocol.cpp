/*
 * Turns the answers to read command 3 into bytes of the host's device image, and splits reads and
 * writes into commands of at most 59 bytes. ReadDeviceMemory only sends the requests. Each answer
 * is then decoded by DecodeMemoryAnswer and placed by StoreMemoryAnswer at the offset
 * ImageOffsetOf finds. StoreMemoryAnswer also marks those bytes in an ImageReadTracker, which must
 * have been given Begin first.
 */
#include "device/memory_protocol.h"

#include <algorithm>

#include "core/bytes.h"
#include "device/class_device.h"

namespace merovane {

std::optional<MemoryAnswer> DecodeMemoryAnswer(const uint8_t* data, size_t size) {
  // The address is in bytes 1 and 2, the count in byte 3 and the data from byte 4, so 63 − 4
  // leaves exactly 59 data bytes.
  if (!data || size != kAnswerSize || data[0] != kCmdReadMemory) return std::nullopt;
  MemoryAnswer a;
  a.address = GetU16(data + 1);
  // A device announcing more than an answer can carry is taken at its 59 bytes.
  a.count = static_cast<uint8_t>(std::min<size_t>(data[3], kMemoryPieceMax));
  a.data = data + 4;
  return a;
}

std::optional<size_t> ImageOffsetOf(std::span<const MemoryArea> areas, uint32_t address, size_t count) {
  // The first area that holds the whole run wins, so a run that spans two adjacent areas gets
  // nothing.
  for (const MemoryArea& area : areas) {
    // Example: area {100, 50, 200}, address 120 with count 30 ends at 150 ≤ 150, giving offset
    // 220.
    if (address >= area.address && address + count <= static_cast<size_t>(area.address) + area.size)
      return area.imageOffset + (address - area.address);
  }
  return std::nullopt;
}

void ImageReadTracker::Mark(size_t offset, size_t count) {
  // An offset past the image is ignored and the count is clipped to the image end: size 100,
  // offset 90, count 20 marks 90..99.
  if (offset >= got_.size()) return;
  size_t end = offset + std::min(count, got_.size() - offset);
  std::fill(got_.begin() + static_cast<std::ptrdiff_t>(offset), got_.begin() + static_cast<std::ptrdiff_t>(end), 1);
}

bool ImageReadTracker::Complete(size_t offset, size_t count) const {
  // This test avoids computing offset + count, so it cannot overflow; an empty range within the
  // image counts as complete.
  if (offset > got_.size() || count > got_.size() - offset) return false;
  auto first = got_.begin() + static_cast<std::ptrdiff_t>(offset);
  return std::find(first, first + static_cast<std::ptrdiff_t>(count), 0) == first + static_cast<std::ptrdiff_t>(count);
}

bool StoreMemoryAnswer(std::span<const MemoryArea> areas, std::span<uint8_t> image, const MemoryAnswer& answer,
                       ImageReadTracker* tracker) {
  auto offset = ImageOffsetOf(areas, answer.address, answer.count);
  // The image bound is checked as well, since an area may map beyond the image it is given.
  if (!offset || *offset + answer.count > image.size()) return false;
  std::copy_n(answer.data, answer.count, image.begin() + static_cast<std::ptrdiff_t>(*offset));
  if (tracker) tracker->Mark(*offset, answer.count);
  return true;
}

bool ReadDeviceMemory(TClassDevice& device, uint16_t address, size_t count) {
  while (count > 0) {
    // Example: 130 bytes cost three commands (59, 59, 12), the same as MemoryPieces(130).
    size_t n = std::min(count, kMemoryPieceMax);
    if (!device.SendCommand(kCmdReadMemory, address, nullptr, static_cast<uint32_t>(n))) return false;
    address = static_cast<uint16_t>(address + n);
    count -= n;
  }
  return true;
}

bool WriteDeviceMemory(TClassDevice& device, uint16_t address, size_t count, const uint8_t* bytes,
                       bool settingsArea) {
  const uint8_t cmd = settingsArea ? kCmdWriteSettings : kCmdWriteButtons;
  while (count > 0) {
    size_t n = std::min(count, kMemoryPieceMax);
    if (!device.SendCommand(cmd, address, bytes, static_cast<uint32_t>(n))) return false;
    address = static_cast<uint16_t>(address + n);
    bytes += n;
    count -= n;
  }
  return true;
}

}  // namespace merovane
