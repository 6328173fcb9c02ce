// An emulated interface that speaks the command framing every model shares: an output report
// [report id, command, parameter low, parameter high, length, data...] is answered by a 64-byte
// input report with the same report id whose first data byte echoes the command code. The model
// emulators build their protocols on top of it; the clock feature report is taken by all.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/emulated_device.h"

namespace merovane {

// A vendor-defined interface as the devices declare it: usage page and usage 0xFF19, one report id
// for 63-byte input and output reports, and feature reports of the given ids and data sizes.
std::vector<uint8_t> VendorReportDescriptor(uint8_t reportId,
                                            const std::vector<std::pair<uint8_t, uint16_t>>& features,
                                            uint16_t usagePage = 0xFF19, uint16_t usage = 0xFF19,
                                            uint16_t reportBytes = 63);

class CommandDevice : public EmulatedDevice {
 public:
  static constexpr uint8_t kClockReportId = 63;  // the tick count the host sets, 4 bytes

  CommandDevice(EmulatedIdentity identity, uint8_t reportId);

  uint8_t ReportId() const { return reportId_; }
  // Last value the host set through the clock feature report, and how many times it did.
  uint32_t ClockValue() const { return clockValue_; }
  int ClockCount() const { return clockCount_; }
  // Areas the host wrote whose checksum did not hold when the write closed; the device kept their
  // previous content.
  int RejectedAreas() const { return rejectedAreas_; }

 protected:
  // One command. `answer` arrives holding the echo (63 bytes after the id, byte 0 = command);
  // return false to send no answer at all.
  virtual bool HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                             std::vector<uint8_t>& answer);
  void HandleOutput(const uint8_t* report, size_t size) override;
  bool HandleSetFeature(const uint8_t* buf, size_t size) override;
  bool HandleGetFeature(uint8_t* buf, size_t size) override;
  // At the end of a write: an area the host wrote is kept only when its checksum (start value
  // `start`, in its last two bytes) holds; otherwise it goes back to `before` and is counted.
  void KeepIfSealed(uint16_t start, std::span<uint8_t> area, std::span<const uint8_t> before);

 private:
  int rejectedAreas_ = 0;
  uint8_t reportId_;
  uint32_t clockValue_ = 0;
  int clockCount_ = 0;
};

}  // namespace merovane
