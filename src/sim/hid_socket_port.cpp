/*
 * Lets emulated devices connect to a socket path, one peer per device keyed by the device's
 * address, and runs delayed callbacks on a worker thread. Plug, Unplug, IsPlugged and Connected
 * share peers_ under mutex_. After puts callbacks into tasks_, a multimap ordered by due time, and
 * Run takes them out as they come due. Stop ends the thread first and only then stops the peers.
 */
#include "sim/hid_socket_port.h"

namespace merovane {

// The thread starts here, in the initializer list, before the body runs. This works only because
// thread_ is declared last, after mutex_, wake_, tasks_ and the flags that Run reads.
HidSocketPort::HidSocketPort(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}

HidSocketPort::~HidSocketPort() { Stop(); }

void HidSocketPort::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  // When Stop has already been called, the destructor calls it again; the joinable check means the
  // second call joins nothing.
  if (thread_.joinable()) thread_.join();
  std::map<const EmulatedDevice*, std::unique_ptr<HidSocketPeer>> peers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The peers are moved out under the lock and stopped after it is released.
    peers.swap(peers_);
  }
  for (auto& [device, peer] : peers) peer->Stop();
}

void HidSocketPort::Plug(EmulatedDevice& device) {
  std::unique_ptr<HidSocketPeer> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(&device);
    if (it != peers_.end()) {
      // Still connected: plugged in already. A connection the program closed is made anew.
      if (it->second->Connected()) return;
      old = std::move(it->second);
      peers_.erase(it);
    }
  }
  // The old peer is stopped outside the lock and before its replacement starts.
  if (old) old->Stop();
  auto peer = std::make_unique<HidSocketPeer>(device);
  bool ok = peer->Start(path_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ok) {
    // Once failed_ is set it is never cleared. The device is left with no peer.
    failed_ = true;
    return;
  }
  peers_[&device] = std::move(peer);
}

void HidSocketPort::Unplug(EmulatedDevice& device) {
  std::unique_ptr<HidSocketPeer> peer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = peers_.find(&device);
    if (it == peers_.end()) return;
    peer = std::move(it->second);
    peers_.erase(it);
  }
  peer->Stop();
}

bool HidSocketPort::IsPlugged(const EmulatedDevice& device) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = peers_.find(&device);
  return it != peers_.end() && it->second->Connected();
}

void HidSocketPort::After(uint32_t ms, std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    tasks_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(fn));
  }
  wake_.notify_all();
}

bool HidSocketPort::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

int HidSocketPort::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (auto& [device, peer] : peers_) n += peer->Connected() ? 1 : 0;
  return n;
}

bool HidSocketPort::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ || !tasks_.empty();
}

void HidSocketPort::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = tasks_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // Returns early when After queues a task that is due sooner, because After calls notify_all.
      wake_.wait_until(lock, due);
      continue;
    }
    auto fn = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    // Pending keeps reporting true while a task runs, even though tasks_ is already empty.
    running_ = true;
    // The lock is released around fn so that the task can call Plug, Unplug or After, which take
    // mutex_ themselves.
    lock.unlock();
    fn();
    lock.lock();
    running_ = false;
  }
}

}  // namespace merovane
