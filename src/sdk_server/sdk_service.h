// The lighting server's protocol logic, apart from any socket: each connected device of the
// catalogue is one controller; requests of every client are answered, and lighting requests reach
// the devices through their adapters on the main thread.
//
// Pacing: a client may send colours faster than a device takes them. Each controller keeps only
// the latest colours and mode asked for and one frame at a time goes out; a frame that ends with
// newer colours waiting sends them next. Nothing queues per request, so a fast client costs memory
// for one frame per device whatever its rate.
//
// Bad input never ends the server: a request the server cannot make sense of (a size that
// disagrees with its content, an unknown packet, a controller index or LED count that does not
// match) changes nothing and is not answered, except a controller data request for an index the
// server does not have, which gets an empty answer so that the client does not wait for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "device/catalogue_hooks.h"
#include "sdk_server/lighting_adapter.h"
#include "sdk_server/sdk_protocol.h"

namespace merovane::sdk {

class SdkService {
 public:
  // How often the catalogue is looked at for devices that came or went.
  static constexpr uint32_t kDeviceCheckMs = 250;
  // A device busy with an exchange of its own is asked again this much later.
  static constexpr uint32_t kRetryMs = 2;
  // Profiles the server lists: our five profiles, the same slot on every device.
  static constexpr int kProfileSlots = 5;
  static constexpr size_t kMaxClientName = 256;

  struct Transport {
    std::function<void(uint64_t connection, std::vector<uint8_t> bytes)> send;
  };

  SdkService(Runtime& runtime, ModelList& models, Transport transport);
  ~SdkService();
  SdkService(const SdkService&) = delete;
  SdkService& operator=(const SdkService&) = delete;

  // A client connected or went away.
  void Opened(uint64_t connection);
  void Closed(uint64_t connection);
  // One request of a client.
  void Handle(uint64_t connection, const Packet& packet);

  // Looks at the catalogue now; when the devices listed changed, every client that understands it
  // is told (DEVICE_LIST_UPDATED). Also runs every kDeviceCheckMs by itself.
  void RefreshDevices();

  // Whether a change of `profile` on `device` may be made now (the one live model's rules); false
  // with the reason. Unset: every change is allowed.
  std::function<bool(TClassDevice& device, int profile, std::string* why)> changeGate;
  // A profile of `device` was stored or made active: the views follow.
  std::function<void(TClassDevice& device)> onProfileChanged;

  size_t ControllerCount() const { return controllers_.size(); }
  size_t ClientCount() const { return clients_.size(); }
  // Frames and modes that went to the devices so far (benchmarks, tests).
  uint64_t FramesSent() const { return framesSent_; }
  // The client name a connection gave, empty when none.
  std::string ClientName(uint64_t connection) const;
  uint32_t ClientVersion(uint64_t connection) const;

 private:
  struct Client {
    uint32_t version = 0;  // negotiated; 0 until the client asks
    std::string name;
  };
  struct Control {
    TClassDevice* model = nullptr;
    int32_t attachSerial = 0;
    std::unique_ptr<LightingAdapter> adapter;
    Controller base;  // the description from the active profile, as last read
    std::vector<uint32_t> colours;
    int activeMode = 0;
    std::map<int, Mode> modeValues;  // values a client set, by mode index
    bool pending = false;            // the device should show colours / active mode again
    std::optional<std::pair<int, Mode>> pendingSave;
    std::optional<int> pendingLoad;
    bool scheduled = false;
    bool sending = false;
    bool gone = false;
  };
  using ControlPtr = std::shared_ptr<Control>;

  void Send(uint64_t connection, uint32_t device, uint32_t id, std::vector<uint8_t> payload = {});
  Controller Described(Control& c);
  void ResetFromProfile(Control& c);
  ControlPtr ControlAt(uint32_t index) const;
  void ShowColours(const ControlPtr& c, size_t firstChanged);
  void HandleMode(uint32_t version, const ControlPtr& c, std::span<const uint8_t> payload, bool save);
  void LoadProfile(const std::string& name);
  void Schedule(const ControlPtr& c, uint32_t delayMs = 0);
  void Pump(const ControlPtr& c);

  Runtime& runtime_;
  ModelList& models_;
  Transport transport_;
  std::map<uint64_t, Client> clients_;
  std::vector<ControlPtr> controllers_;
  uint64_t framesSent_ = 0;
  Runtime::TimerId checkTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace merovane::sdk
