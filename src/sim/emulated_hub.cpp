/*
 * Emulates the PX-2203 lighting hub on top of CommandDevice: one lighting block held in memory,
 * commands that read it and write it inside a begin/end bracket, a preview sent as a feature
 * report that overrides it, and a feature report that renders the LEDs. EffectiveBlock chooses
 * between preview and memory, and both the status answer and LedColours read through it. Test
 * hooks (statusOnByte, the one-shot announce overrides, the checksum fault) change single answers
 * without touching the block.
 */
#include "sim/emulated_hub.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "sim/device_layouts.h"
#include "sim/emulated_models.h"

namespace merovane {
namespace {

using namespace emulated::px2203;
namespace cmd = emulated::command;

// The factory block: lighting on, effect 0 at speed and brightness 3, direction 0, blue (red,
// green, blue); the checksum is sealed at reset.
constexpr uint8_t kFactoryBlock[kBlockSize - 2] = {1, 0, 3, 3, 0, 0, 0, 255};

}  // namespace

EmulatedHub::EmulatedHub(uint32_t busNumber)
    : CommandDevice(EmulatedIdentityOf(EmulatedModel::Px2203, busNumber), kReportId) {
  // Resetting here means a new hub starts with a sealed factory block and no preview.
  FactoryReset();
}

void EmulatedHub::FactoryReset() {
  // The table fills only the first kBlockSize - 2 bytes; SealArea then runs over the whole block.
  std::copy(std::begin(kFactoryBlock), std::end(kFactoryBlock), block_.begin());
  emulated::SealArea(kChecksumStart, block_);
  previewActive_ = false;
}

void EmulatedHub::SetBlock(std::span<const uint8_t> block, bool seal) {
  // A shorter span replaces only a prefix of the block and a longer one is cut at kBlockSize; seal
  // = false lets a test plant a block whose checksum does not match.
  std::copy_n(block.begin(), std::min(block.size(), kBlockSize), block_.begin());
  if (seal) emulated::SealArea(kChecksumStart, block_);
}

std::array<uint8_t, 8> EmulatedHub::EffectiveBlock() const {
  std::array<uint8_t, 8> b{};
  std::copy_n(previewActive_ ? preview_.begin() : block_.begin(), 8, b.begin());
  return b;
}

std::array<uint8_t, 3 * EmulatedHub::kLedCount> EmulatedHub::LedColours() const {
  std::array<uint8_t, 3 * kLedCount> out{};
  auto b = EffectiveBlock();
  if (!b[kOn]) return out;
  unsigned level = 64u * (std::min<uint8_t>(b[kBrightness], 3) + 1u) - 1u;  // 63..255
  uint8_t effect = b[kEffect] & 0x7F;
  // The hue wheel moves one step per 100 ticks.
  unsigned step = Tick() / 100u;
  for (size_t i = 0; i < kLedCount; ++i) {
    uint8_t rgb[3] = {b[kColour], b[kColour + 1], b[kColour + 2]};
    if (effect == 0 || effect == 3 || effect == 4) {
      // Colourful effects: a hue per LED that moves along the row.
      unsigned h = static_cast<unsigned>((i * 85 + step * 16) % 768);
      // Example: LED 3 at tick 0 gives h = 255, so red 0, green 255, blue 0; neighbouring LEDs sit
      // 85 apart on the 768-step wheel.
      uint8_t p = static_cast<uint8_t>(h % 256);
      if (h < 256) rgb[0] = static_cast<uint8_t>(255 - p), rgb[1] = p, rgb[2] = 0;
      else if (h < 512) rgb[0] = 0, rgb[1] = static_cast<uint8_t>(255 - p), rgb[2] = p;
      else rgb[0] = p, rgb[1] = 0, rgb[2] = static_cast<uint8_t>(255 - p);
    } else if (effect == 6 && i % 2 == 1) {
      // Two-tone: every other LED shows the complement.
      for (uint8_t& c : rgb) c = static_cast<uint8_t>(255 - c);
    }
    // Scales each channel by the brightness level, e.g. 255 at brightness 0 gives 255 * 63 / 255 =
    // 63.
    for (size_t k = 0; k < 3; ++k) out[3 * i + k] = static_cast<uint8_t>(rgb[k] * level / 255);
  }
  return out;
}

bool EmulatedHub::HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                                std::vector<uint8_t>& answer) {
  switch (command) {
    case cmd::kGetStatus: {
      auto b = EffectiveBlock();
      answer[2] = statusOnByte.value_or(b[kOn]);
      answer[3] = b[kEffect];
      break;
    }
    case cmd::kBeginWrite:
      // The snapshot is taken only by the first begin, so a repeated begin keeps the block as the
      // bracket found it.
      if (!writing_) beforeWrite_ = block_;
      writing_ = true;
      break;
    case cmd::kReadMemory: {
      uint8_t n = std::min<uint8_t>(length, cmd::kPieceMax);
      for (uint8_t i = 0; i < n; ++i) {
        uint32_t a = static_cast<uint32_t>(param) + i;
        // Reads are cut to kPieceMax bytes and addresses outside the block read as 0.
        answer[5 + i] = (a >= kBlockAddress && a < kBlockAddress + kBlockSize) ? block_[a - kBlockAddress] : 0;
      }
      // The checksum byte is flipped only when this read covers it; the flag is then cleared so
      // the fault strikes once.
      if (Faults().corruptChecksum && param <= kBlockAddress + kBlockSumAt && param + n >= kBlockAddress + kBlockSumAt + 1) {
        answer[5 + (kBlockAddress + kBlockSumAt - param)] ^= 0xFF;
        Faults().corruptChecksum = false;
      }
      PutU16(&answer[2], announceAddressOnce.value_or(param));
      answer[4] = announceCountOnce.value_or(n);
      // Both overrides are cleared after every read, whether they were set or not.
      announceAddressOnce.reset();
      announceCountOnce.reset();
      break;
    }
    case cmd::kWriteSettings:
      // Writes outside a bracket or not wholly inside the block are dropped, yet the command still
      // returns true and is answered.
      if (writing_ && length <= cmd::kPieceMax && param >= kBlockAddress && param + length <= kBlockAddress + kBlockSize)
        std::memcpy(block_.data() + (param - kBlockAddress), data, length);
      break;
    case cmd::kEndWrite:
      if (writing_) {
        ++writeBrackets_;
        // The block is checked against the copy taken at the bracket's first begin.
        KeepIfSealed(kChecksumStart, block_, beforeWrite_);
      }
      writing_ = false;
      break;
    default:
      break;
  }
  return true;
}

bool EmulatedHub::HandleSetFeature(const uint8_t* buf, size_t size) {
  if (buf[0] == kPreviewReportId) {
    if (size != kBlockSize + 1) return false;
    // Every well-sized preview is recorded, even one that turns the preview off.
    std::copy_n(buf + 1, kBlockSize, lastPreview_.begin());
    // The last two block bytes, shifted by one for the report id, must both be kPreviewMarker; any
    // other value ends the preview.
    if (buf[kBlockSize - 1] == emulated::kPreviewMarker && buf[kBlockSize] == emulated::kPreviewMarker) {
      std::copy_n(buf + 1, kBlockSize, preview_.begin());
      previewActive_ = true;
    } else {
      previewActive_ = false;
    }
    return true;
  }
  return CommandDevice::HandleSetFeature(buf, size);
}

bool EmulatedHub::HandleGetFeature(uint8_t* buf, size_t size) {
  if (buf[0] == kLedReportId) {
    // One id byte plus red, green and blue for nine LEDs: 28 bytes.
    if (size != 3 * kLedCount + 1) return false;
    auto c = LedColours();
    std::copy(c.begin(), c.end(), buf + 1);
    return true;
  }
  return CommandDevice::HandleGetFeature(buf, size);
}

}  // namespace merovane
