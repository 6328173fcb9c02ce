// The device model every supported product implements: the attach/detach cycle, the HID transfer
// primitives with their timing and acknowledgement rules, the profile and page indices, the
// firmware-image bookkeeping and the 51 virtual operations the application core talks through.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "core/storage_status.h"
#include "core/wide_text.h"
#include "device/hid_controller.h"
#include "device/light_sync_values.h"
#include "device/update_state.h"

namespace merovane {

// Whatever a model needs of the program around it.
struct DeviceHost {
  Runtime& runtime;
  HidController& hid;
  UpdateState& update;
  std::filesystem::path configDir;
  // Where the models report whether their files were stored; none in tools that do not care.
  StorageStatus* storage = nullptr;
};

// A page of a model as the window shows it; the ui implements it with a page skin.
class PageView {
 public:
  virtual ~PageView() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetFont(const std::u16string& family, int charset) = 0;
  // Captions again after a language change.
  virtual void RefreshTexts() {}
};

// The window that owns a model's pages (implemented by the ui).
class PageOwner;
// A firmware image the program carries for a model, handed to the model as data by the program
// that composes it: the product code the model reports a badly defined image under, the image's
// file name in the usual scheme (its version comes from there) and its bytes.
struct BuiltInImage {
  std::string productCode;
  std::string name;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct PageTableEntry {
  int tabText;    // language index of the tab caption
  int titleText;  // language index of the page title
};

using HidDeviceRef = HidDevice*;
using ProgramPath = FixedWideText<521>;

class TClassDevice {
 public:
  static constexpr int kProfileCount = 5;
  static constexpr int kPageCount = 4;
  static constexpr size_t kMaxCommandData = 251;
  static constexpr uint32_t kAnswerTimeoutMs = 5000;
  // Bytes after the report id in every command answer.
  static constexpr uint16_t kAnswerBytes = 63;
  // The feature report that carries the host's millisecond tick count (SendClock).
  static constexpr uint8_t kClockReportId = 63;
  // The two bytes that end a preview feature report while an edit is in progress ("22"); zeros
  // give the device its memory back.
  static constexpr uint8_t kPreviewEditMarker = 0x32;

  TClassDevice(DeviceHost& host, uint16_t vendorId, uint16_t productId);
  virtual ~TClassDevice();  // slot 8
  TClassDevice(const TClassDevice&) = delete;
  TClassDevice& operator=(const TClassDevice&) = delete;

  // ---- state, in declaration order ----
  uint8_t Busy = 0;
  uint8_t FirmwareSupported = 1;
  int32_t LastReplyId = -1;
  int32_t FirmwareVersion = -1;
  std::u16string ProductName;
  uint32_t LastIoTick = 0;
  uint8_t Virtual = 0;
  int32_t AttachSerial = 0;
  int32_t SerialSnapshot = 0;
  int32_t VendorId = 0;
  int32_t ProductId = 0;
  HidDeviceRef HidDevice = nullptr;
  uint8_t EverPolled = 0;
  uint8_t Ready = 0;
  int32_t ActiveProfile = 0;
  int32_t CommittedProfile = 0;
  int32_t CurrentProfile = 0;
  std::array<ProgramPath, kProfileCount> ProgramPaths{};
  std::array<std::unique_ptr<PageView>, kPageCount> Pages{};
  int32_t LastPage = 0;
  int32_t RequestedPage = -1;
  std::string BuiltInFirmwareName;
  int32_t BuiltInFirmwareVersion = -1;
  uint8_t UpdatePending = 0;
  uint8_t UpdateDeselected = 1;
  const uint8_t* BuiltInFirmwareData = nullptr;
  uint32_t BuiltInFirmwareSize = 0;

  // ---- non-virtual operations ----
  bool IsVirtual() const;
  void SetVirtual(bool flag);
  bool IsConnected() const;
  bool IsAvailable(bool requireReady) const;
  void TouchIo();
  bool WaitIdle();
  bool SendCommand(uint8_t cmd, uint16_t param, const uint8_t* data, uint32_t length);
  bool GetFeatureReport(uint8_t reportId, uint8_t* out, uint16_t length);
  bool SetFeatureReport(uint8_t reportId, const uint8_t* data, uint16_t length);
  bool SendClock();
  int32_t Poll();
  bool DispatchInputReport(const merovane::HidDevice& device, uint8_t reportId, const uint8_t* data,
                           size_t size);
  int32_t SelectProfile(int32_t index);
  void ShowPage(int32_t index);
  void FreePages();
  int GetPageTabText(int page);
  int GetPageTitleText(int page);

  // ---- virtual operations, in slot order ----
  virtual void OnDetached() {}                                                        // 0
  virtual void OnAttached() {}                                                        // 1
  virtual bool HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size);  // 2
  virtual void ResetFirmwareInfo();                                                   // 3
  virtual uint8_t GetBootKeyReportId() { return 0; }                                  // 4
  virtual uint8_t GetBootDataReportId() { return 0; }                                 // 5
  virtual uint8_t GetClockReportId() { return 0; }                                    // 6
  virtual uint8_t GetOutputReportId() = 0;                                            // 7
  virtual bool MatchHidDevice(merovane::HidDevice& device);                           // 9
  virtual int32_t NormalizeProfile(int32_t index) { return index; }                   // 10
  virtual void OnProfileSelected(int32_t /*index*/) {}                                // 11
  virtual int32_t BeforeShowPage(int32_t index) { return index; }                     // 12
  virtual void OnPageShown(int32_t /*index*/) {}                                      // 13
  virtual void Reload();                                                              // 14
  virtual void CancelEdits(bool /*closing*/) {}                                       // 15
  virtual void ApplyEdits(bool makeActive);                                           // 16
  virtual void ResetProfileToDefaults() {}                                            // 17
  virtual bool IsForeignFile(const std::filesystem::path& /*path*/) { return true; }  // 18
  virtual bool TransferProfileFile(bool /*import*/, int32_t /*profile*/,
                                   const std::filesystem::path& /*path*/) {
    return false;
  }  // 19
  // The 300-byte assignment entry of a button or key, or none.
  virtual const uint8_t* GetAssignment(int32_t /*button*/, int32_t /*profile*/) { return nullptr; }  // 20
  virtual const std::u16string* GetLaunchPath(int32_t /*button*/, int32_t* /*index*/, int32_t /*profile*/) {
    return nullptr;
  }  // 21
  virtual const std::u16string* GetSendString(int32_t /*button*/, int32_t* /*index*/, int32_t /*profile*/) {
    return nullptr;
  }  // 22
  // The profile's name, and its program path through `programPath`; none when there is no record.
  virtual std::optional<std::u16string> GetProfileRecord(int32_t /*profile*/, std::u16string* /*programPath*/) {
    return std::nullopt;
  }  // 23
  virtual int GetPageTable(const PageTableEntry** table);                             // 24
  virtual int32_t MatchProgram(int32_t profile, std::u16string_view path);           // 25
  virtual bool CreatePages(const std::filesystem::path& skinFolder, PageOwner* owner, int left, int top);  // 26
  virtual void SetPageFont(const std::u16string& family, int charset);                // 27
  virtual void RefreshTexts();                                                        // 28
  virtual void OnWindowMoved() {}                                                     // 29
  // The Light Sync values to show, or none for the model's own lighting. True when the device took
  // them (its answers confirmed the preview), or had nothing to be given back.
  virtual bool ApplyLightSync(const LightSyncValues* /*values*/, bool /*commit*/, bool /*defer*/) { return false; }  // 30
  virtual void Reserved31() {}                                                        // 31
  virtual bool SupportsLightSync() { return true; }                                   // 32
  virtual bool OffersMouseButtonFunctions() { return true; }                          // 33
  virtual bool OffersDpiFunctions() { return true; }                                  // 34
  virtual bool OffersReportRateFunctions() { return true; }                           // 35
  virtual bool OffersShiftFunction() { return false; }                                // 36
  virtual std::string GetFirmwareFileCaption() { return "Hex file"; }                 // 37
  virtual void DeleteSettingsFiles() = 0;                                             // 38
  virtual std::string GetDeviceImageFile() = 0;                                       // 39
  virtual std::u16string GetDisplayName() = 0;                                        // 40
  virtual int32_t GetKindBit() = 0;                                                   // 41
  virtual uint16_t GetMinFirmwareVersion() = 0;                                       // 42
  virtual uint16_t GetMaxFirmwareVersion() = 0;                                       // 43
  virtual std::string GetProfileFileExt() = 0;                                        // 44
  virtual std::string GetProfileFileCaption() = 0;                                    // 45
  virtual bool SupportsFirmwareUpdate() = 0;                                          // 46
  virtual int32_t GetFirmwareUpdateKind() = 0;                                        // 47
  virtual std::string GetFirmwareFileMask() = 0;                                      // 48
  virtual std::string GetBootloaderName() = 0;                                        // 49
  virtual bool ParseFirmwareFileName(const std::string& fileName, int32_t* version,
                                     int32_t* checksum) = 0;                          // 50

  // ---- the live model's questions (every view of the running program asks them) ----
  // True when profile `profile` (-1: any) holds an edit that is not applied yet.
  virtual bool HasUnappliedEdits(int32_t /*profile*/) { return false; }
  // The pages show the records again (another view changed them).
  virtual void RefreshPages() {}
  // Profile files missing or damaged on disk are written again from what the model holds; false
  // when one could not be written.
  virtual bool RepairProfileFiles() { return true; }

  DeviceHost& Host() { return host_; }
  const DeviceHost& Host() const { return host_; }

  // The built-in image this model offers from now on (ResetFirmwareInfo adopts it).
  void SetBuiltInImage(BuiltInImage image);
  // Clears the built-in fields, then adopts `image` when the version its name carries lies within
  // the model's supported range. Otherwise the fields stay clear and "<product code>, "<name>"
  // define Error!" goes to the update state's message sink.
  void AdoptBuiltInImage(const BuiltInImage& image);

 protected:
  // The shared firmware file name rule: ".hex" in any case, then "<prefix>%*[^-]-%*[^.].%*[^-]-%04x-%04x".
  bool ParseFirmwareFileNameWithPrefix(const std::string& prefix, const std::string& fileName, int32_t* version,
                                       int32_t* checksum) const;
  // The model's settings file in the configuration folder.
  std::filesystem::path ConfigPath(const std::string& fileName) const { return host_.configDir / fileName; }
  // Reads ActiveProfile from section "Setting" of the model's settings file (default 0).
  void LoadActiveProfile(const std::string& configFileName);
  // Removes the settings file and the five profile files "Default1<ext>".."Default5<ext>".
  void RemoveSettingsFiles(const std::string& configFileName);
  // The check-out rule all models share: plugged in, the model's vendor and product id, the vendor
  // collection 0xFF19/0xFF19, 64-byte input and output reports, and the model's output report id
  // declared for both input and output.
  bool MatchVendorInterface(merovane::HidDevice& device);
  // The command framing's answers: the output report id and 63 bytes after it.
  bool IsCommandAnswer(uint8_t reportId, uint16_t size) { return reportId == GetOutputReportId() && size == kAnswerBytes; }

 private:
  bool TransfersBlocked() const;
  bool WaitIdleFor(int32_t serial);
  bool DeviceOpen() const;

  DeviceHost& host_;
  BuiltInImage builtInImage_;
};

}  // namespace merovane
