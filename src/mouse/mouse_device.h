// The PX-2201 mouse model: its command protocol (read, verify and adopt, write of what changed,
// preview, LED colour, status and button-function answers), its five profile records and files,
// the pointer settings it applies to the desktop, and the exchange side of the surface calibration.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "device/class_device.h"
#include "device/profile_files.h"
#include "device/profile_model.h"
#include "device/desktop_services.h"
#include "device/light_sync_values.h"
#include "device/memory_protocol.h"
#include "device/model_services.h"
#include "mouse/tavik_profile.h"

namespace merovane {

// What the mouse's pages show; the ui implements it, headless users pass none.
class MousePagesView {
 public:
  virtual ~MousePagesView() = default;
  // Every element of the three pages from the shown record.
  virtual void RefreshAllPages() = 0;
  virtual void RefreshReportRateSlider() = 0;
  virtual void RefreshBacklightPage() = 0;
  // The "Led Sim" element of the shown page: a host-form colour at an intensity of 60..120.
  virtual void PaintLedSim(uint32_t colour, int intensity) = 0;
  // The texts of the six DPI boxes; false when the boxes do not exist.
  virtual bool GetDpiEditTexts(std::array<std::u16string, 6>& texts) = 0;
  virtual void SetDpiEditText(int level, const std::u16string& text) = 0;
  // True while the assignment page shows the Mouse FN layer.
  virtual bool MouseFnLayerShown() = 0;
};

class TClassDeviceTavik;

// The calibration dialog as the ui shows it. RunModal returns when the dialog has closed.
class CalibrationDialogView {
 public:
  virtual ~CalibrationDialogView() = default;
  virtual void RunModal(TClassDeviceTavik& mouse) = 0;
  // Ends RunModal.
  virtual void Close() = 0;
  // The step or the progress changed.
  virtual void Refresh() {}
};

// The calibration dialog's state as the mouse model keeps it.
struct CalibrationState {
  bool open = false;
  int step = 1;                 // 1 start, 2 measuring, 3 result
  int success = 0;              // 1 when the mouse reported success
  int progress = 0;             // 0..100
  bool progressVisible = false;
  bool closeRequested = false;
};

class TClassDeviceTavik : public ProfileModel<TavikProfile> {
 public:
  static constexpr uint16_t kVendorId = 0x14A5;
  static constexpr uint16_t kProductId = 0xB0A1;
  static constexpr uint8_t kReportId = 9;
  static constexpr const char* kConfigFile = "Config_Tavik.ini";
  static constexpr const char* kProfileExt = ".Tavik";
  static constexpr uint8_t kPreviewReportId = 0x20;
  static constexpr uint8_t kLedReportId = 0x13;
  static constexpr uint32_t kLedPollIntervalMs = 70;
  static constexpr uint32_t kFailedLedColour = 0x00FF00;  // pure green
  static constexpr uint8_t kCmdCalibrationStart = 9;
  static constexpr uint8_t kCmdCalibrationEnter = 10;
  static constexpr uint8_t kCmdCalibrationLeave = 11;
  static constexpr uint8_t kCmdCalibrationDefault = 12;
  static constexpr uint8_t kEvtCalibrationStatus = 10;

  explicit TClassDeviceTavik(DeviceHost& host);
  ~TClassDeviceTavik() override;

  // ---- services (each may be null) ----
  void SetMacroAdopter(MacroAdopter* adopter) { adopter_ = adopter; }
  void SetDesktopServices(DesktopServices* desktop) { desktop_ = desktop; }
  void SetWindowServices(DeviceWindowServices* window) { window_ = window; }
  void SetPagesView(MousePagesView* pages) { pages_ = pages; }
  // The mouse's place in the catalogue, carried in message 1138.
  void SetCatalogueIndex(int index) { catalogueIndex_ = index; }

  // ---- slots ----
  void OnDetached() override;
  void OnAttached() override;
  bool HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) override;
  uint8_t GetClockReportId() override { return kClockReportId; }
  uint8_t GetOutputReportId() override { return kReportId; }
  bool MatchHidDevice(merovane::HidDevice& device) override { return MatchVendorInterface(device); }
  void OnProfileSelected(int32_t index) override;
  int32_t BeforeShowPage(int32_t index) override;
  void OnPageShown(int32_t index) override;
  void ApplyEdits(bool makeActive) override;
  // The DPI boxes count too: what they hold reaches the record only with Apply.
  bool HasUnappliedEdits(int32_t profile) override;
  void ResetProfileToDefaults() override;
  bool CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) override;
  bool OffersShiftFunction() override { return !(pages_ && pages_->MouseFnLayerShown()); }
  std::string GetFirmwareFileCaption() override { return "PX-2201 F/W file"; }
  void DeleteSettingsFiles() override { RemoveSettingsFiles(kConfigFile); }
  std::string GetDeviceImageFile() override { return "Tavik\\Device_Image.bmp"; }
  std::u16string GetDisplayName() override { return u"PX-2201"; }
  int32_t GetKindBit() override { return 2; }
  uint16_t GetMinFirmwareVersion() override { return 0x0100; }
  uint16_t GetMaxFirmwareVersion() override { return 0x0199; }
  std::string GetProfileFileExt() override { return kProfileExt; }
  std::string GetProfileFileCaption() override { return "PX-2201 Profile"; }
  bool SupportsFirmwareUpdate() override { return true; }
  int32_t GetFirmwareUpdateKind() override { return 1; }
  std::string GetFirmwareFileMask() override { return "Dunmere-Tavik-QX7110-?\?\?\?\?\?-*.?\?-?\?\?\?-?\?\?\?"; }
  std::string GetBootloaderName() override { return "Dunmere(QX7110)-Tavik"; }
  bool ParseFirmwareFileName(const std::string& fileName, int32_t* version, int32_t* checksum) override {
    return ParseFirmwareFileNameWithPrefix("Dunmere-Tavik-QX7110-", fileName, version, checksum);
  }

  // ---- protocol ----
  bool ReadMemory(uint16_t address, size_t count) { return ReadDeviceMemory(*this, address, count); }
  bool WriteMemory(uint16_t address, size_t count, const uint8_t* bytes, bool settingsArea) {
    return WriteDeviceMemory(*this, address, count, bytes, settingsArea);
  }
  bool ReadDeviceImage();
  bool AdoptDeviceImage();
  // The write sequence; true when every area it meant to write was written.
  bool WriteProfileToDevice(bool makeActive, bool force);
  bool SendPreview(bool restore, bool closing);
  void ReadLedColour();
  const TavikImage& DeviceImage() const { return image_; }
  TavikImage& MutableDeviceImage() { return image_; }
  // The LED colour last read (host form) and the intensity it was painted at.
  uint32_t LastLedColour() const { return lastLedColour_; }
  int LastLedIntensity() const { return lastLedIntensity_; }

  // ---- records and files (the rest is every model's: ProfileModel) ----
  void RebuildDeviceAreas();
  void ApplyPointerSettings(int profile);

  // Drives the mouse's lighting from Light Sync (values), or gives it back (none). The first call
  // with values keeps the profile's own settings until a commit or the give-back.
  bool ApplyLightSyncValues(const LightSyncValues* values, bool commit);
  bool ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) override;

  // ---- surface calibration ----
  // Enters calibration on the mouse and, when it agrees, runs the dialog until it closes; then
  // leaves calibration. False when the mouse refused (nothing shown).
  bool OpenCalibration(CalibrationDialogView& view);
  void CalibrationClickStart();  // "BUTTON_START" and "BUTTON_RETRY"
  void CalibrationClickDefault();
  void CalibrationClickComplete();
  void CalibrationClickCancel();
  const CalibrationState& Calibration() const { return calibration_; }

 private:
  void AfterProfilesLoaded() override;
  void RefreshPagesAfterImport() override;
  void DeriveShownFields(TavikProfile& record) override;
  void LedPollTick() override;
  void RestorePreview(bool closing) override;
  void ImageFromProfile(const TavikProfile& profile);
  void HandleStatus(const uint8_t* data);
  void HandleCalibrationStatus(uint8_t status);
  void CloseCalibration();
  void ShowCalibrationStep(int step);
  void TakeDpiEditValues();

  TavikImage image_{};
  ImageReadTracker readTracker_;
  MacroAdopter* adopter_ = nullptr;
  DesktopServices* desktop_ = nullptr;
  DeviceWindowServices* window_ = nullptr;
  MousePagesView* pages_ = nullptr;
  int catalogueIndex_ = 1;
  uint32_t lastLedColour_ = 0;
  int lastLedIntensity_ = 0;
  CalibrationState calibration_;
  CalibrationDialogView* calibrationView_ = nullptr;
  std::optional<TavikSettings> lightSyncSaved_;
};

}  // namespace merovane
