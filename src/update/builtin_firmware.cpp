#include "update/builtin_firmware.h"

#include "device/class_device.h"

namespace merovane {

void AdoptBuiltInFirmware(TClassDevice& device, const std::string& productCode, const std::string& name,
                          const uint8_t* data, uint32_t size) {
  device.TClassDevice::ResetFirmwareInfo();
  int32_t version = -1;
  device.ParseFirmwareFileName(name, &version, nullptr);
  if (version >= device.GetMinFirmwareVersion() && version <= device.GetMaxFirmwareVersion()) {
    device.BuiltInFirmwareName = name;
    device.BuiltInFirmwareVersion = version;
    device.BuiltInFirmwareData = data;
    device.BuiltInFirmwareSize = size;
    return;
  }
  auto& report = device.Host().update.ReportFatalMessage;
  if (report) report(productCode + ", \"" + name + "\" define Error!");
}

}  // namespace merovane
