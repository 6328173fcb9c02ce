// The PX-2203 lighting hub model.
#pragma once

#include "device/class_device.h"

namespace merovane {

class TClassDeviceBrisel : public TClassDevice {
 public:
  static constexpr uint16_t kVendorId = 0x14A5;
  static constexpr uint16_t kProductId = 0xB0A5;
  static constexpr uint8_t kReportId = 4;
  static constexpr const char* kConfigFile = "Config_Brisel.ini";

  explicit TClassDeviceBrisel(DeviceHost& host);

  bool HandleInputReport(uint8_t reportId, const uint8_t* data, uint16_t size) override;
  uint8_t GetBootKeyReportId() override { return 6; }
  uint8_t GetBootDataReportId() override { return 5; }
  uint8_t GetClockReportId() override { return 63; }
  uint8_t GetOutputReportId() override { return kReportId; }
  bool MatchHidDevice(merovane::HidDevice& device) override { return MatchVendorInterface(device); }
  void OnAttached() override;
  int GetPageTable(const PageTableEntry** table) override;
  std::string GetFirmwareFileCaption() override { return "PX-2203 F/W file"; }
  void DeleteSettingsFiles() override { RemoveSettingsFiles(kConfigFile); }
  std::string GetDeviceImageFile() override { return "Brisel\\Device_Image.bmp"; }
  std::u16string GetDisplayName() override { return u"PX-2203"; }
  int32_t GetKindBit() override { return 256; }
  uint16_t GetMinFirmwareVersion() override { return 0x0001; }
  uint16_t GetMaxFirmwareVersion() override { return 0x0099; }
  std::string GetProfileFileExt() override { return ".Brisel"; }
  std::string GetProfileFileCaption() override { return "PX-2203 Profile"; }
  bool SupportsFirmwareUpdate() override { return true; }
  int32_t GetFirmwareUpdateKind() override { return 3; }
  std::string GetFirmwareFileMask() override { return "Dunmere-Brisel-QX7130-?\?\?\?\?\?-*.?\?-?\?\?\?-?\?\?\?"; }
  std::string GetBootloaderName() override { return "Dunmere-Brisel-QX7130"; }
  bool ParseFirmwareFileName(const std::string& fileName, int32_t* version, int32_t* checksum) override {
    return ParseFirmwareFileNameWithPrefix("Dunmere-Brisel-QX7130-", fileName, version, checksum);
  }
};

}  // namespace merovane
