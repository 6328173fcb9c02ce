// The PX-2201 mouse model.
#pragma once

#include "device/class_device.h"

namespace merovane {

class TClassDeviceTavik : public TClassDevice {
 public:
  static constexpr uint16_t kVendorId = 0x14A5;
  static constexpr uint16_t kProductId = 0xB0A1;
  static constexpr uint8_t kReportId = 9;
  static constexpr const char* kConfigFile = "Config_Tavik.ini";

  explicit TClassDeviceTavik(DeviceHost& host);

  bool HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) override;
  uint8_t GetClockReportId() override { return 63; }
  uint8_t GetOutputReportId() override { return kReportId; }
  bool MatchHidDevice(merovane::HidDevice& device) override { return MatchVendorInterface(device); }
  void OnAttached() override;
  void ResetFirmwareInfo() override;
  std::string GetFirmwareFileCaption() override { return "PX-2201 F/W file"; }
  void DeleteSettingsFiles() override { RemoveSettingsFiles(kConfigFile); }
  std::string GetDeviceImageFile() override { return "Tavik\\Device_Image.bmp"; }
  std::u16string GetDisplayName() override { return u"PX-2201"; }
  int32_t GetKindBit() override { return 2; }
  uint16_t GetMinFirmwareVersion() override { return 0x0100; }
  uint16_t GetMaxFirmwareVersion() override { return 0x0199; }
  std::string GetProfileFileExt() override { return ".Tavik"; }
  std::string GetProfileFileCaption() override { return "PX-2201 Profile"; }
  bool SupportsFirmwareUpdate() override { return true; }
  int32_t GetFirmwareUpdateKind() override { return 1; }
  std::string GetFirmwareFileMask() override { return "Dunmere-Tavik-QX7110-?\?\?\?\?\?-*.?\?-?\?\?\?-?\?\?\?"; }
  std::string GetBootloaderName() override { return "Dunmere(QX7110)-Tavik"; }
  bool ParseFirmwareFileName(const std::string& fileName, int32_t* version, int32_t* checksum) override {
    return ParseFirmwareFileNameWithPrefix("Dunmere-Tavik-QX7110-", fileName, version, checksum);
  }
};

}  // namespace merovane
