// A lighting client of our own, as any program of the OpenRGB world would be: a TCP connection
// that sends packets and collects the server's, without blocking, so that a test can let the
// program's events run while it waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sdk_server/sdk_protocol.h"

namespace merovane::testing {

class SdkTestClient {
 public:
  SdkTestClient() = default;
  ~SdkTestClient() { Disconnect(); }
  SdkTestClient(const SdkTestClient&) = delete;
  SdkTestClient& operator=(const SdkTestClient&) = delete;

  bool Connect(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Disconnect();
      return false;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  void Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void SendRaw(std::span<const uint8_t> bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      at += static_cast<size_t>(n);
    }
  }
  void Send(uint32_t device, uint32_t id, std::span<const uint8_t> payload = {}) {
    SendRaw(sdk::EncodePacket(device, id, payload));
  }

  // Reads what has arrived; true when a packet is waiting in Packets().
  bool Pump() {
    uint8_t buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) {
        closed_ = true;
        break;
      }
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closed_ = true;
        break;
      }
      reader_.Feed({buf, static_cast<size_t>(n)});
    }
    sdk::Packet p;
    while (reader_.Next(p) == sdk::PacketReader::Status::kPacket) packets_.push_back(std::move(p));
    return !packets_.empty();
  }
  // The first waiting packet with this id (others stay waiting).
  std::optional<sdk::Packet> Take(uint32_t id) {
    Pump();
    for (auto it = packets_.begin(); it != packets_.end(); ++it)
      if (it->header.id == id) {
        sdk::Packet p = std::move(*it);
        packets_.erase(it);
        return p;
      }
    return std::nullopt;
  }
  // Blocks until a packet with this id arrives, the connection closes or `ms` pass (for tests
  // whose server runs in another process).
  std::optional<sdk::Packet> Wait(uint32_t id, int ms) {
    for (;;) {
      if (auto p = Take(id)) return p;
      if (closed_) return std::nullopt;
      pollfd f{fd_, POLLIN, 0};
      if (::poll(&f, 1, ms) <= 0) return std::nullopt;
    }
  }
  // The server closed this connection.
  bool Closed() {
    Pump();
    return closed_;
  }
  size_t Waiting() const { return packets_.size(); }

 private:
  int fd_ = -1;
  bool closed_ = false;
  sdk::PacketReader reader_;
  std::deque<sdk::Packet> packets_;
};

}  // namespace merovane::testing
