// The Linux HID backend: finds hidraw interfaces through udev, watches them come and go, and
// drives each one through hidapi. Interfaces are plugged into the HID controller as they are
// found; the controller parses their report descriptors and hands them to the models.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/hid_controller.h"

struct udev;
struct udev_device;
struct udev_monitor;

namespace merovane {

// Small readers of the texts udev and sysfs give, kept apart so they can be checked without
// hardware.
namespace linux_hid {

// "0003:000014A5:0000B0A1" (bus type, vendor, product in hexadecimal) → vendor and product.
bool ParseHidId(std::string_view text, uint16_t& vendorId, uint16_t& productId);
// A hexadecimal sysfs attribute such as bcdDevice "0100" (a trailing newline is allowed).
bool ParseHex16(std::string_view text, uint16_t& value);
// A decimal sysfs attribute such as busnum "3".
bool ParseDecimal(std::string_view text, uint32_t& value);
// The USB address both interfaces of one device share; it changes when the device re-enumerates.
constexpr uint32_t UsbBusNumber(uint32_t busnum, uint32_t devnum) {
  return ((busnum & 0xFFFF) << 16) | (devnum & 0xFFFF);
}

// The transport the backend gives each interface: hidapi on the hidraw node at `path`. Input
// reports reach the sink with their id in byte 0; without report ids a 0 is put in front. With
// `onlyInputIds`, only input reports of those ids reach the sink.
std::unique_ptr<HidTransport> MakeHidrawTransport(std::string path, bool usesReportIds,
                                                  std::optional<std::vector<uint8_t>> onlyInputIds = {});

// What the backend plugs in for one hidraw node. The program sees devices the way the Windows
// HID stack shows them, one per top-level collection; hidraw gives one node per USB interface,
// however many collections it holds. So a node with several top-level collections becomes one
// interface per collection, each with its own descriptor and taking only the input reports of
// its own report ids.
struct CollectionPlan {
  std::vector<uint8_t> descriptor;
  bool usesReportIds = false;
  std::optional<std::vector<uint8_t>> onlyInputIds;
};
std::vector<CollectionPlan> PlanCollections(const std::vector<uint8_t>& descriptor);

}  // namespace linux_hid

class LinuxHidBackend {
 public:
  // The controller must outlive the backend: Stop unplugs every interface the backend reported.
  explicit LinuxHidBackend(HidController& controller);
  ~LinuxHidBackend();
  LinuxHidBackend(const LinuxHidBackend&) = delete;
  LinuxHidBackend& operator=(const LinuxHidBackend&) = delete;

  // Plugs every hidraw interface present now and starts watching arrivals and removals. Returns
  // false only when udev is not usable at all; without hot-plug notifications (no netlink, as in
  // some containers) it still reports what is present.
  bool Start();
  // Stops watching and unplugs the interfaces this backend reported.
  void Stop();

  // Devnodes of the interfaces currently plugged in by this backend.
  std::vector<std::string> KnownPaths() const;

 private:
  struct Known {
    std::vector<uint64_t> handles;  // one per top-level collection
    uint32_t busNumber = 0;
  };
  void MonitorLoop();
  void Add(udev_device* rawDevice);
  void Remove(udev_device* rawDevice);

  HidController& controller_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int stopFd_ = -1;
  std::thread thread_;
  bool started_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, Known> known_;  // devnode → controller handles
};

}  // namespace merovane
