// The PX-2203 lighting hub model: its ten-byte lighting block at 0x7E00 read, verified, adopted
// and written, the preview through feature report 0x20, the nine LEDs through feature report
// 0x13, the status answer, Light Sync, and its five profile records and files.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "device/class_device.h"
#include "device/profile_files.h"
#include "device/profile_model.h"
#include "device/light_sync_values.h"
#include "device/memory_protocol.h"
#include "device/model_services.h"
#include "hub/brisel_profile.h"

namespace merovane {

// What the hub's "Backlight" page shows; the ui implements it, headless users pass none.
class HubPageView {
 public:
  virtual ~HubPageView() = default;
  // Every element of the page from the shown record.
  virtual void RefreshPage() = 0;
  // "Led Sim1".."Led Sim9": host-form colours at an intensity of 60..120.
  virtual void PaintLedSims(const std::array<uint32_t, 9>& colours, int intensity) = 0;
};

class TClassDeviceBrisel : public ProfileModel<BriselProfile> {
 public:
  static constexpr uint16_t kVendorId = 0x14A5;
  static constexpr uint16_t kProductId = 0xB0A5;
  static constexpr uint8_t kReportId = 4;
  static constexpr const char* kConfigFile = "Config_Brisel.ini";
  static constexpr const char* kProfileExt = ".Brisel";
  static constexpr uint8_t kPreviewReportId = 0x20;
  static constexpr uint8_t kLedReportId = 0x13;
  static constexpr size_t kLedCount = 9;
  static constexpr uint32_t kLedPollIntervalMs = 70;
  static constexpr uint32_t kPreviewDelayMs = 200;
  static constexpr uint32_t kFailedLedColour = 0x00FF00;  // pure green

  explicit TClassDeviceBrisel(DeviceHost& host);
  ~TClassDeviceBrisel() override;

  // ---- services (each may be null) ----
  void SetWindowServices(DeviceWindowServices* window) { window_ = window; }
  void SetPageView(HubPageView* page) { page_ = page; }

  // ---- slots ----
  void OnAttached() override;
  bool HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) override;
  uint8_t GetBootKeyReportId() override { return 6; }
  uint8_t GetBootDataReportId() override { return 5; }
  uint8_t GetClockReportId() override { return kClockReportId; }
  uint8_t GetOutputReportId() override { return kReportId; }
  bool MatchHidDevice(merovane::HidDevice& device) override { return MatchVendorInterface(device); }
  void OnProfileSelected(int32_t index) override;
  int32_t BeforeShowPage(int32_t index) override;
  void OnPageShown(int32_t index) override;
  void ApplyEdits(bool makeActive) override;
  void ResetProfileToDefaults() override;
  int GetPageTable(const PageTableEntry** table) override;
  bool CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) override;
  std::string GetFirmwareFileCaption() override { return "PX-2203 F/W file"; }
  void DeleteSettingsFiles() override { RemoveSettingsFiles(kConfigFile); }
  std::string GetDeviceImageFile() override { return "Brisel\\Device_Image.bmp"; }
  std::u16string GetDisplayName() override { return u"PX-2203"; }
  int32_t GetKindBit() override { return 256; }
  uint16_t GetMinFirmwareVersion() override { return 0x0001; }
  uint16_t GetMaxFirmwareVersion() override { return 0x0099; }
  std::string GetProfileFileExt() override { return kProfileExt; }
  std::string GetProfileFileCaption() override { return "PX-2203 Profile"; }
  bool SupportsFirmwareUpdate() override { return true; }
  int32_t GetFirmwareUpdateKind() override { return 3; }
  std::string GetFirmwareFileMask() override { return "Dunmere-Brisel-QX7130-?\?\?\?\?\?-*.?\?-?\?\?\?-?\?\?\?"; }
  std::string GetBootloaderName() override { return "Dunmere-Brisel-QX7130"; }
  bool ParseFirmwareFileName(const std::string& fileName, int32_t* version, int32_t* checksum) override {
    return ParseFirmwareFileNameWithPrefix("Dunmere-Brisel-QX7130-", fileName, version, checksum);
  }

  // ---- protocol ----
  bool ReadDeviceImage();
  bool AdoptDeviceImage();
  bool WriteProfileToDevice(bool makeActive, bool force);
  bool SendPreview(bool restore, bool closing);
  void ReadLedColour();
  // The colour panel changed: preview at once and again when the PreviewTimer fires.
  void OnColourPanelChanged(uint32_t colour);
  const BriselBlock& DeviceImage() const { return image_; }
  const std::array<uint32_t, kLedCount>& LastLedColours() const { return lastLeds_; }
  int LastLedIntensity() const { return lastLedIntensity_; }

  // ---- records and files (the rest is every model's: ProfileModel) ----

  // Drives the hub's lighting from Light Sync (values), or gives it back (none). The first call
  // with values keeps the profile's own block until a commit or the give-back.
  bool ApplyLightSyncValues(const LightSyncValues* values, bool commit);
  bool ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) override;

 private:
  void RefreshPagesAfterImport() override;
  void DeriveShownFields(BriselProfile& record) override;
  void LedPollTick() override;
  void RestorePreview(bool closing) override;
  void HandleStatus(const uint8_t* data);

  BriselBlock image_{};
  ImageReadTracker readTracker_;
  DeviceWindowServices* window_ = nullptr;
  HubPageView* page_ = nullptr;
  Runtime::TimerId previewTimer_ = 0;
  std::array<uint32_t, kLedCount> lastLeds_{};
  int lastLedIntensity_ = 0;
  std::optional<BriselBlock> lightSyncSaved_;
};

}  // namespace merovane
