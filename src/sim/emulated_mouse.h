// The emulated PX-2201: its own memory (a 49-byte settings block at 0x0000 and eight 512-byte
// button blocks at 0x0100), every command of the mouse with its answer, the volatile preview
// through feature report 0x20, the LED colour through feature report 0x13, the clock report,
// answer 17 when a button with a host function is pressed, and the surface calibration with a
// scripted series of status reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/command_device.h"
#include "sim/device_layouts.h"

namespace merovane {

class EmulatedMouse : public CommandDevice {
 public:
  static constexpr size_t kMemorySize = emulated::px2201::kMemorySize;
  static constexpr uint8_t kPreviewReportId = emulated::px2201::kPreviewReportId;
  static constexpr uint8_t kLedReportId = emulated::px2201::kLedReportId;
  static constexpr size_t kPreviewSize = emulated::px2201::kSettingsSize;

  explicit EmulatedMouse(uint32_t busNumber);

  // ---- memory, as the mouse keeps it ----
  std::span<uint8_t> Memory() { return memory_; }
  std::span<const uint8_t> Settings() const {
    return {memory_.data() + emulated::px2201::kSettingsAddress, emulated::px2201::kSettingsSize};
  }
  std::span<const uint8_t> ButtonBlock(size_t k) const {
    using namespace emulated::px2201;
    return {memory_.data() + kButtonsAddress + kButtonBlockSize * k, kButtonBlockSize};
  }
  // Replaces the settings block or a button block (checksum sealed unless told not to).
  void SetSettings(std::span<const uint8_t> settings, bool seal = true);
  void SetButtonBlock(size_t k, std::span<const uint8_t> block, bool seal = true);
  // Back to the factory memory.
  void FactoryReset();

  // ---- live state ----
  bool Writing() const { return writing_; }
  int WriteBrackets() const { return writeBrackets_; }
  bool PreviewActive() const { return previewActive_; }
  const std::array<uint8_t, kPreviewSize>& LastPreview() const { return lastPreview_; }
  // The settings that drive the LED now: the preview while one is active, else memory.
  std::array<uint8_t, emulated::px2201::kSettingsSize> EffectiveSettings() const;
  // The colour the LED shows at this moment (red, green, blue).
  std::array<uint8_t, 3> LedColour() const;

  // A test presses button k (in the Mouse FN layer when asked): when its function launches a
  // program or types a string, the mouse sends answer 17 with the function number. True if sent.
  bool PressButton(size_t button, bool mouseFnLayer = false);

  // ---- calibration ----
  // Status bytes sent after CmdCalibrationStart, `intervalMs` apart. Default: four progress
  // steps, then success (2).
  void SetCalibrationScript(std::vector<uint8_t> statuses, uint32_t intervalMs = 100);
  bool CalibrationMode() const { return calibrationMode_; }
  int CalibrationDefaults() const { return calibrationDefaults_; }

  // ---- answer-3 faults a test may ask for (consumed by the next read answer) ----
  std::optional<uint8_t> announceCountOnce;     // announce this count, whatever was sent
  std::optional<uint16_t> announceAddressOnce;  // announce this address
  // The mouse takes this command but never answers it (until a test clears it).
  int silentOnCommand = -1;

 protected:
  bool HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                     std::vector<uint8_t>& answer) override;
  bool HandleSetFeature(const uint8_t* buf, size_t size) override;
  bool HandleGetFeature(uint8_t* buf, size_t size) override;

 private:
  void ReadAnswer(uint16_t address, uint8_t length, std::vector<uint8_t>& answer);
  void CheckWrittenAreas();

  std::array<uint8_t, kMemorySize> memory_{};
  std::array<uint8_t, kMemorySize> beforeWrite_{};  // memory as the write bracket found it
  bool writing_ = false;
  int writeBrackets_ = 0;
  bool previewActive_ = false;
  std::array<uint8_t, kPreviewSize> preview_{};
  std::array<uint8_t, kPreviewSize> lastPreview_{};
  bool calibrationMode_ = false;
  int calibrationDefaults_ = 0;
  std::vector<uint8_t> calibrationScript_{1, 1, 1, 1, 2};
  uint32_t calibrationIntervalMs_ = 100;
};

}  // namespace merovane
