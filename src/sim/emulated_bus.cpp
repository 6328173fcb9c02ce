#include "sim/emulated_bus.h"

#include <deque>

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
    TakeOverdueFrames();
    uint64_t seq = nextFrame_++;
    frames_.push_back(Frame{seq, Tick(), std::vector<uint8_t>(report, report + size)});
    std::weak_ptr<Link> weak = shared_from_this();
    // The device takes the report at the next frame; whatever it answers needs another frame to
    // reach the host, so a waiting host need not wake for the first frame, only for the answer.
    bus_.runtime().StartLateTimer(kFrameMs, kFrameMs, [weak, seq] {
      if (auto self = weak.lock()) self->TakeFramesUpTo(seq);
    });
    return static_cast<int>(size);
  }
  bool GetFeature(uint8_t* buf, size_t size) {
    TakeOverdueFrames();
    return plugged_ && device_.ReceiveGetFeature(buf, size);
  }
  bool SetFeature(const uint8_t* buf, size_t size) {
    TakeOverdueFrames();
    return plugged_ && device_.ReceiveSetFeature(buf, size);
  }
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

  // An output report on its way to the device.
  struct Frame {
    uint64_t seq;
    uint32_t sent;  // the host's tick when it wrote the report
    std::vector<uint8_t> bytes;
  };

  // The device takes the reports written so far, up to `seq`, in order, each at its frame.
  void TakeFramesUpTo(uint64_t seq) {
    while (plugged_ && !frames_.empty() && frames_.front().seq <= seq) {
      Frame frame = std::move(frames_.front());
      frames_.pop_front();
      inFrame_ = true;
      frameTick_ = frame.sent + kFrameMs;
      device_.ReceiveOutput(frame.bytes.data(), frame.bytes.size(), frame.sent);
      inFrame_ = false;
    }
  }
  // Reports whose frame has passed reach the device before anything the host does now, as on a
  // clock that handles every frame on time: the device sees the transfers in the host's order.
  void TakeOverdueFrames() {
    while (plugged_ && !frames_.empty() &&
           static_cast<int32_t>(bus_.runtime().Tick() - (frames_.front().sent + kFrameMs)) > 0)
      TakeFramesUpTo(frames_.front().seq);
  }

  EmulatedBus& bus_;
  EmulatedDevice& device_;
  bool plugged_ = true;
  uint64_t handle_ = 0;
  uint64_t openSession_ = 0;
  HidTransport::InputSink sink_;
  std::deque<Frame> frames_;
  uint64_t nextFrame_ = 0;
  bool inFrame_ = false;
  uint32_t frameTick_ = 0;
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
