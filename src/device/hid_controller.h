// The HID controller: the one place USB HID traffic goes through. Backends (hidraw, the emulated
// bus, the hid socket) plug interfaces in and out from any thread; the controller hands devices
// to the models (check-out), delivers their input reports on the main thread in arrival order,
// and raises a device-change event on the main thread whenever interfaces arrive or leave.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "device/hid_descriptor.h"

namespace merovane {

// What a backend knows of an interface before it is opened.
struct HidDeviceInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;  // bcdDevice
  std::u16string productName;
  // Identifies the physical device on its bus; both interfaces of one device share it, and it
  // changes when the device re-enumerates.
  uint32_t busNumber = 0;
  std::string path;  // backend's own name for the interface (for diagnostics)
  std::vector<uint8_t> reportDescriptor;
};

// One interface as a backend drives it. Called on the main thread only.
class HidTransport {
 public:
  using InputSink = std::function<void(std::vector<uint8_t> report)>;
  virtual ~HidTransport() = default;
  // Opens the interface for reading and writing; from then on every input report (report id in
  // byte 0, 0 without report ids) goes to `sink`, from any thread, in arrival order.
  virtual bool Open(InputSink sink) = 0;
  // Stops the input reports; no call of the sink follows.
  virtual void Close() = 0;
  // Writes one output report (id in byte 0); bytes written, or -1.
  virtual int Write(const uint8_t* report, size_t size) = 0;
  // Feature reports, id in byte 0 of buf. GetFeature gives the number of bytes the device
  // answered (report id included), or -1.
  virtual int GetFeature(uint8_t* buf, size_t size) = 0;
  virtual bool SetFeature(const uint8_t* buf, size_t size) = 0;
};

class HidController;

// A plugged-in interface, as the models see it. The object stays valid until it is checked in,
// even after the device has gone.
class HidDevice {
 public:
  const HidDeviceInfo& Info() const { return info_; }
  const HidReportLayout& Caps() const { return caps_; }
  bool DescriptorValid() const { return descriptorValid_; }
  uint16_t VendorId() const { return info_.vendorId; }
  uint16_t ProductId() const { return info_.productId; }
  uint16_t Version() const { return info_.version; }
  const std::u16string& ProductName() const { return info_.productName; }
  uint32_t BusNumber() const { return info_.busNumber; }
  uint64_t Handle() const { return handle_; }

  bool IsPluggedIn() const { return pluggedIn_; }
  bool IsCheckedOut() const { return checkedOut_; }
  bool IsOpen() const { return open_; }
  // True when a report of the given type declares report id `id`.
  bool HasReportId(HidReportType type, uint8_t id) const;

  // The transfer primitives; all fail on a device that is not open or no longer plugged in.
  bool WriteFile(const uint8_t* report, size_t size, size_t* written);
  // True only when the device answered the whole report asked for: a shorter answer is a failed
  // read, never a report padded with zeros.
  bool GetFeature(uint8_t* buf, size_t size);
  bool SetFeature(const uint8_t* buf, size_t size);

 private:
  friend class HidController;
  HidDeviceInfo info_;
  HidReportLayout caps_;
  bool descriptorValid_ = false;
  std::unique_ptr<HidTransport> transport_;
  uint64_t handle_ = 0;
  bool pluggedIn_ = true;
  bool checkedOut_ = false;
  bool open_ = false;
};

class HidController {
 public:
  // Input reports of one device waiting for the main thread at most; more are dropped, as the
  // kernel's hidraw queue drops them, so a device flooding reports while the main thread waits
  // for an answer cannot grow the program without bound.
  static constexpr int kMaxPendingInputReports = 64;

  using DeviceChangeHandler = std::function<void()>;
  using DeviceDataHandler =
      std::function<void(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size)>;

  explicit HidController(Runtime& runtime);
  ~HidController();
  HidController(const HidController&) = delete;
  HidController& operator=(const HidController&) = delete;

  Runtime& runtime() { return runtime_; }

  DeviceChangeHandler OnDeviceChange;
  DeviceDataHandler OnDeviceData;

  // Backends, any thread: an interface arrived or left. Plug returns the handle that Unplug takes.
  uint64_t Plug(HidDeviceInfo info, std::unique_ptr<HidTransport> transport);
  void Unplug(uint64_t handle);

  // Main thread: offers each plugged-in device that is not checked out to `accept`, in arrival
  // order; the first accepted one that opens is checked out and returned. Its input reports go to
  // OnDeviceData in arrival order (at most kMaxPendingInputReports waiting).
  HidDevice* CheckOutByCallback(const std::function<bool(HidDevice&)>& accept);
  // Releases a checked-out device and clears the reference.
  void CheckIn(HidDevice*& device);

  // Plugged-in devices in arrival order.
  std::vector<HidDevice*> Devices() const;

 private:
  void Arrive(uint64_t handle, HidDeviceInfo info, std::unique_ptr<HidTransport> transport);
  void Leave(uint64_t handle);
  void Deliver(uint64_t handle, std::vector<uint8_t> report);

  Runtime& runtime_;
  std::mutex handleMutex_;
  uint64_t nextHandle_ = 1;
  // Plugged-in devices in arrival order, and gone devices still checked out.
  std::vector<std::shared_ptr<HidDevice>> plugged_;
  std::vector<std::shared_ptr<HidDevice>> orphans_;
  std::shared_ptr<bool> alive_;
};

}  // namespace merovane
