/*
 * Runs the HID devices between backend threads and the main thread. Plug and Unplug only post
 * tasks to the Runtime, and Arrive and Leave then add devices to or remove them from plugged_ on
 * the main thread. CheckOutByCallback opens a device's transport with a sink. The sink counts the
 * reports that are waiting and posts each one to Deliver, which passes it to OnDeviceData. Each
 * posted task holds a weak pointer to alive_ and does nothing once the controller has been
 * destroyed. A checked-out device that is unplugged moves to orphans_, so the model's pointer
 * stays valid until CheckIn.
 */
#include "device/hid_controller.h"

#include <algorithm>
#include <atomic>

namespace merovane {

// Searches the report ids the parsed descriptor listed for that report type.
bool HidDevice::HasReportId(HidReportType type, uint8_t id) const {
  const auto& ids = caps_.Ids(type);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Sets `*written` to 0 before any check, so every failure leaves it at 0. A short write still
// returns true, with the byte count actually written.
bool HidDevice::WriteFile(const uint8_t* report, size_t size, size_t* written) {
  if (written) *written = 0;
  if (!open_ || !pluggedIn_ || !transport_ || size == 0) return false;
  int n = transport_->Write(report, size);
  if (n < 0) return false;
  if (written) *written = static_cast<size_t>(n);
  return true;
}

// A short answer counts as a failure. For example, asking for 65 bytes when the device answers 60
// returns false.
bool HidDevice::GetFeature(uint8_t* buf, size_t size) {
  if (!open_ || !pluggedIn_ || !transport_ || size == 0) return false;
  return transport_->GetFeature(buf, size) == static_cast<int>(size);
}

bool HidDevice::SetFeature(const uint8_t* buf, size_t size) {
  if (!open_ || !pluggedIn_ || !transport_ || size == 0) return false;
  return transport_->SetFeature(buf, size);
}

// alive_ is owned only by the controller. Posted tasks hold weak copies of it, which expire when
// the controller is destroyed.
HidController::HidController(Runtime& runtime) : runtime_(runtime), alive_(std::make_shared<bool>(true)) {}

// Closing every open transport, including those of gone devices that are still checked out, stops
// further sink calls from backend threads.
HidController::~HidController() {
  *alive_ = false;
  for (auto& d : plugged_)
    if (d->open_) d->transport_->Close();
  for (auto& d : orphans_)
    if (d->open_ && d->transport_) d->transport_->Close();
}

// Backends may call from several threads, so handles are taken under the mutex. They start at 1
// and are never reused.
uint64_t HidController::Plug(HidDeviceInfo info, std::unique_ptr<HidTransport> transport) {
  uint64_t handle;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    handle = nextHandle_++;
  }
  std::weak_ptr<bool> alive = alive_;
  // Moves the move-only transport into a shared holder so the posted lambda can be copied.
  auto shared = std::make_shared<std::unique_ptr<HidTransport>>(std::move(transport));
  runtime_.Post([this, alive, handle, info = std::move(info), shared]() mutable {
    if (alive.expired()) return;
    Arrive(handle, std::move(info), std::move(*shared));
  });
  return handle;
}

void HidController::Unplug(uint64_t handle) {
  std::weak_ptr<bool> alive = alive_;
  runtime_.Post([this, alive, handle] {
    if (alive.expired()) return;
    Leave(handle);
  });
}

// Runs on the main thread. A device whose descriptor fails to parse is still listed; the models
// can see this through DescriptorValid.
void HidController::Arrive(uint64_t handle, HidDeviceInfo info, std::unique_ptr<HidTransport> transport) {
  auto dev = std::make_shared<HidDevice>();
  dev->handle_ = handle;
  dev->descriptorValid_ =
      ParseReportDescriptor(info.reportDescriptor.data(), info.reportDescriptor.size(), dev->caps_);
  dev->info_ = std::move(info);
  dev->transport_ = std::move(transport);
  plugged_.push_back(dev);
  if (OnDeviceChange) OnDeviceChange();
}

// Unknown or already removed handles are ignored. The interface is marked as gone and closed. Only
// a checked-out device is kept, in orphans_. Any other device is freed when `dev` goes out of
// scope.
void HidController::Leave(uint64_t handle) {
  auto it = std::find_if(plugged_.begin(), plugged_.end(), [&](auto& d) { return d->handle_ == handle; });
  if (it == plugged_.end()) return;
  auto dev = *it;
  plugged_.erase(it);
  dev->pluggedIn_ = false;
  if (dev->open_) {
    dev->transport_->Close();
    dev->open_ = false;
  }
  if (dev->checkedOut_) orphans_.push_back(dev);
  if (OnDeviceChange) OnDeviceChange();
}

// Byte 0 is the report id and the rest is data. Reports that were still queued after CheckIn, or
// after the interface closed, are dropped here.
void HidController::Deliver(uint64_t handle, std::vector<uint8_t> report) {
  if (report.empty()) return;
  for (auto& d : plugged_) {
    if (d->handle_ != handle) continue;
    if (!d->open_ || !d->checkedOut_) return;
    auto keep = d;  // a handler may check the device in
    if (OnDeviceData) OnDeviceData(*keep, report[0], report.data() + 1, report.size() - 1);
    return;
  }
}

// A device is checked out only when `accept` returns true and its transport opens. If opening
// fails, the loop moves on to the next candidate.
HidDevice* HidController::CheckOutByCallback(const std::function<bool(HidDevice&)>& accept) {
  // A copy: the predicate must not see the list change under it, and opening cannot change it.
  auto candidates = plugged_;
  for (auto& d : candidates) {
    if (d->checkedOut_ || !d->pluggedIn_) continue;
    if (!accept(*d)) continue;
    std::weak_ptr<bool> alive = alive_;
    uint64_t handle = d->handle_;
    Runtime* rt = &runtime_;
    // The count of reports that are posted but not yet delivered. Backend threads increment it,
    // and the main-thread task decrements it.
    auto pending = std::make_shared<std::atomic<int>>(0);
    bool opened = d->transport_->Open([this, alive, handle, rt, pending](std::vector<uint8_t> report) {
      // The increment comes first, so even concurrent callers cannot exceed the limit. With 64
      // reports waiting, the 65th is dropped.
      if (pending->fetch_add(1) >= kMaxPendingInputReports) {
        pending->fetch_sub(1);
        return;
      }
      rt->Post([this, alive, handle, pending, report = std::move(report)]() mutable {
        pending->fetch_sub(1);
        if (alive.expired()) return;
        Deliver(handle, std::move(report));
      });
    });
    if (!opened) continue;
    d->open_ = true;
    d->checkedOut_ = true;
    return d.get();
  }
  return nullptr;
}

// Clears the caller's pointer before releasing the device. It then looks in plugged_ first and
// orphans_ second. Erasing an orphan drops the controller's last reference to it.
void HidController::CheckIn(HidDevice*& device) {
  if (!device) return;
  HidDevice* target = device;
  device = nullptr;
  auto release = [target](std::shared_ptr<HidDevice>& d) {
    if (d.get() != target) return false;
    if (d->open_) {
      d->transport_->Close();
      d->open_ = false;
    }
    d->checkedOut_ = false;
    return true;
  };
  for (auto& d : plugged_)
    if (release(d)) return;
  for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
    if (release(*it)) {
      orphans_.erase(it);
      return;
    }
  }
}

// Raw pointers into plugged_. Leave can remove and free a device that is not checked out, which
// makes its pointer dangle.
std::vector<HidDevice*> HidController::Devices() const {
  std::vector<HidDevice*> out;
  for (auto& d : plugged_) out.push_back(d.get());
  return out;
}

}  // namespace merovane
