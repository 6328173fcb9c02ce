// The firmware image: a flat 64 KiB byte space mirroring the device's 16-bit code address space,
// loaded from an Intel HEX file or from a built-in image, and the two tests every image passes
// before a byte of it goes to a device: the file-name test (version and image sum in the name)
// and the header test (model identity, version and a 32-bit sum inside the image).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "update/firmware_header.h"

namespace merovane {

class TClassDevice;

struct FirmwareImage {
  // Every load starts from this fill, so addresses a source does not cover read 0xFF.
  static constexpr uint8_t kFill = 0xFF;

  std::array<uint8_t, firmware::kImageSize> Bytes{};
  // 16-bit sum of all 65536 bytes, fill bytes included; valid after a successful load.
  uint16_t ImageSum = 0;

  void Fill(uint8_t value) { Bytes.fill(value); }
  void ComputeImageSum();
};

// Built-in images stand for addresses 0x0000-0xEFFF.
constexpr uint32_t kBuiltInFirmwareSize = 0xF000;

// File mode (data null): reads the Intel HEX file `name`. Built-in mode: takes `size` raw bytes
// from address 0. Either way the name must end in "hex" or "HEX" exactly. On failure the image is
// left partly filled and must not be used.
bool LoadFirmwareImage(FirmwareImage& image, const std::string& name, const uint8_t* data, uint32_t size);

// The header tests on the image loaded last; the first mismatch fails.
bool CheckKind1Header(const FirmwareImage& image, const std::string& identity, uint16_t version);
// Kind 3 also yields the end address of the firmware.
bool CheckKind3Header(const FirmwareImage& image, const std::string& identity, uint16_t version,
                      uint16_t* endAddress = nullptr);
// The kind-3 end address as the header states it, when it lies in the allowed range.
std::optional<uint16_t> Kind3EndAddress(const FirmwareImage& image);

// The file-name test and the device's header test on the image loaded from `fileName` (folders
// are ignored). Success yields the version from the name.
std::optional<uint16_t> CheckFirmwareFile(const FirmwareImage& image, TClassDevice& device,
                                          const std::string& fileName);

// The open dialog's filter for firmware files: "caption|mask" and the default extension.
struct FirmwareFileFilter {
  std::string filter;
  std::string defaultExt;
};
// Before any device is chosen: every file, offered with the extension .HEX.
FirmwareFileFilter StartupFirmwareFileFilter();
// For an update of `device`: its caption and mask, so that only its firmware files are offered.
FirmwareFileFilter FirmwareFileFilterFor(TClassDevice& device);

}  // namespace merovane
