/*
 * Builds and checks hid socket messages. StartMessage writes the length field, which counts the
 * type byte, and then the type; each encoder appends its fields low byte first. Each parser checks
 * that the payload's size matches its fields exactly and rejects anything else. HidSocketDecoder
 * collects fed bytes in buffer_ and hands out whole messages from the offset start_, compacting
 * the buffer as it goes. HidSocketPayloadValid sends each type to its parser.
 */
#include "sim/hid_socket_protocol.h"

#include <string_view>

#include "core/bytes.h"
#include "core/wide_text.h"

namespace merovane {

namespace {

// CREATE: vendor id, product id, version, bus number, product string length.
constexpr size_t kCreateFixedBytes = 2 + 2 + 2 + 4 + 2;
// Sizes of the fixed parts of each payload: a GET_FEATURE payload is 4 + 2 + 1 = 7 bytes, and a
// reply head is 4 + 1 = 5 bytes.
constexpr size_t kRequestIdBytes = 4;
constexpr size_t kGetFeatureBytes = kRequestIdBytes + 2 + 1;
constexpr size_t kReplyHeadBytes = kRequestIdBytes + 1;

// Low byte first, so 0x1234 goes out as 0x34 then 0x12.
void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A 32-bit value is written as its low half followed by its high half. The result is four bytes,
// lowest byte first.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  AppendU16(out, static_cast<uint16_t>(v));
  AppendU16(out, static_cast<uint16_t>(v >> 16));
}

// Starts a message whose payload is `payloadBytes` long; the caller appends exactly that many.
std::vector<uint8_t> StartMessage(uint8_t type, size_t payloadBytes) {
  std::vector<uint8_t> out;
  out.reserve(kHidSocketHeaderBytes + 1 + payloadBytes);
  // The length counts the type byte. A 7-byte payload gets length 8, and the whole message is 4 +
  // 8 = 12 bytes.
  AppendU32(out, static_cast<uint32_t>(payloadBytes + 1));
  out.push_back(type);
  return out;
}

}  // namespace

bool IsHidSocketType(uint8_t type) {
  switch (type) {
    case kHidSocketCreate:
    case kHidSocketOutput:
    case kHidSocketInput:
    case kHidSocketGetFeature:
    case kHidSocketGetFeatureReply:
    case kHidSocketSetFeature:
    case kHidSocketSetFeatureReply:
      return true;
    default:
      return false;
  }
}

std::vector<uint8_t> EncodeHidSocketMessage(uint8_t type, std::span<const uint8_t> payload) {
  // A payload of at most 65535 bytes keeps the length field at or below kHidSocketMaxLength.
  if (payload.size() > kHidSocketMaxPayload) return {};
  auto out = StartMessage(type, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> EncodeHidSocketCreate(const HidSocketCreate& create) {
  std::string name = Utf16ToUtf8(create.productName);
  // The limit is checked after the name is converted to UTF-8, because the byte count of that text
  // is what the 16-bit field carries.
  if (name.size() > 0xFFFF || create.reportDescriptor.size() > 0xFFFF) return {};
  // For a 5-byte name and a 20-byte descriptor, the payload is 12 + 5 + 2 + 20 = 39 bytes.
  size_t payload = kCreateFixedBytes + name.size() + 2 + create.reportDescriptor.size();
  // Two fields that each fit in 16 bits can still add up to more than the largest payload.
  if (payload > kHidSocketMaxPayload) return {};
  auto out = StartMessage(kHidSocketCreate, payload);
  AppendU16(out, create.vendorId);
  AppendU16(out, create.productId);
  AppendU16(out, create.version);
  AppendU32(out, create.busNumber);
  AppendU16(out, static_cast<uint16_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  AppendU16(out, static_cast<uint16_t>(create.reportDescriptor.size()));
  out.insert(out.end(), create.reportDescriptor.begin(), create.reportDescriptor.end());
  return out;
}

std::vector<uint8_t> EncodeHidSocketInput(std::span<const uint8_t> report) {
  // A report needs at least its report id byte.
  if (report.empty()) return {};
  return EncodeHidSocketMessage(kHidSocketInput, report);
}

std::vector<uint8_t> EncodeHidSocketOutput(std::span<const uint8_t> report) {
  if (report.empty()) return {};
  return EncodeHidSocketMessage(kHidSocketOutput, report);
}

std::vector<uint8_t> EncodeHidSocketGetFeature(const HidSocketGetFeature& request) {
  // A length of 0 is rejected here, and ParseHidSocketGetFeature rejects it as well.
  if (request.length == 0) return {};
  auto out = StartMessage(kHidSocketGetFeature, kGetFeatureBytes);
  AppendU32(out, request.requestId);
  AppendU16(out, request.length);
  out.push_back(request.reportId);
  return out;
}

std::vector<uint8_t> EncodeHidSocketGetFeatureReply(const HidSocketFeatureReply& reply) {
  // A successful reply carries the report; a failed one carries nothing after the status.
  if (reply.Succeeded() == reply.report.empty()) return {};
  size_t payload = kReplyHeadBytes + reply.report.size();
  if (payload > kHidSocketMaxPayload) return {};
  auto out = StartMessage(kHidSocketGetFeatureReply, payload);
  AppendU32(out, reply.requestId);
  out.push_back(reply.status);
  out.insert(out.end(), reply.report.begin(), reply.report.end());
  return out;
}

std::vector<uint8_t> EncodeHidSocketSetFeature(const HidSocketSetFeature& request) {
  if (request.report.empty()) return {};
  size_t payload = kRequestIdBytes + request.report.size();
  if (payload > kHidSocketMaxPayload) return {};
  auto out = StartMessage(kHidSocketSetFeature, payload);
  AppendU32(out, request.requestId);
  out.insert(out.end(), request.report.begin(), request.report.end());
  return out;
}

// The payload is always 5 bytes, so no limit check is needed.
std::vector<uint8_t> EncodeHidSocketSetFeatureReply(uint32_t requestId, uint8_t status) {
  auto out = StartMessage(kHidSocketSetFeatureReply, kReplyHeadBytes);
  AppendU32(out, requestId);
  out.push_back(status);
  return out;
}

std::optional<HidSocketCreate> ParseHidSocketCreate(std::span<const uint8_t> payload) {
  // The minimum is 14 bytes: the 12 fixed bytes plus the descriptor's length field, with an empty
  // name.
  if (payload.size() < kCreateFixedBytes + 2) return std::nullopt;
  const uint8_t* p = payload.data();
  HidSocketCreate create;
  create.vendorId = GetU16(p);
  create.productId = GetU16(p + 2);
  create.version = GetU16(p + 4);
  create.busNumber = GetU32(p + 6);
  size_t nameBytes = GetU16(p + 10);
  size_t rest = payload.size() - kCreateFixedBytes;
  // The name must leave room for the descriptor's length field.
  if (nameBytes + 2 > rest) return std::nullopt;
  const uint8_t* name = p + kCreateFixedBytes;
  size_t descriptorBytes = GetU16(name + nameBytes);
  // The name, the length field and the descriptor must use up the rest exactly, so surplus bytes
  // are rejected as well as missing ones.
  if (nameBytes + 2 + descriptorBytes != rest) return std::nullopt;
  create.productName =
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(name), nameBytes));
  const uint8_t* descriptor = name + nameBytes + 2;
  create.reportDescriptor.assign(descriptor, descriptor + descriptorBytes);
  return create;
}

std::optional<std::vector<uint8_t>> ParseHidSocketReport(std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

std::optional<HidSocketGetFeature> ParseHidSocketGetFeature(std::span<const uint8_t> payload) {
  if (payload.size() != kGetFeatureBytes) return std::nullopt;
  HidSocketGetFeature request;
  request.requestId = GetU32(payload.data());
  request.length = GetU16(payload.data() + 4);
  request.reportId = payload[6];
  // The length is checked only after all three fields are read.
  if (request.length == 0) return std::nullopt;
  return request;
}

std::optional<HidSocketFeatureReply> ParseHidSocketGetFeatureReply(std::span<const uint8_t> payload) {
  if (payload.size() < kReplyHeadBytes) return std::nullopt;
  HidSocketFeatureReply reply;
  reply.requestId = GetU32(payload.data());
  reply.status = payload[4];
  reply.report.assign(payload.begin() + kReplyHeadBytes, payload.end());
  // The same rule as the encoder applies: a report must be present exactly when the status is
  // success.
  if (reply.Succeeded() == reply.report.empty()) return std::nullopt;
  return reply;
}

std::optional<HidSocketSetFeature> ParseHidSocketSetFeature(std::span<const uint8_t> payload) {
  // At least one report byte must follow the 4-byte request id.
  if (payload.size() <= kRequestIdBytes) return std::nullopt;
  HidSocketSetFeature request;
  request.requestId = GetU32(payload.data());
  request.report.assign(payload.begin() + kRequestIdBytes, payload.end());
  return request;
}

std::optional<HidSocketFeatureReply> ParseHidSocketSetFeatureReply(std::span<const uint8_t> payload) {
  // Exactly the request id and the status byte, with no report.
  if (payload.size() != kReplyHeadBytes) return std::nullopt;
  HidSocketFeatureReply reply;
  reply.requestId = GetU32(payload.data());
  reply.status = payload[4];
  return reply;
}

bool HidSocketPayloadValid(uint8_t type, std::span<const uint8_t> payload) {
  switch (type) {
    case kHidSocketCreate:
      return ParseHidSocketCreate(payload).has_value();
    case kHidSocketOutput:
    case kHidSocketInput:
      // The same test as ParseHidSocketReport, without copying the payload.
      return !payload.empty();
    case kHidSocketGetFeature:
      return ParseHidSocketGetFeature(payload).has_value();
    case kHidSocketGetFeatureReply:
      return ParseHidSocketGetFeatureReply(payload).has_value();
    case kHidSocketSetFeature:
      return ParseHidSocketSetFeature(payload).has_value();
    case kHidSocketSetFeatureReply:
      return ParseHidSocketSetFeatureReply(payload).has_value();
    default:
      return false;
  }
}

void HidSocketDecoder::Feed(std::span<const uint8_t> bytes) {
  // Once failed, the decoder discards everything fed to it.
  if (failed_ || bytes.empty()) return;
  // Drop what was handed out before growing, so a long-lived connection does not accumulate.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

HidSocketDecoder::Result HidSocketDecoder::Next(HidSocketMessage& out) {
  if (failed_) return Result::Error;
  size_t avail = buffer_.size() - start_;
  if (avail < kHidSocketHeaderBytes) return Result::NeedMore;
  const uint8_t* head = buffer_.data() + start_;
  uint32_t length = GetU32(head);
  // Length 0 would leave no room for the type byte. After the error, the buffer is freed and every
  // later call returns Error.
  if (length == 0 || length > kHidSocketMaxLength) {
    failed_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_ = 0;
    return Result::Error;
  }
  // A partial message stays in the buffer until the rest of it is fed.
  if (avail - kHidSocketHeaderBytes < length) return Result::NeedMore;
  out.type = head[kHidSocketHeaderBytes];
  const uint8_t* payload = head + kHidSocketHeaderBytes + 1;
  // The length includes the type byte, so the payload is length - 1 bytes.
  out.payload.assign(payload, payload + (length - 1));
  start_ += kHidSocketHeaderBytes + length;
  // When every byte has been handed out, the buffer is reset, so the next Feed does not need to
  // compact it.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Result::Message;
}

}  // namespace merovane
