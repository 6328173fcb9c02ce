// The device side of an emulated HID interface: what it declares, what it answers, the traffic it
// saw and the faults a test asks it to show. The same object runs on the in-process bus or behind
// the hid socket in another process; a DeviceLink carries its input reports to the host.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace merovane {

struct EmulatedIdentity {
  uint16_t vendorId = 0x14A5;
  uint16_t productId = 0;
  uint16_t version = 0;
  std::u16string productName;
  uint32_t busNumber = 0;
  std::vector<uint8_t> reportDescriptor;
};

// How an emulated device reaches the host.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // Queues one input report (report id in byte 0) towards the host; `delayMs` adds to the link's
  // own latency.
  virtual void SendInput(std::vector<uint8_t> report, uint32_t delayMs) = 0;
  virtual uint32_t Tick() const = 0;
  // The device leaves the bus (fault injection: unplugged in the middle of a command).
  virtual void RequestUnplug() = 0;
};

struct TrafficEntry {
  enum class Kind { Output, Input, GetFeature, SetFeature };
  uint32_t tick = 0;      // when the device saw it (input: when it sent it)
  uint32_t hostTick = 0;  // output: when the host wrote it; otherwise equal to tick
  Kind kind = Kind::Output;
  std::vector<uint8_t> bytes;  // report with its id in byte 0
  bool ok = true;              // false: refused by the device or dropped by a fault
};

// Faults a test can inject. Counters count down as they strike.
struct FaultPlan {
  int dropAnswers = 0;                 // the next n answers are never sent
  uint32_t answerDelayMs = 0;          // every answer arrives this much later
  int wrongEcho = 0;                   // the next n answers echo a different command code
  std::set<uint8_t> refuseFeatureIds;  // get and set of these feature reports fail
  int unplugOnCommand = -1;            // the device leaves when this command code arrives
  // Consumed by the model emulators: the next memory area they hand out carries a bad checksum;
  // the bootloader refuses its key report; the bootloader's verify fails.
  bool corruptChecksum = false;
  bool rejectBootKey = false;
  bool failVerify = false;
};

class EmulatedDevice {
 public:
  explicit EmulatedDevice(EmulatedIdentity identity) : identity_(std::move(identity)) {}
  virtual ~EmulatedDevice() = default;

  const EmulatedIdentity& Identity() const { return identity_; }
  EmulatedIdentity& MutableIdentity() { return identity_; }

  void Connect(DeviceLink* link) { link_ = link; }
  void Disconnect() { link_ = nullptr; }
  bool Connected() const { return link_ != nullptr; }

  // Host to device. Each logs the transfer, applies the faults, then lets the device handle it.
  // `hostTick`: when the host wrote the report (the bus delivers it a frame later).
  void ReceiveOutput(const uint8_t* report, size_t size, uint32_t hostTick);
  void ReceiveOutput(const uint8_t* report, size_t size) { ReceiveOutput(report, size, Tick()); }
  bool ReceiveGetFeature(uint8_t* buf, size_t size);
  bool ReceiveSetFeature(const uint8_t* buf, size_t size);

  const std::vector<TrafficEntry>& Traffic() const { return traffic_; }
  void ClearTraffic() { traffic_.clear(); }
  // Called after each report from the host has been handled (its answer logged), on the thread
  // that drives the device: lets a watcher in another process see traffic and memory as they change.
  void SetTransferObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  FaultPlan& Faults() { return faults_; }

  // Sends an unsolicited input report (a button press, a changed setting) to the host, after
  // `delayMs` more than the link's own latency.
  void SendUnsolicited(std::vector<uint8_t> report, uint32_t delayMs = 0);

 protected:
  virtual void HandleOutput(const uint8_t* /*report*/, size_t /*size*/) {}
  virtual bool HandleGetFeature(uint8_t* /*buf*/, size_t /*size*/) { return false; }
  virtual bool HandleSetFeature(const uint8_t* /*buf*/, size_t /*size*/) { return false; }

  // An answer to the command being handled: the answer faults apply to it.
  void Answer(std::vector<uint8_t> report);
  uint32_t Tick() const { return link_ ? link_->Tick() : 0; }

 private:
  void Log(TrafficEntry::Kind kind, const uint8_t* bytes, size_t size, bool ok, uint32_t hostTick);

  EmulatedIdentity identity_;
  DeviceLink* link_ = nullptr;
  std::vector<TrafficEntry> traffic_;
  FaultPlan faults_;
  std::function<void()> observer_;
};

}  // namespace merovane
