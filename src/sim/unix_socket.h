// The few Unix-domain stream socket steps the hid socket's two ends share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct sockaddr_un;

namespace merovane {

// Fills `addr` for `path`; false when the path is empty or does not fit.
bool MakeUnixAddress(const std::string& path, sockaddr_un& addr);

// Connects to the stream socket at `path`; the descriptor (close-on-exec), or -1.
int ConnectUnixSocket(const std::string& path);

// Sends every byte, retrying interrupted and partial sends, without raising SIGPIPE when the
// other end has gone. False when the connection failed; part of the bytes may have gone out.
bool SendAll(int fd, std::span<const uint8_t> bytes);

}  // namespace merovane
