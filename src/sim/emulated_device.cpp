/*
 * Base of every emulated interface: each report the bus delivers is logged with the device's tick
 * and the host's tick, passes through device-level faults, then goes to the virtual handler, and
 * the observer is told after each one. Answers travel back through Answer, which can drop them or
 * alter their echo before the link carries them to the host.
 */
#include "sim/emulated_device.h"

namespace merovane {

void EmulatedDevice::Log(TrafficEntry::Kind kind, const uint8_t* bytes, size_t size, bool ok, uint32_t hostTick) {
  traffic_.push_back(TrafficEntry{Tick(), hostTick, kind, std::vector<uint8_t>(bytes, bytes + size), ok});
}

void EmulatedDevice::ReceiveOutput(const uint8_t* report, size_t size, uint32_t hostTick) {
  Log(TrafficEntry::Kind::Output, report, size, true, hostTick);
  // The fault fires once: it is cleared, the report is logged but never handled, and the interface
  // asks to leave the bus.
  if (size >= 2 && faults_.unplugOnCommand >= 0 && report[1] == faults_.unplugOnCommand) {
    faults_.unplugOnCommand = -1;
    if (link_) link_->RequestUnplug();
    if (observer_) observer_();
    return;
  }
  HandleOutput(report, size);
  if (observer_) observer_();
}

bool EmulatedDevice::ReceiveGetFeature(uint8_t* buf, size_t size) {
  // An empty buffer is refused before buf[0] is read as the report id.
  if (size == 0) return false;
  bool ok = !faults_.refuseFeatureIds.count(buf[0]) && HandleGetFeature(buf, size);
  // Logged after handling, so the entry shows the buffer as returned to the host.
  Log(TrafficEntry::Kind::GetFeature, buf, size, ok, Tick());
  if (observer_) observer_();
  return ok;
}

bool EmulatedDevice::ReceiveSetFeature(const uint8_t* buf, size_t size) {
  if (size == 0) return false;
  bool ok = !faults_.refuseFeatureIds.count(buf[0]) && HandleSetFeature(buf, size);
  Log(TrafficEntry::Kind::SetFeature, buf, size, ok, Tick());
  if (observer_) observer_();
  return ok;
}

void EmulatedDevice::Answer(std::vector<uint8_t> report) {
  // Dropped answers are still logged, marked as failed, so a test can see what the device meant to
  // send.
  if (faults_.dropAnswers > 0) {
    --faults_.dropAnswers;
    Log(TrafficEntry::Kind::Input, report.data(), report.size(), false, Tick());
    return;
  }
  if (faults_.wrongEcho > 0 && report.size() >= 2) {
    --faults_.wrongEcho;
    // Flips the top bit of the command echo in byte 1, so the answer no longer matches its
    // request.
    report[1] = static_cast<uint8_t>(report[1] ^ 0x80);
  }
  Log(TrafficEntry::Kind::Input, report.data(), report.size(), true, Tick());
  // With no link, as after an unplug, the answer is logged but never sent.
  if (link_) link_->SendInput(std::move(report), faults_.answerDelayMs);
}

void EmulatedDevice::SendUnsolicited(std::vector<uint8_t> report, uint32_t delayMs) {
  Log(TrafficEntry::Kind::Input, report.data(), report.size(), true, Tick());
  if (link_) link_->SendInput(std::move(report), delayMs);
}

}  // namespace merovane
