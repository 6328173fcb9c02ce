// The PX-2202 keyboard model.
#pragma once

#include "device/class_device.h"

namespace merovane {

class TClassDeviceQuorl : public TClassDevice {
 public:
  static constexpr uint16_t kVendorId = 0x14A5;
  static constexpr uint16_t kProductId = 0xB012;
  static constexpr uint8_t kReportId = 9;
  static constexpr const char* kConfigFile = "config_Quorl.ini";

  explicit TClassDeviceQuorl(DeviceHost& host);

  bool HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) override;
  uint8_t GetClockReportId() override { return 63; }
  uint8_t GetOutputReportId() override { return kReportId; }
  bool MatchHidDevice(merovane::HidDevice& device) override { return MatchVendorInterface(device); }
  void OnAttached() override;
  void ResetFirmwareInfo() override;
  bool OffersMouseButtonFunctions() override { return false; }
  std::string GetFirmwareFileCaption() override { return "PX-2202 F/W file"; }
  void DeleteSettingsFiles() override { RemoveSettingsFiles(kConfigFile); }
  std::string GetDeviceImageFile() override { return "Quorl\\Device_Image.bmp"; }
  std::u16string GetDisplayName() override { return u"PX-2202"; }
  int32_t GetKindBit() override { return 1; }
  uint16_t GetMinFirmwareVersion() override { return 0x0002; }
  uint16_t GetMaxFirmwareVersion() override { return 0x0099; }
  std::string GetProfileFileExt() override { return ".Quorl"; }
  std::string GetProfileFileCaption() override { return "PX-2202 Profile"; }
  bool SupportsFirmwareUpdate() override { return true; }
  int32_t GetFirmwareUpdateKind() override { return 1; }
  std::string GetFirmwareFileMask() override { return "Dunmere-Quorl-QX7120-?\?\?\?\?\?-*.?\?-?\?\?\?-?\?\?\?"; }
  std::string GetBootloaderName() override { return "Dunmere(QX7120)-Quorl"; }
  bool ParseFirmwareFileName(const std::string& fileName, int32_t* version, int32_t* checksum) override {
    return ParseFirmwareFileNameWithPrefix("Dunmere-Quorl-QX7120-", fileName, version, checksum);
  }
};

}  // namespace merovane
