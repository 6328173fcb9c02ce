// The PX-2202 keyboard model: the matrix description and live LEDs, the read sequence with its
// fast feature reads, verify and adopt with repair, the write sequence (nested writes, settings
// changed on the keyboard during a write), the preview bracket with its per-key colour maps, the
// re-read after the keyboard changed its own settings, reset to defaults, key repeat on the
// desktop, and the five profile records and files.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "device/class_device.h"
#include "device/profile_files.h"
#include "device/profile_model.h"
#include "device/desktop_services.h"
#include "device/light_sync_values.h"
#include "device/memory_protocol.h"
#include "device/model_services.h"
#include "keyboard/quorl_profile.h"

namespace merovane {

// The key elements of the keyboard picture, in element-map order.
inline constexpr int kQuorlKeyElementCount = 117;

// What the keyboard's pages show; the ui implements it, headless users pass none.
class KeyboardPagesView {
 public:
  virtual ~KeyboardPagesView() = default;
  virtual void RefreshAllPages() = 0;
  virtual void RefreshBacklightPage() = 0;
  virtual void ClearKeyHighlights() = 0;
  // True once the keyboard picture exists.
  virtual bool PictureExists() = 0;
  // Key element e (0..116) of the picture: a host-form colour at an intensity of 60..120.
  virtual void PaintKey(int element, uint32_t colour, int intensity) = 0;
  // A lock indicator ("STATE_LED_NUM_LOCK", ...) of the picture.
  virtual void PaintIndicator(const char* element, uint32_t colour, int intensity) = 0;
};

// The keyboard's description of its LED matrix (feature reports 0x10, 0x11, 0x12).
struct QuorlMatrix {
  uint8_t rows = 0;          // LED rows, at most 8
  uint8_t columns = 0;       // LED columns, at most 32
  uint8_t tableRows = 0;     // dimensions of the key table, at most 8 × 32
  uint8_t tableColumns = 0;
  std::array<uint8_t, 256> elementMap{};  // matrix code + 1 of key element e; 0 = absent
  std::vector<uint8_t> keyTable;          // read and kept
  bool Valid() const { return rows && columns && tableRows && tableColumns; }
  // A matrix code the keyboard reported as a position it has.
  bool CodeValid(uint8_t code) const { return code < 254 && code % 8 < rows && code / 8 < columns; }
  size_t LedReportSize() const { return static_cast<size_t>(rows) * columns * 3 + 12; }
  void Clear();
};

class TClassDeviceQuorl : public ProfileModel<QuorlProfile> {
 public:
  static constexpr uint16_t kVendorId = 0x14A5;
  static constexpr uint16_t kProductId = 0xB012;
  static constexpr uint8_t kReportId = 9;
  static constexpr const char* kConfigFile = "config_Quorl.ini";
  static constexpr const char* kProfileExt = ".Quorl";
  // Reports.
  static constexpr uint8_t kMatrixReportId = 0x10;
  static constexpr uint8_t kElementMapReportId = 0x11;
  static constexpr uint8_t kKeyTableReportId = 0x12;
  static constexpr uint8_t kLiveLedReportId = 0x13;
  static constexpr uint8_t kSettingsReportId = 0x14;
  static constexpr uint8_t kMapsReportId = 0x15;
  static constexpr uint8_t kMapReadyReportId = 0x16;
  static constexpr uint8_t kColourMapReportId = 0x20;  // + j
  // Commands and answers of the keyboard beyond the shared memory commands.
  static constexpr uint8_t kCmdBeginPreview = 0x21;
  static constexpr uint8_t kCmdEndPreview = 0x22;
  static constexpr uint8_t kCmdCancelPreview = 0x23;
  static constexpr uint8_t kCmdResetDefaults = 0x71;
  static constexpr uint8_t kEvtSettingsChanged = 0x72;
  // Timers.
  static constexpr uint32_t kPreviewDelayMs = 100;
  static constexpr uint32_t kRereadDelayMs = 200;
  static constexpr uint32_t kLedPollIntervalMs = 50;
  static constexpr int kMapReadyPolls = 10;
  static constexpr uint32_t kMapReadyGapMs = 5;

  explicit TClassDeviceQuorl(DeviceHost& host);
  ~TClassDeviceQuorl() override;

  // ---- services (each may be null) ----
  void SetMacroAdopter(MacroAdopter* adopter) { adopter_ = adopter; }
  void SetDesktopServices(DesktopServices* desktop) { desktop_ = desktop; }
  void SetWindowServices(DeviceWindowServices* window) { window_ = window; }
  void SetPagesView(KeyboardPagesView* pages) { pages_ = pages; }
  void SetCatalogueIndex(int index) { catalogueIndex_ = index; }

  // ---- the keyboard's own state ----
  uint8_t SettingsChangedDuringWrite = 0;
  // Areas waiting for a preview: bit 0 settings area, bit (j + 1) colour map j.
  uint8_t PreviewPending = 0;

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
  void Reload() override;
  void CancelEdits(bool closing) override;
  void ApplyEdits(bool makeActive) override;
  void ResetProfileToDefaults() override;
  bool CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top) override;
  void OnWindowMoved() override;
  bool OffersMouseButtonFunctions() override { return false; }
  std::string GetFirmwareFileCaption() override { return "PX-2202 F/W file"; }
  void DeleteSettingsFiles() override { RemoveSettingsFiles(kConfigFile); }
  std::string GetDeviceImageFile() override { return "Quorl\\Device_Image.bmp"; }
  std::u16string GetDisplayName() override { return u"PX-2202"; }
  int32_t GetKindBit() override { return 1; }
  uint16_t GetMinFirmwareVersion() override { return 0x0002; }
  uint16_t GetMaxFirmwareVersion() override { return 0x0099; }
  std::string GetProfileFileExt() override { return kProfileExt; }
  std::string GetProfileFileCaption() override { return "PX-2202 Profile"; }
  bool SupportsFirmwareUpdate() override { return true; }
  int32_t GetFirmwareUpdateKind() override { return 1; }
  std::string GetFirmwareFileMask() override { return "Dunmere-Quorl-QX7120-?\?\?\?\?\?-*.?\?-?\?\?\?-?\?\?\?"; }
  std::string GetBootloaderName() override { return "Dunmere(QX7120)-Quorl"; }
  bool ParseFirmwareFileName(const std::string& fileName, int32_t* version, int32_t* checksum) override {
    return ParseFirmwareFileNameWithPrefix("Dunmere-Quorl-QX7120-", fileName, version, checksum);
  }

  // ---- protocol ----
  bool ReadMatrixDescription();
  bool ReadDeviceImage();
  bool AdoptDeviceImage();
  // The write sequence; true when every area it meant to write was written.
  bool WriteProfileToDevice(bool makeActive, bool force);
  // Adds `bits` to PreviewPending (bit 0 when none) and sends the preview, or defers it.
  // True when the device took the preview now (not when it is left for later).
  bool SendPreview(uint8_t bits = 0);
  // Adds `bits` and lets the PreviewTimer send them.
  void DeferPreview(uint8_t bits);
  void CancelPreview(bool closing);
  void ReadLiveLeds();
  bool PreviewActive() const { return previewActive_; }
  const QuorlImage& DeviceImage() const { return image_; }
  const QuorlMatrix& Matrix() const { return matrix_; }
  bool ExchangeInProgress() const { return Busy || exchangeDepth_ > 0; }
  bool RereadPending() const;

  // ---- records and files (the rest is every model's: ProfileModel) ----
  void RebuildDeviceAreas();
  // Sets the desktop's key repeat when the keyboard is connected with supported firmware and the
  // values differ from the desktop's.
  void ApplyKeyRepeat(int delay, int speed, bool persist);

  // Drives the current slot's lighting from Light Sync (values), or gives the settings area back (none).
  bool ApplyLightSyncValues(const LightSyncValues* values, bool commit, bool defer);
  bool ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) override;

 private:
  void AfterProfilesLoaded() override;
  void RefreshPagesAfterImport() override;
  void LedPollTick() override;
  struct ExchangeScope {
    explicit ExchangeScope(TClassDeviceQuorl& k) : k(k) { ++k.exchangeDepth_; }
    ~ExchangeScope() { --k.exchangeDepth_; }
    TClassDeviceQuorl& k;
  };
  void ImageFromProfile(const QuorlProfile& profile);
  void HandleStatus(const uint8_t* data);
  bool RunPreview();
  void Reread();
  void ResetOnKeyboard();
  void WaitUntilNoExchange();
  void StartPreviewTimer();
  void StopPreviewTimer();
  void StopRereadTimer();
  bool Present() const { return IsVirtual() || IsConnected(); }

  QuorlImage image_{};
  ImageReadTracker readTracker_;
  QuorlMatrix matrix_;
  MacroAdopter* adopter_ = nullptr;
  DesktopServices* desktop_ = nullptr;
  DeviceWindowServices* window_ = nullptr;
  KeyboardPagesView* pages_ = nullptr;
  int catalogueIndex_ = 0;
  int writeDepth_ = 0;
  int exchangeDepth_ = 0;
  bool previewActive_ = false;
  bool selectingFromCancel_ = false;
  int savedRepeatDelay_ = 1;
  int savedRepeatSpeed_ = 31;
  bool repeatTriedOut_ = false;  // the desktop holds repeat values that are not the saved ones
  Runtime::TimerId previewTimer_ = 0;
  Runtime::TimerId rereadTimer_ = 0;
  std::optional<QuorlSettings> lightSyncSaved_;
};

}  // namespace merovane
