/*
 * Encodes and decodes the little-endian frames two program instances exchange, and the hand-off
 * request body carried in a frame's payload. EncodeInstanceMessage writes one frame.
 * InstanceMessageReader collects arriving bytes: Feed validates each header as it becomes complete
 * and marks the stream broken on the first bad one, and Next then cuts complete frames off the
 * front in arrival order. Next relies on Feed's checks, so bytes must reach the buffer through
 * Feed. ParseCommandWords reads the desktop program's start words.
 */
#include "app/instance_message.h"

namespace merovane {
namespace {

// Writers and readers put the low byte first, so Put16(out, 0x0102) appends 0x02 and then 0x01.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<uint8_t> EncodeInstanceMessage(const InstanceMessage& message) {
  std::vector<uint8_t> out;
  // Cuts the payload so the length field never exceeds kMaxInstanceFrame. A 5-byte payload gives a
  // length of 16 + 5 = 21 and a 25-byte frame.
  size_t payload = std::min(message.payload.size(), kMaxInstanceFrame - (kInstanceHeaderSize - 4));
  out.reserve(kInstanceHeaderSize + payload);
  Put32(out, static_cast<uint32_t>(kInstanceHeaderSize - 4 + payload));
  Put32(out, kInstanceMagic);
  Put16(out, kInstanceVersion);
  Put16(out, message.kind);
  Put32(out, message.wParam);
  Put32(out, message.lParam);
  out.insert(out.end(), message.payload.begin(), message.payload.begin() + static_cast<std::ptrdiff_t>(payload));
  return out;
}

bool InstanceMessageReader::Feed(const uint8_t* data, size_t size) {
  if (broken_) return false;
  buffer_.insert(buffer_.end(), data, data + size);
  // Check every complete header at once, so a bad peer is dropped before it sends more.
  size_t at = 0;
  while (buffer_.size() - at >= kInstanceHeaderSize) {
    uint32_t length = Get32(buffer_.data() + at);
    if (length < kInstanceHeaderSize - 4 || length > kMaxInstanceFrame || Get32(buffer_.data() + at + 4) != kInstanceMagic ||
        Get16(buffer_.data() + at + 8) != kInstanceVersion) {
      // Once broken, the buffer is dropped and every later Feed and Next returns nothing.
      broken_ = true;
      buffer_.clear();
      return false;
    }
    // A frame whose body has not fully arrived stops the scan; its header has already been
    // checked.
    if (buffer_.size() - at < 4 + static_cast<size_t>(length)) break;
    at += 4 + length;
  }
  // A header still incomplete: at least its length field must be plausible.
  if (buffer_.size() - at >= 4) {
    uint32_t length = Get32(buffer_.data() + at);
    if (length < kInstanceHeaderSize - 4 || length > kMaxInstanceFrame) {
      broken_ = true;
      buffer_.clear();
      return false;
    }
  }
  return true;
}

std::optional<InstanceMessage> InstanceMessageReader::Next() {
  // Feed has checked every complete header, so the buffer always starts at a frame boundary. Magic
  // and version are not read again here.
  if (broken_ || buffer_.size() < kInstanceHeaderSize) return std::nullopt;
  uint32_t length = Get32(buffer_.data());
  if (buffer_.size() < 4 + static_cast<size_t>(length)) return std::nullopt;
  InstanceMessage m;
  m.kind = Get16(buffer_.data() + 10);
  m.wParam = Get32(buffer_.data() + 12);
  m.lParam = Get32(buffer_.data() + 16);
  // The payload runs from byte 20 to the end of the frame, which is 4 + length.
  m.payload.assign(buffer_.begin() + kInstanceHeaderSize, buffer_.begin() + 4 + length);
  buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
  return m;
}

bool IsValidInstanceRequest(const InstanceMessage& message) {
  if (message.lParam != kInstanceGuard) return false;
  switch (message.kind) {
    case kMessageEnd:
      return message.wParam == kInstanceCommonCode || message.wParam == kInstanceDeleteCode;
    case kMessageShow:
      return message.wParam == kInstanceCommonCode;
    default:
      return false;
  }
}

std::vector<uint8_t> EncodeHandOffRequest(const HandOffRequest& request) {
  // Breaking a limit gives an empty body rather than a truncated one. Flag bit 2 is always set
  // because the patience is always appended last.
  if (request.words.size() > kMaxHandOffWords) return {};
  std::vector<uint8_t> out;
  out.push_back(1);
  out.push_back(static_cast<uint8_t>((request.json ? 1 : 0) | (request.terminal ? 2 : 0) | 4));
  Put32(out, static_cast<uint32_t>(request.waitMs));
  Put16(out, static_cast<uint16_t>(request.words.size()));
  auto put = [&](const std::string& s) {
    if (s.size() > kMaxHandOffString) return false;
    Put16(out, static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return true;
  };
  if (!put(request.configDir) || !put(request.workDir)) return {};
  for (const std::string& w : request.words)
    if (!put(w)) return {};
  Put32(out, static_cast<uint32_t>(request.patienceMs));
  if (out.size() > kMaxHandOffBody) return {};
  return out;
}

std::optional<HandOffRequest> DecodeHandOffRequest(const uint8_t* data, size_t size) {
  // Eight bytes form the fixed part: version, flags, the 4-byte wait and the 2-byte count. Any
  // flag bit above bit 2 is refused.
  if (size > kMaxHandOffBody || size < 8 || data[0] != 1 || (data[1] & ~7u)) return std::nullopt;
  HandOffRequest r;
  r.json = data[1] & 1;
  r.terminal = data[1] & 2;
  r.waitMs = static_cast<int32_t>(Get32(data + 2));
  size_t count = Get16(data + 6);
  // A wait below -1 and a request with no words are refused.
  if (r.waitMs < -1 || count == 0 || count > kMaxHandOffWords) return std::nullopt;
  size_t at = 8;
  auto take = [&](std::string& s) {
    // at never passes size, so size - at cannot wrap.
    if (size - at < 2) return false;
    size_t n = Get16(data + at);
    at += 2;
    if (n > kMaxHandOffString || size - at < n) return false;
    s.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s.find('\0') == std::string::npos;
  };
  if (!take(r.configDir) || !take(r.workDir)) return std::nullopt;
  r.words.resize(count);
  for (std::string& w : r.words)
    if (!take(w)) return std::nullopt;
  // Without bit 2 the patience stays at kDefaultHandOffPatienceMs.
  if (data[1] & 4) {
    if (size - at < 4) return std::nullopt;
    r.patienceMs = static_cast<int32_t>(Get32(data + at));
    at += 4;
    if (r.patienceMs < kMinHandOffPatienceMs) return std::nullopt;
  }
  // Bytes left after the last field make the whole body invalid.
  if (at != size) return std::nullopt;
  if (r.workDir.empty() || r.workDir[0] != '/') return std::nullopt;
  if (!r.configDir.empty() && r.configDir[0] != '/') return std::nullopt;
  return r;
}

CommandWords ParseCommandWords(const std::vector<std::string>& args) {
  CommandWords w;
  for (const std::string& a : args) {
    if (a == "Destroy") w.destroy = true;
    else if (a == "DestroyDelete") w.destroyDelete = true;
    else if (a == "Hide") w.hide = true;
    else if (a == "Demo") w.demo = true;
    else if (a == "Beta") w.beta = true;
  }
  // DestroyDelete without Destroy is dropped: {"DestroyDelete","Hide"} gives only hide.
  if (!w.destroy) w.destroyDelete = false;
  return w;
}

}  // namespace merovane
