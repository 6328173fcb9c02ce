// The hid socket's messages: how a device living in another process (an emulator, a test rig, a
// replayed session) talks to the program as if it were a USB HID interface.
//
// Every message in either direction is a 4-byte little-endian length L (the bytes that follow,
// 1 to 65536), a type byte and L - 1 bytes of payload. A report always carries its report id in
// byte 0 (0 when the interface declares no report ids).
//
// This file is pure byte work (no sockets, no threads) so that it can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace merovane {

// Device to program.
inline constexpr uint8_t kHidSocketCreate = 0x01;
inline constexpr uint8_t kHidSocketInput = 0x04;
inline constexpr uint8_t kHidSocketGetFeatureReply = 0x06;
inline constexpr uint8_t kHidSocketSetFeatureReply = 0x08;
// Program to device.
inline constexpr uint8_t kHidSocketOutput = 0x03;
inline constexpr uint8_t kHidSocketGetFeature = 0x05;
inline constexpr uint8_t kHidSocketSetFeature = 0x07;

inline constexpr size_t kHidSocketHeaderBytes = 4;
// Largest value of the length field: the type byte plus the longest payload.
inline constexpr uint32_t kHidSocketMaxLength = 65536;
inline constexpr size_t kHidSocketMaxPayload = kHidSocketMaxLength - 1;

// Status byte of a feature reply: 0 is success, anything else means the request failed.
inline constexpr uint8_t kHidSocketStatusOk = 0;
inline constexpr uint8_t kHidSocketStatusFailed = 1;

struct HidSocketMessage {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  friend bool operator==(const HidSocketMessage&, const HidSocketMessage&) = default;
};

struct HidSocketCreate {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;  // bcdDevice
  uint32_t busNumber = 0;
  std::u16string productName;
  std::vector<uint8_t> reportDescriptor;
  friend bool operator==(const HidSocketCreate&, const HidSocketCreate&) = default;
};

struct HidSocketGetFeature {
  uint32_t requestId = 0;
  uint16_t length = 0;  // report length in bytes, counting the report id byte (at least 1)
  uint8_t reportId = 0;
  friend bool operator==(const HidSocketGetFeature&, const HidSocketGetFeature&) = default;
};

struct HidSocketFeatureReply {
  uint32_t requestId = 0;
  uint8_t status = kHidSocketStatusOk;
  std::vector<uint8_t> report;  // GET_FEATURE_REPLY with status 0 only; never empty then
  bool Succeeded() const { return status == kHidSocketStatusOk; }
  friend bool operator==(const HidSocketFeatureReply&, const HidSocketFeatureReply&) = default;
};

struct HidSocketSetFeature {
  uint32_t requestId = 0;
  std::vector<uint8_t> report;  // never empty
  friend bool operator==(const HidSocketSetFeature&, const HidSocketSetFeature&) = default;
};

// True for the seven message types of either direction.
bool IsHidSocketType(uint8_t type);

// Encoders. Each returns the whole message (length, type, payload), or an empty vector when the
// content cannot be carried: an empty report, a product string or descriptor longer than its
// 16-bit length field, or a payload beyond kHidSocketMaxPayload.
std::vector<uint8_t> EncodeHidSocketMessage(uint8_t type, std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeHidSocketCreate(const HidSocketCreate& create);
std::vector<uint8_t> EncodeHidSocketInput(std::span<const uint8_t> report);
std::vector<uint8_t> EncodeHidSocketOutput(std::span<const uint8_t> report);
std::vector<uint8_t> EncodeHidSocketGetFeature(const HidSocketGetFeature& request);
std::vector<uint8_t> EncodeHidSocketGetFeatureReply(const HidSocketFeatureReply& reply);
std::vector<uint8_t> EncodeHidSocketSetFeature(const HidSocketSetFeature& request);
std::vector<uint8_t> EncodeHidSocketSetFeatureReply(uint32_t requestId, uint8_t status);

// Payload parsers: each accepts exactly the payloads of its type and nothing else (a missing or
// surplus byte, a length field that disagrees with the bytes present, an empty report).
// Invalid UTF-8 in the product string is not an error; it reads as U+FFFD.
std::optional<HidSocketCreate> ParseHidSocketCreate(std::span<const uint8_t> payload);
// INPUT and OUTPUT: one report, at least its report id byte.
std::optional<std::vector<uint8_t>> ParseHidSocketReport(std::span<const uint8_t> payload);
std::optional<HidSocketGetFeature> ParseHidSocketGetFeature(std::span<const uint8_t> payload);
// GET_FEATURE_REPLY: request id, status, and the report exactly when the status is 0.
std::optional<HidSocketFeatureReply> ParseHidSocketGetFeatureReply(std::span<const uint8_t> payload);
std::optional<HidSocketSetFeature> ParseHidSocketSetFeature(std::span<const uint8_t> payload);
// SET_FEATURE_REPLY: request id and status, nothing more.
std::optional<HidSocketFeatureReply> ParseHidSocketSetFeatureReply(std::span<const uint8_t> payload);

// True when `payload` is well formed for `type` (false for an unknown type).
bool HidSocketPayloadValid(uint8_t type, std::span<const uint8_t> payload);

// Cuts a byte stream, fed in chunks of any size, into messages. A length field of 0 or above
// kHidSocketMaxLength is a protocol error, after which the decoder stays failed: the stream has
// lost its framing and nothing after it can be trusted. Message types and payloads are not judged
// here.
class HidSocketDecoder {
 public:
  enum class Result { Message, NeedMore, Error };

  void Feed(std::span<const uint8_t> bytes);
  void Feed(const uint8_t* data, size_t size) { Feed(std::span<const uint8_t>(data, size)); }
  // Takes the next complete message out of the bytes fed so far.
  Result Next(HidSocketMessage& out);
  bool Failed() const { return failed_; }
  // Bytes fed and not yet handed out as messages.
  size_t Buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  bool failed_ = false;
};

}  // namespace merovane
