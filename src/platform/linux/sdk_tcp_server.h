// The lighting server on TCP: a listening socket and one thread that accepts clients, reads and
// writes them without blocking, and cuts their byte streams into packets. Every packet is handed
// to the protocol logic (SdkService) on the main thread, in arrival order; answers go back through
// the same thread. The window and the devices never wait for a client.
//
// Limits, each per connection so that one bad client never costs the others:
// - a stream with another magic or a packet announcing more than 1 MiB: the connection is closed;
// - a client that has sent no complete packet kFirstPacketMs after connecting, or that leaves a
//   packet unfinished for kPacketMs: closed (a real client asks at once and sends whole packets);
// - packets received but not yet handled: reading pauses above kMaxPendingBytes, so a client
//   sending faster than the devices go is slowed by TCP itself instead of filling memory;
// - answers a client does not read: above kMaxOutBytes it is closed;
// - at most kMaxConnections clients at once; one more is closed as soon as it is accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "device/catalogue_hooks.h"
#include "sdk_server/sdk_service.h"

namespace merovane {

class SdkTcpServer {
 public:
  static constexpr size_t kMaxConnections = 128;
  static constexpr uint32_t kFirstPacketMs = 10000;
  static constexpr uint32_t kPacketMs = 10000;
  static constexpr size_t kMaxPendingBytes = 4u << 20;
  static constexpr size_t kMaxOutBytes = 16u << 20;
  static constexpr const char* kDefaultAddress = "127.0.0.1";

  SdkTcpServer(Runtime& runtime, ModelList& models);
  ~SdkTcpServer();
  SdkTcpServer(const SdkTcpServer&) = delete;
  SdkTcpServer& operator=(const SdkTcpServer&) = delete;

  // Listens on `address` (a numeric IPv4 or IPv6 address; empty: 127.0.0.1) and `port` (0: any
  // free port, see Port()). False, with Error() saying why, when the socket cannot be made.
  bool Start(const std::string& address, uint16_t port);
  // Closes every connection and the listening socket and waits for the thread. Safe to call twice.
  void Stop();
  bool Running() const;
  uint16_t Port() const { return port_; }
  const std::string& Error() const { return error_; }
  // Connections open right now (as the thread sees them).
  size_t LiveConnections() const;
  // Before Start: shorter time-outs (tests).
  void SetTimeouts(uint32_t firstPacketMs, uint32_t packetMs);

  // The protocol logic; lives from construction to destruction.
  sdk::SdkService& Service() { return *service_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<sdk::SdkService> service_;
  uint16_t port_ = 0;
  std::string error_;
};

}  // namespace merovane
