#include "sim/emulated_bus.h"

namespace merovane {

class EmulatedBus::Link : public DeviceLink, public std::enable_shared_from_this<Link> {
 public:
  Link(EmulatedBus& bus, EmulatedDevice& device) : bus_(bus), device_(device) {}

  void SendInput(std::vector<uint8_t> report, uint32_t delayMs) override {
    if (!plugged_) return;
    std::weak_ptr<Link> weak = shared_from_this();
    uint64_t session = openSession_;
    // The report leaves at the device's frame and reaches the host one frame (plus the delay)
    // later. A frame handled late by a real clock has already used up part of that.
    uint32_t interval = kFrameMs + delayMs;
    if (inFrame_) {
      auto late = static_cast<int32_t>(bus_.runtime().Tick() - frameTick_);
      if (late > 0) interval = static_cast<uint32_t>(late) >= interval ? 0 : interval - static_cast<uint32_t>(late);
    }
    bus_.runtime().StartTimer(interval, false, [weak, session, report = std::move(report)]() mutable {
      auto self = weak.lock();
      if (!self || !self->plugged_ || self->openSession_ != session || !self->sink_) return;
      self->sink_(std::move(report));
    });
  }
  // Inside a frame the device lives at the frame's tick, however late a real clock handles it.
  uint32_t Tick() const override { return inFrame_ ? frameTick_ : bus_.runtime().Tick(); }
  void RequestUnplug() override {
    if (plugged_) bus_.Unplug(device_);
  }

  // Host side.
  int Write(const uint8_t* report, size_t size) {
    if (!plugged_ || !sink_) return -1;
    std::weak_ptr<Link> weak = shared_from_this();
    std::vector<uint8_t> bytes(report, report + size);
    uint32_t sent = Tick();
    // The device takes the report at the next frame; whatever it answers needs another frame to
    // reach the host, so a waiting host need not wake for the first frame, only for the answer.
    bus_.runtime().StartLateTimer(kFrameMs, kFrameMs, [weak, sent, bytes = std::move(bytes)] {
      auto self = weak.lock();
      if (!self || !self->plugged_) return;
      self->inFrame_ = true;
      self->frameTick_ = sent + kFrameMs;
      self->device_.ReceiveOutput(bytes.data(), bytes.size(), sent);
      self->inFrame_ = false;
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
  bool inFrame_ = false;
  uint32_t frameTick_ = 0;
};

class EmulatedBus::Transport : public HidTransport {
 public:
  explicit Transport(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  bool Open(InputSink sink) override { return link_->Open(std::move(sink)); }
  void Close() override { link_->Close(); }
  int Write(const uint8_t* report, size_t size) override { return link_->Write(report, size); }
  bool GetFeature(uint8_t* buf, size_t size) override { return link_->GetFeature(buf, size); }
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
