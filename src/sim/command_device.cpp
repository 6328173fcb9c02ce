/*
 * Builds the HID report descriptor for the vendor interface and implements the shared command
 * framing. HandleOutput checks the report id and frame size, fills a 64-byte answer echoing the
 * command, and passes the request to the virtual HandleCommand, which decides whether the answer
 * is sent. The clock feature report is stored and counted here. KeepIfSealed lets subclasses undo
 * an area write whose checksum fails.
 */
#include "sim/command_device.h"

#include <algorithm>

#include "core/bytes.h"
#include "sim/device_layouts.h"

namespace merovane {

std::vector<uint8_t> VendorReportDescriptor(uint8_t reportId,
                                            const std::vector<std::pair<uint8_t, uint16_t>>& features,
                                            uint16_t usagePage, uint16_t usage, uint16_t reportBytes) {
  // Split a 16-bit value into its little-endian bytes for the HID items.
  auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
  auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  std::vector<uint8_t> d = {
      0x06, lo(usagePage), hi(usagePage),  // Usage Page (vendor)
      0x0A, lo(usage), hi(usage),          // Usage (vendor)
      0xA1, 0x01,                          // Collection (Application)
      0x15, 0x00,                          //   Logical Minimum 0
      0x26, 0xFF, 0x00,                    //   Logical Maximum 255
      0x75, 0x08,                          //   Report Size 8
      0x85, reportId,                      //   Report ID
      0x09, 0x01,                          //   Usage 1
      0x96, lo(reportBytes), hi(reportBytes),  // Report Count
      0x81, 0x02,                          //   Input (Data, Variable, Absolute)
      0x09, 0x02,                          //   Usage 2
      0x96, lo(reportBytes), hi(reportBytes),  // Report Count
      0x91, 0x02,                          //   Output (Data, Variable, Absolute)
  };
  // Each feature adds its report id, usage 3, its byte count and a Feature (Data, Variable,
  // Absolute) item; a feature {63, 4} declares report 63 with 4 bytes.
  for (auto [id, bytes] : features) {
    d.insert(d.end(), {0x85, id, 0x09, 0x03, 0x96, lo(bytes), hi(bytes), 0xB1, 0x02});
  }
  d.push_back(0xC0);  // End Collection
  return d;
}

CommandDevice::CommandDevice(EmulatedIdentity identity, uint8_t reportId)
    : EmulatedDevice(std::move(identity)), reportId_(reportId) {}

// By default, every command is accepted and answered with the bare echo.
bool CommandDevice::HandleCommand(uint8_t, uint16_t, const uint8_t*, uint8_t, std::vector<uint8_t>&) {
  return true;
}

void CommandDevice::HandleOutput(const uint8_t* report, size_t size) {
  if (size < emulated::command::kFramingBytes || report[0] != reportId_) return;
  uint8_t length = report[4];
  size_t avail = size - emulated::command::kFramingBytes;
  // Clamps the claimed length to the bytes present: a 20-byte report claiming 40 passes 15.
  if (length > avail) length = static_cast<uint8_t>(avail);
  std::vector<uint8_t> answer(64, 0);
  answer[0] = reportId_;
  answer[1] = report[1];
  if (HandleCommand(report[1], GetU16(report + 2), report + emulated::command::kFramingBytes, length, answer)) Answer(std::move(answer));
}

bool CommandDevice::HandleSetFeature(const uint8_t* buf, size_t size) {
  // Only a report of exactly 5 bytes, the id plus the 32-bit tick count, is taken.
  if (buf[0] == kClockReportId && size == 5) {
    clockValue_ = GetU32(buf + 1);
    ++clockCount_;
    return true;
  }
  return false;
}

bool CommandDevice::HandleGetFeature(uint8_t* buf, size_t size) {
  if (buf[0] == kClockReportId && size == 5) {
    PutU32(buf + 1, clockValue_);
    return true;
  }
  return false;
}

void CommandDevice::KeepIfSealed(uint16_t start, std::span<uint8_t> area, std::span<const uint8_t> before) {
  if (emulated::AreaSealed(start, area)) return;
  // Copies back as many bytes as both spans share, then counts the rejected area.
  std::copy_n(before.begin(), std::min(before.size(), area.size()), area.begin());
  ++rejectedAreas_;
}

}  // namespace merovane
