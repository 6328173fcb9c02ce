// The emulated PX-2202: its memory (settings area at 0x0000, four per-key colour maps at 0x0200,
// four macro-key blocks at 0x0A00), every command of the keyboard with its answer, the preview
// bracket (data sent inside it drive the LEDs until the preview is cancelled or memory is
// written), the matrix description of a 104-key layout in 18 × 7 LED positions with its element
// map, live LEDs that follow the current slot's effect and colour map, lock indicators, the fast
// feature reads of two areas, answer 0x72 when a setting is changed on the keyboard, command 0x71
// and fault injection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/command_device.h"
#include "sim/device_layouts.h"

namespace merovane {

class EmulatedKeyboard : public CommandDevice {
 public:
  static constexpr size_t kMemorySize = emulated::px2202::kMemorySize;
  static constexpr uint8_t kRows = 7;
  static constexpr uint8_t kColumns = 18;
  static constexpr uint8_t kTableRows = 8;
  static constexpr uint8_t kTableColumns = 18;
  static constexpr size_t kLedReportSize = kRows * kColumns * 3 + 12;  // 390

  explicit EmulatedKeyboard(uint32_t busNumber);

  // The element map of the built-in layout: matrix code of key element e, or nothing.
  static std::optional<uint8_t> LayoutCode(int element);
  static int LayoutKeyCount();

  // ---- memory ----
  std::span<uint8_t> Memory() { return memory_; }
  std::span<const uint8_t> Settings() const {
    return {memory_.data() + emulated::px2202::kSettingsAddress, emulated::px2202::kSettingsSize};
  }
  std::span<const uint8_t> Maps() const {
    return {memory_.data() + emulated::px2202::kMapsAddress, emulated::px2202::kMapsSize};
  }
  std::span<const uint8_t> Block(size_t k) const {
    using namespace emulated::px2202;
    return {memory_.data() + kBlocksAddress + kBlockSize * k, kBlockSize};
  }
  void SetSettings(std::span<const uint8_t> settings, bool seal = true);
  void SetMaps(std::span<const uint8_t> maps, bool seal = true);
  void SetBlock(size_t k, std::span<const uint8_t> block, bool seal = true);
  void FactoryReset();

  // ---- live state ----
  bool Writing() const { return writing_; }
  int WriteBrackets() const { return writeBrackets_; }
  bool InPreviewBracket() const { return inBracket_; }
  bool PreviewActive() const { return previewActive_; }
  int ResetCount() const { return resets_; }
  // Settings and maps that drive the LEDs now.
  std::span<const uint8_t> EffectiveSettings() const;
  std::span<const uint8_t> EffectiveMaps() const;
  // The live LED report's bytes after its id, for the matrix the description reports.
  std::vector<uint8_t> LiveLeds() const;
  void SetLocks(bool num, bool caps, bool scroll, bool win) { locks_ = {num, caps, scroll, win}; }

  // A setting changed with the keyboard's own keys: memory byte `offset` of the settings area
  // takes `value` (checksum sealed) and the keyboard sends answer 0x72 after `delayMs`.
  void ChangeOnKeyboard(size_t offset, uint8_t value, uint32_t delayMs = 0);
  // Sends an answer 1 with the current settings without being asked.
  void SendStatus(uint32_t delayMs = 0);
  // Called for every command as it arrives, before it is handled (tests hook faults to it).
  std::function<void(uint8_t command)> onCommand;

  // ---- what the matrix description reports (tests may change it) ----
  std::array<uint8_t, 7> matrixDescription{0, 0, kRows, kColumns, kTableRows, kTableColumns, 0};
  // The element map of report 0x11: matrix code + 1 of key element e, 0 = absent. Starts as the
  // built-in layout; a test may damage it before the keyboard is plugged in.
  std::array<uint8_t, 256> elementMap{};
  // The live LED report's size for the matrix the description reports (rows × columns × 3 + 12).
  size_t LedReportSize() const;
  // The ready byte of feature report 0x16 reads 0 this many times after a colour map arrives.
  int mapReadyAfterPolls = 1;

 protected:
  bool HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                     std::vector<uint8_t>& answer) override;
  bool HandleSetFeature(const uint8_t* buf, size_t size) override;
  bool HandleGetFeature(uint8_t* buf, size_t size) override;

 private:
  void CorruptIfAsked(uint8_t* bytes, uint32_t address, size_t n);
  std::span<uint8_t> Area(size_t address, size_t size);
  void SealAll();
  void CheckWrittenAreas();
  void StatusAnswer(std::vector<uint8_t>& answer) const;

  std::array<uint8_t, kMemorySize> memory_{};
  std::array<uint8_t, kMemorySize> beforeWrite_{};  // memory as the write bracket found it
  std::array<uint8_t, emulated::px2202::kSettingsSize> previewSettings_{};
  std::array<uint8_t, emulated::px2202::kMapsSize> previewMaps_{};
  bool writing_ = false;
  int writeBrackets_ = 0;
  bool inBracket_ = false;
  bool previewActive_ = false;
  int resets_ = 0;
  int readyPollsLeft_ = 0;
  std::array<bool, 4> locks_{true, false, false, false};
};

}  // namespace merovane
