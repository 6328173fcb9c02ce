// Light Sync: one lighting setting (effect, colour mode, brightness, speed, colour, palette and the
// kinds of device that take part) shown by several devices together. The record lives in memory
// and in "lightSyncData.bin"; the devices run the effect themselves and are kept in step by their
// millisecond tick count, sent when Light Sync is applied and every 10 seconds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/runtime.h"
#include "core/storage_status.h"
#include "device/catalogue_hooks.h"
#include "device/class_device.h"
#include "device/light_sync_values.h"

namespace merovane {

class ColourChooser;

// The file in the configuration folder that keeps the record.
inline constexpr const char* kLightSyncFile = "lightSyncData.bin";
inline constexpr size_t kLightSyncRecordSize = 48;
inline constexpr size_t kLightSyncFileSize = 50;
inline constexpr uint16_t kLightSyncChecksumStart = 0x5678;
inline constexpr int kLightSyncPaletteSize = 9;
inline constexpr int kLightSyncKindCount = 9;
inline constexpr uint32_t kTickIntervalMs = 10000;
inline constexpr uint32_t kTickRetryMs = 1000;

enum class LightSyncEffect : uint8_t { kAllLight = 0, kBreathe = 1, kColorfulCycle = 2, kLightTrails = 3 };
// The language entries of the effect menu, in menu order.
inline constexpr int kLightSyncEffectTexts[4] = {127, 128, 129, 125};
// The skin elements of the device icons, by kind bit.
extern const char* const kLightSyncKindIcons[kLightSyncKindCount];

// The 48-byte record, little-endian, as the file and the devices' ApplyLightSync see it.
struct LightSyncData {
  std::array<uint8_t, kLightSyncRecordSize> bytes{};

  static LightSyncData Defaults();

  uint8_t Effect() const { return bytes[0]; }
  uint8_t ColourMode() const { return bytes[1]; }  // 1 RGB (the device cycles), 0 single colour
  uint8_t Brightness() const { return bytes[2]; }
  uint8_t Speed() const { return bytes[3]; }
  uint32_t DeviceMask() const;
  uint32_t CurrentColour() const;
  uint32_t Palette(int i) const;

  void SetEffect(uint8_t v) { bytes[0] = v; }
  void SetColourMode(uint8_t v) { bytes[1] = v; }
  void SetBrightness(uint8_t v) { bytes[2] = v; }
  void SetSpeed(uint8_t v) { bytes[3] = v; }
  void SetDeviceMask(uint32_t v);
  void SetCurrentColour(uint32_t v);
  void SetPalette(int i, uint32_t v);

  friend bool operator==(const LightSyncData&, const LightSyncData&) = default;
};

// What a model takes over from the record for its own lighting.
LightSyncValues ValuesOf(const LightSyncData& record);

// The record of a valid 50-byte file, or nothing.
std::optional<LightSyncData> ParseLightSyncFile(std::span<const uint8_t> bytes);
std::array<uint8_t, kLightSyncFileSize> LightSyncFileImage(const LightSyncData& record);

class LightSync {
 public:
  LightSync(Runtime& runtime, ModelList& devices, std::filesystem::path configDir);
  ~LightSync();
  LightSync(const LightSync&) = delete;
  LightSync& operator=(const LightSync&) = delete;

  // Reads the file; a missing or invalid one gives the defaults, written at once.
  void LoadLightSync();
  // Writes the file image (after recomputing its checksum); false when the file cannot be written.
  bool SaveLightSync();
  // Makes the record the file image and writes it.
  bool StoreRecord(const LightSyncData& record);

  // For every connected device that takes part in Light Sync (and has kind bit `kind` when kind is
  // 0..8): the record when its kind is in the record's mask, else its own lighting. Returns the
  // number of devices in the catalogue; `confirmed` (when given) counts the devices given the record
  // that took it.
  int ApplyLightSyncToDevices(const LightSyncData* record, bool commit, bool defer, int kind = -1,
                              int* confirmed = nullptr);
  int32_t ConnectedLightSyncKinds() const;
  // The tick count to one device (index) or all (-1); the tick timer starts over with 10 s.
  void SendTickCounts(int device = -1);

  // The repeating broadcast; started once start-up is over. While busy() holds it tries again
  // every second.
  void StartTickTimer();
  void StopTickTimer();
  std::function<bool()> Busy;

  const LightSyncData& Record() const { return record_; }
  const std::array<uint8_t, kLightSyncFileSize>& FileImage() const { return fileImage_; }
  std::filesystem::path FilePath() const;

  // Set while the Light Sync dialog is open; devices that come or go are then shown the preview.
  bool DialogOpen = false;
  std::function<void(int32_t kinds)> OnDeviceKindsChanged;
  // Where SaveLightSync reports whether the file was stored; none in tools that do not care.
  StorageStatus* Storage = nullptr;
  void DeviceKindsChanged(int32_t kinds);

  ModelList& Devices() { return catalogue_; }
  Runtime& runtime() { return runtime_; }

 private:
  void ArmTimer(uint32_t ms);
  void OnTimer();

  Runtime& runtime_;
  ModelList& catalogue_;
  std::filesystem::path configDir_;
  LightSyncData record_ = LightSyncData::Defaults();
  std::array<uint8_t, kLightSyncFileSize> fileImage_ = LightSyncFileImage(LightSyncData::Defaults());
  Runtime::TimerId timer_ = 0;
  bool timerWanted_ = false;
};

// The catalogue's seams for Light Sync: tick counts after device changes, and the kinds of the
// devices present while the dialog is open.
class LightSyncHooks : public CatalogueHooks {
 public:
  explicit LightSyncHooks(LightSync& sync) : sync_(sync) {}
  void SendTickCounts() override { sync_.SendTickCounts(-1); }
  void SetLightSyncDeviceKinds(int32_t mask) override { sync_.DeviceKindsChanged(mask); }

 private:
  LightSync& sync_;
};

// The Light Sync dialog as a model: it edits a copy of the record, previews every change on the
// devices and hands the record back on confirmation.
class LightSyncDialog {
 public:
  explicit LightSyncDialog(LightSync& sync);
  ~LightSyncDialog();

  // The dialog's colour chooser: at opening it takes the record's current colour and nine palette
  // colours, every colour it hands over is previewed, and on Ok its colours go back into the record.
  void BindChooser(ColourChooser* chooser) { chooser_ = chooser; }

  // Copies the record from the file image, previews it on all devices and sends the tick counts.
  void Open();
  // Ok: the record becomes the file image, is written and applied for good. Otherwise every device
  // gets its own lighting back. The tick counts are sent either way.
  void Close(bool confirmed);
  bool IsOpen() const { return open_; }

  const LightSyncData& Record() const { return record_; }

  void ChooseEffect(int index);
  void SetSpeed(int value);       // "Light Speed TrackBar", 0..3
  void SetBrightness(int value);  // "Light Bright TrackBar", 0..3
  void SetColourMode(bool rgb);   // "Led RGB Mode" / "Led Single Mode"
  // A colour the chooser handed over becomes the current colour and is previewed.
  void SetColour(uint32_t colour);
  void SetPaletteColour(int slot, uint32_t colour);
  // A click on a shown device icon: its bit toggles, previewed on the devices of that kind only.
  bool ClickDeviceIcon(int kind);
  // A device came or went while the dialog is open.
  void DevicesChanged(int32_t kinds);

  bool SpeedBarEnabled() const;
  bool ColourControlsEnabled() const;
  bool IconShown(int kind) const { return (kinds_ >> kind) & 1; }
  bool IconChecked(int kind) const { return IconShown(kind) && ((record_.DeviceMask() >> kind) & 1); }
  int32_t ShownKinds() const { return kinds_; }
  // What slot i of the palette shows: no colour while the colour controls are disabled.
  std::optional<uint32_t> ShownPaletteColour(int slot) const;

 private:
  void Preview(int kind = -1);

  LightSync& sync_;
  ColourChooser* chooser_ = nullptr;
  LightSyncData record_;
  int32_t kinds_ = 0;
  bool open_ = false;
};

}  // namespace merovane
