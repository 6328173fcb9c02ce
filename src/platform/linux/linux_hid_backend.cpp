#include "platform/linux/linux_hid_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "core/files.h"
#include "core/wide_text.h"

namespace merovane {

namespace linux_hid {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses all of `s` as hexadecimal into at most 32 bits.
bool ParseHex32(std::string_view s, uint32_t& value) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  value = v;
  return true;
}

}  // namespace

bool ParseHidId(std::string_view text, uint16_t& vendorId, uint16_t& productId) {
  text = Trim(text);
  size_t first = text.find(':');
  if (first == std::string_view::npos) return false;
  size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  uint32_t bus, vendor, product;
  if (!ParseHex32(text.substr(0, first), bus)) return false;
  if (!ParseHex32(text.substr(first + 1, second - first - 1), vendor)) return false;
  if (!ParseHex32(text.substr(second + 1), product)) return false;
  if (vendor > 0xFFFF || product > 0xFFFF) return false;
  vendorId = static_cast<uint16_t>(vendor);
  productId = static_cast<uint16_t>(product);
  return true;
}

bool ParseHex16(std::string_view text, uint16_t& value) {
  uint32_t v;
  if (!ParseHex32(Trim(text), v) || v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

bool ParseDecimal(std::string_view text, uint32_t& value) {
  text = Trim(text);
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  value = v;
  return true;
}

}  // namespace linux_hid

namespace {

bool DebugEnabled() {
  static const bool on = std::getenv("MEROVANE_DEBUG") != nullptr;
  return on;
}

[[gnu::format(printf, 1, 2)]] void Debug(const char* format, ...) {
  if (!DebugEnabled()) return;
  std::va_list args;
  va_start(args, format);
  std::fputs("merovane hid: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// hidapi wants hid_init before its first use and hid_exit after its last; transports come and go
// on their own, so they share one count.
std::mutex hidapiMutex;
int hidapiUsers = 0;

bool AcquireHidapi() {
  std::lock_guard<std::mutex> lock(hidapiMutex);
  if (hidapiUsers == 0 && hid_init() != 0) return false;
  ++hidapiUsers;
  return true;
}

void ReleaseHidapi() {
  std::lock_guard<std::mutex> lock(hidapiMutex);
  if (hidapiUsers > 0 && --hidapiUsers == 0) hid_exit();
}

// Largest report hidraw hands out, plus the id byte we may prepend.
constexpr size_t kMaxReportBytes = 16384;
// How long one read waits before the reader looks at its stop flag again.
constexpr int kReadWaitMs = 20;

// hidapi 0.13 writes into a handle it has just freed when the node it opens does not answer as
// a hidraw device (a node reused by something else, or the wrong path), so the node is checked
// first. The check leaves only the moment between hidapi's own open and its first request, when a
// device unplugged just then could still hit that fault.
bool AnswersAsHidraw(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  int descriptorSize = 0;
  bool ok = ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) >= 0;
  ::close(fd);
  return ok;
}

// One hidraw interface over hidapi. The reader thread and the main thread each get their own
// handle: hidapi keeps per-handle state (its last error) that is not safe to share between
// threads, and hidraw gives every open file its own copy of the input reports, so the reads never
// have to wait for a write or a feature report, nor the other way round.
class HidrawTransport : public HidTransport {
 public:
  HidrawTransport(std::string path, bool usesReportIds, std::optional<std::vector<uint8_t>> onlyInputIds)
      : path_(std::move(path)), usesReportIds_(usesReportIds), onlyInputIds_(std::move(onlyInputIds)) {}
  ~HidrawTransport() override { Close(); }

  bool Open(InputSink sink) override {
    if (io_) return true;
    if (!AnswersAsHidraw(path_)) {
      Debug("cannot open %s: %s", path_.c_str(), std::strerror(errno));
      return false;
    }
    if (!AcquireHidapi()) return false;
    io_ = hid_open_path(path_.c_str());
    input_ = io_ ? hid_open_path(path_.c_str()) : nullptr;
    if (!io_ || !input_) {
      Debug("cannot open %s: %s", path_.c_str(), std::strerror(errno));
      if (io_) hid_close(io_);
      io_ = nullptr;
      input_ = nullptr;
      ReleaseHidapi();
      return false;
    }
    sink_ = std::move(sink);
    stop_ = false;
    reader_ = std::thread(&HidrawTransport::ReadLoop, this);
    Debug("opened %s", path_.c_str());
    return true;
  }

  void Close() override {
    if (!io_) return;
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    hid_close(input_);
    hid_close(io_);
    input_ = nullptr;
    io_ = nullptr;
    sink_ = nullptr;
    ReleaseHidapi();
    Debug("closed %s", path_.c_str());
  }

  int Write(const uint8_t* report, size_t size) override {
    if (!io_) return -1;
    return hid_write(io_, report, size);
  }

  int GetFeature(uint8_t* buf, size_t size) override {
    if (!io_) return -1;
    // The count includes the report id byte; a device may answer shorter than asked.
    return hid_get_feature_report(io_, buf, size);
  }

  bool SetFeature(const uint8_t* buf, size_t size) override {
    if (!io_) return false;
    return hid_send_feature_report(io_, buf, size) >= 0;
  }

 private:
  void ReadLoop() {
    std::vector<uint8_t> buf(kMaxReportBytes + 1);
    // Without report ids hidraw hands out the bare report; the controller wants id 0 in front.
    uint8_t* dst = usesReportIds_ ? buf.data() : buf.data() + 1;
    buf[0] = 0;
    while (!stop_) {
      int n = hid_read_timeout(input_, dst, kMaxReportBytes, kReadWaitMs);
      if (n < 0) {
        // The interface has gone (or failed); the udev monitor reports the removal.
        Debug("read from %s ended", path_.c_str());
        break;
      }
      if (n == 0) continue;
      if (onlyInputIds_ && std::find(onlyInputIds_->begin(), onlyInputIds_->end(), buf[0]) == onlyInputIds_->end()) {
        continue;  // a report of another top-level collection on the same node
      }
      size_t total = static_cast<size_t>(n) + (usesReportIds_ ? 0 : 1);
      sink_(std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(total)));
    }
  }

  std::string path_;
  bool usesReportIds_;
  std::optional<std::vector<uint8_t>> onlyInputIds_;
  hid_device* io_ = nullptr;     // main thread: writes and feature reports
  hid_device* input_ = nullptr;  // reader thread only
  std::atomic<bool> stop_{false};
  std::thread reader_;
  InputSink sink_;
};

}  // namespace

std::unique_ptr<HidTransport> linux_hid::MakeHidrawTransport(std::string path, bool usesReportIds,
                                                             std::optional<std::vector<uint8_t>> onlyInputIds) {
  return std::make_unique<HidrawTransport>(std::move(path), usesReportIds, std::move(onlyInputIds));
}

std::vector<linux_hid::CollectionPlan> linux_hid::PlanCollections(const std::vector<uint8_t>& descriptor) {
  std::vector<CollectionPlan> plans;
  auto pieces = SplitTopLevelCollections(descriptor.data(), descriptor.size());
  for (auto& piece : pieces) {
    CollectionPlan plan;
    HidReportLayout layout;
    ParseReportDescriptor(piece.data(), piece.size(), layout);
    plan.usesReportIds = layout.usesReportIds;
    // Without report ids nothing tells the collections' reports apart; each then sees them all.
    if (pieces.size() > 1 && layout.usesReportIds) plan.onlyInputIds = layout.inputIds;
    plan.descriptor = std::move(piece);
    plans.push_back(std::move(plan));
  }
  return plans;
}

namespace {

std::string SysAttr(udev_device* dev, const char* name) {
  const char* v = udev_device_get_sysattr_value(dev, name);
  return v ? std::string(v) : std::string();
}

}  // namespace

LinuxHidBackend::LinuxHidBackend(HidController& controller) : controller_(controller) {}

LinuxHidBackend::~LinuxHidBackend() { Stop(); }

bool LinuxHidBackend::Start() {
  if (started_) return true;
  udev_ = udev_new();
  if (!udev_) {
    Debug("udev is not available");
    return false;
  }

  // The monitor starts receiving before the enumeration, so that an interface arriving in
  // between is not missed; one seen twice is recognised by its devnode.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_) {
    udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
    if (udev_monitor_enable_receiving(monitor_) < 0) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
  }
  if (!monitor_) Debug("no udev monitor: interfaces plugged in later will not be seen");

  if (udev_enumerate* en = udev_enumerate_new(udev_)) {
    udev_enumerate_add_match_subsystem(en, "hidraw");
    udev_enumerate_scan_devices(en);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
      udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (!dev) continue;
      Add(dev);
      udev_device_unref(dev);
    }
    udev_enumerate_unref(en);
  }

  if (monitor_) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
      Debug("no eventfd: %s", std::strerror(errno));
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    } else {
      thread_ = std::thread(&LinuxHidBackend::MonitorLoop, this);
    }
  }
  started_ = true;
  return true;
}

void LinuxHidBackend::Stop() {
  if (!started_) return;
  if (thread_.joinable()) {
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
      Debug("cannot wake the udev monitor: %s", std::strerror(errno));
    }
    thread_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  stopFd_ = -1;
  if (monitor_) udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  udev_unref(udev_);
  udev_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [path, known] : known_)
      for (uint64_t handle : known.handles) controller_.Unplug(handle);
    known_.clear();
  }
  started_ = false;
}

std::vector<std::string> LinuxHidBackend::KnownPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (auto& [path, known] : known_) out.push_back(path);
  return out;
}

void LinuxHidBackend::MonitorLoop() {
  pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      Debug("udev monitor poll failed: %s", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      udev_device* dev = udev_monitor_receive_device(monitor_);
      if (!dev) continue;
      const char* action = udev_device_get_action(dev);
      if (action && std::strcmp(action, "add") == 0) Add(dev);
      else if (action && std::strcmp(action, "remove") == 0) Remove(dev);
      udev_device_unref(dev);
    } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      Debug("udev monitor closed");
      return;
    }
  }
}

void LinuxHidBackend::Add(udev_device* raw) {
  const char* devnode = udev_device_get_devnode(raw);
  if (!devnode) return;
  // Parents belong to `raw` and are freed with it.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr);
  if (!hid) {
    Debug("%s has no hid parent", devnode);
    return;
  }
  HidDeviceInfo info;
  info.path = devnode;
  const char* hidId = udev_device_get_property_value(hid, "HID_ID");
  if (!hidId || !linux_hid::ParseHidId(hidId, info.vendorId, info.productId)) {
    Debug("%s has no readable HID_ID", devnode);
    return;
  }

  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device");
  if (usb) {
    linux_hid::ParseHex16(SysAttr(usb, "bcdDevice"), info.version);
    std::string product = SysAttr(usb, "product");
    info.productName = Utf8ToUtf16(product);
    uint32_t busnum = 0, devnum = 0;
    linux_hid::ParseDecimal(SysAttr(usb, "busnum"), busnum);
    linux_hid::ParseDecimal(SysAttr(usb, "devnum"), devnum);
    info.busNumber = linux_hid::UsbBusNumber(busnum, devnum);
  } else {
    // Not on USB (Bluetooth, I2C, uhid): no USB address, so the hidraw node's own number stands
    // in, on a bus number no USB host uses.
    info.busNumber = 0xFFFF0000u | (minor(udev_device_get_devnum(raw)) & 0xFFFF);
  }
  if (info.productName.empty()) {
    if (const char* name = udev_device_get_property_value(hid, "HID_NAME")) info.productName = Utf8ToUtf16(name);
  }

  // A report descriptor is at most 4096 bytes long; sysfs lets everyone read it.
  if (const char* hidPath = udev_device_get_syspath(hid)) {
    auto bytes = ReadFileBytes(std::string(hidPath) + "/report_descriptor", 4096);
    if (bytes) info.reportDescriptor = std::move(*bytes);
  }
  auto plans = linux_hid::PlanCollections(info.reportDescriptor);

  std::lock_guard<std::mutex> lock(mutex_);
  auto it = known_.find(info.path);
  if (it != known_.end()) {
    // Seen by both the enumeration and the monitor; a different address means the removal of
    // the previous device on this node was missed.
    if (it->second.busNumber == info.busNumber) return;
    for (uint64_t handle : it->second.handles) controller_.Unplug(handle);
    known_.erase(it);
  }
  Debug("plug %s %04x:%04x version %04x bus %08x descriptor %zu bytes, %zu collection(s)", devnode, info.vendorId,
        info.productId, info.version, info.busNumber, info.reportDescriptor.size(), plans.size());
  Known known;
  known.busNumber = info.busNumber;
  for (auto& plan : plans) {
    HidDeviceInfo part = info;
    part.reportDescriptor = std::move(plan.descriptor);
    known.handles.push_back(controller_.Plug(
        std::move(part), linux_hid::MakeHidrawTransport(info.path, plan.usesReportIds, std::move(plan.onlyInputIds))));
  }
  known_[info.path] = std::move(known);
}

void LinuxHidBackend::Remove(udev_device* raw) {
  const char* devnode = udev_device_get_devnode(raw);
  if (!devnode) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = known_.find(devnode);
  if (it == known_.end()) return;
  Debug("unplug %s", devnode);
  for (uint64_t handle : it->second.handles) controller_.Unplug(handle);
  known_.erase(it);
}

}  // namespace merovane
