#include "sim/emulated_bus.h"

namespace merovane {

class EmulatedBus::Link : public DeviceLink, public std::enable_shared_from_this<Link> {
 public:
  Link(EmulatedBus& bus, EmulatedDevice& device) : bus_(bus), device_(device) {}

  void SendInput(std::vector<uint8_t> report, uint32_t delayMs) override {
    if (!plugged_) return;
    std::weak_ptr<Link> weak = shared_from_this();
    uint64_t session = openSession_;
    bus_.runtime().StartTimer(kFrameMs + delayMs, false, [weak, session, report = std::move(report)] {
      auto self = weak.lock();
      if (!self || !self->plugged_ || self->openSession_ != session || !self->sink_) return;
      self->sink_(report);
    });
  }
  uint32_t Tick() const override { return bus_.runtime().Tick(); }
  void RequestUnplug() override {
    if (plugged_) bus_.Unplug(device_);
  }

  // Host side.
  int Write(const uint8_t* report, size_t size) {
    if (!plugged_ || !sink_) return -1;
    std::weak_ptr<Link> weak = shared_from_this();
    std::vector<uint8_t> bytes(report, report + size);
    uint32_t sent = Tick();
    bus_.runtime().StartTimer(kFrameMs, false, [weak, sent, bytes = std::move(bytes)] {
      auto self = weak.lock();
      if (!self || !self->plugged_) return;
      self->device_.ReceiveOutput(bytes.data(), bytes.size(), sent);
    });
    return static_cast<int>(size);
  }
  bool GetFeature(uint8_t* buf, size_t size) { return plugged_ && device_.ReceiveGetFeature(buf, size); }
  bool SetFeature(const uint8_t* buf, size_t size) { return plugged_ && device_.ReceiveSetFeature(buf, size); }
  bool Open(HidTransport::InputSink sink) {
    if (!plugged_) return false;
    sink_ = std::move(sink);
    ++openSession_;
    return true;
  }
  void Close() {
    sink_ = nullptr;
    ++openSession_;
  }

  EmulatedBus& bus_;
  EmulatedDevice& device_;
  bool plugged_ = true;
  uint64_t handle_ = 0;
  uint64_t openSession_ = 0;
  HidTransport::InputSink sink_;
};

class EmulatedBus::Transport : public HidTransport {
 public:
  explicit Transport(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  bool Open(InputSink sink) override { return link_->Open(std::move(sink)); }
  void Close() override { link_->Close(); }
  int Write(const uint8_t* report, size_t size) override { return link_->Write(report, size); }
  int GetFeature(uint8_t* buf, size_t size) override {
    return link_->GetFeature(buf, size) ? static_cast<int>(size) : -1;
  }
  bool SetFeature(const uint8_t* buf, size_t size) override { return link_->SetFeature(buf, size); }

 private:
  std::shared_ptr<Link> link_;
};

EmulatedBus::EmulatedBus(HidController& controller) : controller_(controller) {}

EmulatedBus::~EmulatedBus() {
  for (auto& [device, link] : links_) {
    link->plugged_ = false;
    const_cast<EmulatedDevice*>(device)->Disconnect();
  }
}

void EmulatedBus::Plug(EmulatedDevice& device) {
  if (links_.count(&device)) return;
  auto link = std::make_shared<Link>(*this, device);
  device.Connect(link.get());
  const auto& id = device.Identity();
  HidDeviceInfo info;
  info.vendorId = id.vendorId;
  info.productId = id.productId;
  info.version = id.version;
  info.productName = id.productName;
  info.busNumber = id.busNumber;
  info.path = "emulated:" + std::to_string(reinterpret_cast<uintptr_t>(&device));
  info.reportDescriptor = id.reportDescriptor;
  link->handle_ = controller_.Plug(std::move(info), std::make_unique<Transport>(link));
  links_[&device] = link;
}

void EmulatedBus::Unplug(EmulatedDevice& device) {
  auto it = links_.find(&device);
  if (it == links_.end()) return;
  auto link = it->second;
  links_.erase(it);
  link->plugged_ = false;
  device.Disconnect();
  controller_.Unplug(link->handle_);
}

bool EmulatedBus::IsPlugged(const EmulatedDevice& device) const { return links_.count(&device) != 0; }

}  // namespace merovane
