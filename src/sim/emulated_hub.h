// The emulated PX-2203: its ten-byte lighting block at 0x7E00, the memory commands, the status
// answer (lighting on and effect), the preview through feature report 0x20, the nine LEDs through
// feature report 0x13, the clock report and the bootloader report ids in its descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/command_device.h"
#include "sim/device_layouts.h"

namespace merovane {

class EmulatedHub : public CommandDevice {
 public:
  static constexpr uint16_t kBlockAddress = emulated::px2203::kBlockAddress;
  static constexpr size_t kBlockSize = emulated::px2203::kBlockSize;
  static constexpr uint8_t kPreviewReportId = emulated::px2203::kPreviewReportId;
  static constexpr uint8_t kLedReportId = emulated::px2203::kLedReportId;
  static constexpr size_t kLedCount = 9;

  explicit EmulatedHub(uint32_t busNumber);

  std::span<const uint8_t> Block() const { return block_; }
  // Replaces the lighting block (checksum sealed unless told not to).
  void SetBlock(std::span<const uint8_t> block, bool seal = true);
  void FactoryReset();

  bool Writing() const { return writing_; }
  int WriteBrackets() const { return writeBrackets_; }
  bool PreviewActive() const { return previewActive_; }
  const std::array<uint8_t, kBlockSize>& LastPreview() const { return lastPreview_; }
  // Bytes 0..7 that drive the LEDs now: the preview while one is active, else memory.
  std::array<uint8_t, 8> EffectiveBlock() const;
  // The nine LEDs at this moment, red, green, blue each.
  std::array<uint8_t, 3 * kLedCount> LedColours() const;

  // The status answer reports this instead of the block's "on" byte (a hub that says 7).
  std::optional<uint8_t> statusOnByte;
  // Answer-3 fault: announce this address once.
  std::optional<uint16_t> announceAddressOnce;
  std::optional<uint8_t> announceCountOnce;

 protected:
  bool HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                     std::vector<uint8_t>& answer) override;
  bool HandleSetFeature(const uint8_t* buf, size_t size) override;
  bool HandleGetFeature(uint8_t* buf, size_t size) override;

 private:
  std::array<uint8_t, kBlockSize> block_{};
  std::array<uint8_t, kBlockSize> beforeWrite_{};  // the block as the write bracket found it
  bool writing_ = false;
  int writeBrackets_ = 0;
  bool previewActive_ = false;
  std::array<uint8_t, kBlockSize> preview_{};
  std::array<uint8_t, kBlockSize> lastPreview_{};
};

}  // namespace merovane
