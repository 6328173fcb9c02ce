/*
 * Implements the SDK wire format: Writer and Reader turn single fields into little-endian bytes
 * and back, the Encode and Decode functions build and check each payload from those fields, and
 * PacketReader cuts whole packets out of a connection's byte stream. A sized payload is written
 * with a zero placeholder that PatchSize fills in at the end. Its decoder then requires the
 * announced size to equal the payload length and no bytes to be left over. A Reader that runs
 * short stays failed, so a decoder can chain reads and check them once. Version-dependent fields
 * are written and read under the same version tests, so both ends stay aligned.
 */
#include "sdk_server/sdk_protocol.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace merovane::sdk {

namespace {

// Opens every packet header; Next compares it before reading any other field.
constexpr uint8_t kMagic[4] = {'O', 'R', 'G', 'B'};

// Little-endian read of four bytes: bytes 01 02 00 00 give 0x201 = 513.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The size field a sized payload starts with, patched in once the payload is complete.
void PatchSize(std::vector<uint8_t>& out) {
  // The size counts its own four bytes: an UpdateLEDs payload with no colours is 4 + 2 = 6 bytes
  // and announces 6.
  uint32_t n = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

// A payload that begins with its own size must announce exactly its length.
bool SizeMatches(Reader& r, size_t total) {
  // Reads the leading field; `total` is the whole payload length, so the size field itself is
  // included.
  uint32_t size = 0;
  return r.U32(size) && size == total;
}

void EncodeColors(Writer& w, std::span<const uint32_t> colors) {
  // The count is 16 bits, so colours past 65535 are dropped to keep the count and the data in
  // agreement.
  size_t n = std::min<size_t>(colors.size(), std::numeric_limits<uint16_t>::max());
  w.U16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) w.U32(colors[i]);
}

bool DecodeColors(Reader& r, std::vector<uint32_t>& colors) {
  uint16_t n = 0;
  // Checks that n four-byte colours are present before resizing: a count of 3 needs 12 bytes, and
  // a larger count than the payload holds fails without allocating.
  if (!r.U16(n) || r.Left() < 4u * n) return false;
  colors.resize(n);
  // Each read is covered by the check above; Ok() confirms it.
  for (auto& c : colors) r.U32(c);
  return r.Ok();
}

void EncodeZone(Writer& w, const Zone& z, uint32_t version) {
  w.Text(z.name);
  w.I32(z.type);
  w.U32(z.ledsMin);
  w.U32(z.ledsMax);
  w.U32(z.ledsCount);
  // The matrix length covers height and width (8 bytes) plus 4 per cell: 6 × 22 = 132 cells give 8
  // + 528 = 536. A map whose cells disagree with its size, or whose length would not fit 16 bits,
  // is sent as length 0, meaning no matrix.
  if (z.matrix && z.matrix->cells.size() == static_cast<size_t>(z.matrix->height) * z.matrix->width &&
      8 + 4 * z.matrix->cells.size() <= std::numeric_limits<uint16_t>::max()) {
    w.U16(static_cast<uint16_t>(8 + 4 * z.matrix->cells.size()));
    w.U32(z.matrix->height);
    w.U32(z.matrix->width);
    for (uint32_t c : z.matrix->cells) w.U32(c);
  } else {
    w.U16(0);
  }
  // Segments exist only from version 4; DecodeZone uses the same test.
  if (version >= 4) {
    w.U16(static_cast<uint16_t>(std::min<size_t>(z.segments.size(), 0xFFFF)));
    for (size_t i = 0; i < z.segments.size() && i < 0xFFFF; ++i) {
      const Segment& s = z.segments[i];
      w.Text(s.name);
      w.I32(s.type);
      w.U32(s.start);
      w.U32(s.count);
    }
  }
}

bool DecodeZone(Reader& r, Zone& z, uint32_t version) {
  uint16_t matrixLength = 0;
  if (!(r.Text(z.name) && r.I32(z.type) && r.U32(z.ledsMin) && r.U32(z.ledsMax) && r.U32(z.ledsCount) &&
        r.U16(matrixLength)))
    return false;
  if (matrixLength) {
    MatrixMap m;
    // Rejects a length below 8 or not 8 plus whole cells. The height × width product is taken in
    // 64 bits so it cannot wrap before it is compared with the cell count.
    if (matrixLength < 8 || (matrixLength - 8) % 4 || !r.U32(m.height) || !r.U32(m.width)) return false;
    size_t cells = (matrixLength - 8u) / 4u;
    if (static_cast<uint64_t>(m.height) * m.width != cells) return false;
    m.cells.resize(cells);
    // Single reads go unchecked; Ok() afterwards catches a short payload.
    for (auto& c : m.cells) r.U32(c);
    if (!r.Ok()) return false;
    z.matrix = std::move(m);
  }
  if (version >= 4) {
    uint16_t n = 0;
    if (!r.U16(n)) return false;
    for (uint16_t i = 0; i < n; ++i) {
      Segment s;
      if (!(r.Text(s.name) && r.I32(s.type) && r.U32(s.start) && r.U32(s.count))) return false;
      z.segments.push_back(std::move(s));
    }
  }
  return r.Ok();
}

}  // namespace

// Magic, device, id and size make the 16-byte header of kHeaderSize; this size is the payload
// length, separate from any size a payload carries inside.
std::vector<uint8_t> EncodePacket(uint32_t device, uint32_t id, std::span<const uint8_t> payload) {
  Writer w;
  w.Bytes(kMagic);
  w.U32(device);
  w.U32(id);
  w.U32(static_cast<uint32_t>(payload.size()));
  w.Bytes(payload);
  return std::move(w.out);
}

// ---------------------------------------------------------------- reader

void PacketReader::Feed(std::span<const uint8_t> bytes) {
  // A failed reader ignores all later bytes, since the stream's framing is lost.
  if (failed_ != Status::kNeedMore) return;
  // Drop what has been handed out before the buffer grows again.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

PacketReader::Status PacketReader::Next(Packet& out) {
  if (failed_ != Status::kNeedMore) return failed_;
  size_t have = buffer_.size() - start_;
  if (have == 0) return Status::kNeedMore;
  const uint8_t* p = buffer_.data() + start_;
  // The magic is judged as soon as its bytes are there, so garbage fails at once.
  size_t magicBytes = std::min<size_t>(have, 4);
  if (std::memcmp(p, kMagic, magicBytes) != 0) return failed_ = Status::kBadMagic;
  if (have < kHeaderSize) return Status::kNeedMore;
  Header h{GetU32(p + 4), GetU32(p + 8), GetU32(p + 12)};
  // Judged from the header alone, so an oversized announcement fails before its payload is
  // buffered.
  if (h.size > kMaxPayload) return failed_ = Status::kTooLarge;
  if (have < kHeaderSize + h.size) return Status::kNeedMore;
  out.header = h;
  out.payload.assign(p + kHeaderSize, p + kHeaderSize + h.size);
  start_ += kHeaderSize + h.size;
  // An exactly consumed buffer is emptied, so InsidePacket reports false between whole packets.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Status::kPacket;
}

// ---------------------------------------------------------------- fields

void Writer::U16(uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::Text(const std::string& s) {
  // Capped at 65534 characters so that length plus terminator still fits in 16 bits.
  size_t n = std::min<size_t>(s.size(), std::numeric_limits<uint16_t>::max() - 1);
  U16(static_cast<uint16_t>(n + 1));
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  out.push_back(0);
}

bool Reader::Take(size_t n, const uint8_t** p) {
  // at_ never passes the end, so the subtraction cannot underflow; once ok_ is false every later
  // Take fails too.
  if (!ok_ || bytes_.size() - at_ < n) return ok_ = false;
  *p = bytes_.data() + at_;
  at_ += n;
  return true;
}

bool Reader::U16(uint16_t& v) {
  const uint8_t* p = nullptr;
  if (!Take(2, &p)) return false;
  v = static_cast<uint16_t>(p[0] | p[1] << 8);
  return true;
}

bool Reader::U32(uint32_t& v) {
  const uint8_t* p = nullptr;
  if (!Take(4, &p)) return false;
  v = GetU32(p);
  return true;
}

bool Reader::I32(int32_t& v) {
  uint32_t u = 0;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool Reader::Text(std::string& s) {
  uint16_t n = 0;
  const uint8_t* p = nullptr;
  // The whole announced length is consumed even when a zero comes early; a length of 0 gives an
  // empty text.
  if (!U16(n) || !Take(n, &p)) return false;
  // The length counts the terminating zero; a text is read up to its first zero.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  s.assign(reinterpret_cast<const char*>(p), len);
  return true;
}

// ---------------------------------------------------------------- controller data

void EncodeMode(Writer& w, const Mode& m, uint32_t version) {
  w.Text(m.name);
  w.I32(m.value);
  w.U32(m.flags);
  w.U32(m.speedMin);
  w.U32(m.speedMax);
  // Brightness range and brightness exist only from version 3, in these two places; DecodeMode
  // reads them in the same order.
  if (version >= 3) {
    w.U32(m.brightnessMin);
    w.U32(m.brightnessMax);
  }
  w.U32(m.colorsMin);
  w.U32(m.colorsMax);
  w.U32(m.speed);
  if (version >= 3) w.U32(m.brightness);
  w.U32(m.direction);
  w.U32(m.colorMode);
  EncodeColors(w, m.colors);
}

bool DecodeMode(Reader& r, Mode& m, uint32_t version) {
  if (!(r.Text(m.name) && r.I32(m.value) && r.U32(m.flags) && r.U32(m.speedMin) && r.U32(m.speedMax)))
    return false;
  if (version >= 3 && !(r.U32(m.brightnessMin) && r.U32(m.brightnessMax))) return false;
  if (!(r.U32(m.colorsMin) && r.U32(m.colorsMax) && r.U32(m.speed))) return false;
  if (version >= 3 && !r.U32(m.brightness)) return false;
  return r.U32(m.direction) && r.U32(m.colorMode) && DecodeColors(r, m.colors);
}

std::vector<uint8_t> EncodeControllerData(const Controller& c, uint32_t version) {
  Writer w;
  // Placeholder overwritten by PatchSize once the description is complete.
  w.U32(0);  // own size, patched below
  w.I32(c.type);
  w.Text(c.name);
  if (version >= 1) w.Text(c.vendor);
  w.Text(c.description);
  w.Text(c.version);
  w.Text(c.serial);
  w.Text(c.location);
  // The mode count precedes activeMode, and the modes follow it, as DecodeControllerData reads
  // them.
  w.U16(static_cast<uint16_t>(std::min<size_t>(c.modes.size(), 0xFFFF)));
  w.I32(c.activeMode);
  for (size_t i = 0; i < c.modes.size() && i < 0xFFFF; ++i) EncodeMode(w, c.modes[i], version);
  w.U16(static_cast<uint16_t>(std::min<size_t>(c.zones.size(), 0xFFFF)));
  for (size_t i = 0; i < c.zones.size() && i < 0xFFFF; ++i) EncodeZone(w, c.zones[i], version);
  w.U16(static_cast<uint16_t>(std::min<size_t>(c.leds.size(), 0xFFFF)));
  for (size_t i = 0; i < c.leds.size() && i < 0xFFFF; ++i) {
    w.Text(c.leds[i].name);
    w.U32(c.leds[i].value);
  }
  EncodeColors(w, c.colors);
  PatchSize(w.out);
  return std::move(w.out);
}

std::optional<Controller> DecodeControllerData(std::span<const uint8_t> payload, uint32_t version) {
  Reader r(payload);
  Controller c;
  // An announced size different from the payload length rejects the whole description before any
  // field is parsed.
  if (!SizeMatches(r, payload.size())) return std::nullopt;
  if (!(r.I32(c.type) && r.Text(c.name))) return std::nullopt;
  if (version >= 1 && !r.Text(c.vendor)) return std::nullopt;
  uint16_t modes = 0;
  if (!(r.Text(c.description) && r.Text(c.version) && r.Text(c.serial) && r.Text(c.location) && r.U16(modes) &&
        r.I32(c.activeMode)))
    return std::nullopt;
  for (uint16_t i = 0; i < modes; ++i) {
    Mode m;
    if (!DecodeMode(r, m, version)) return std::nullopt;
    c.modes.push_back(std::move(m));
  }
  uint16_t zones = 0;
  if (!r.U16(zones)) return std::nullopt;
  for (uint16_t i = 0; i < zones; ++i) {
    Zone z;
    if (!DecodeZone(r, z, version)) return std::nullopt;
    c.zones.push_back(std::move(z));
  }
  uint16_t leds = 0;
  if (!r.U16(leds)) return std::nullopt;
  for (uint16_t i = 0; i < leds; ++i) {
    Led l;
    if (!(r.Text(l.name) && r.U32(l.value))) return std::nullopt;
    c.leds.push_back(std::move(l));
  }
  // Trailing bytes after the colours make the description invalid, as do missing ones.
  if (!DecodeColors(r, c.colors) || r.Left() != 0) return std::nullopt;
  return c;
}

// ---------------------------------------------------------------- requests

std::vector<uint8_t> EncodeModeRequest(int32_t index, const Mode& m, uint32_t version) {
  Writer w;
  w.U32(0);
  w.I32(index);
  EncodeMode(w, m, version);
  PatchSize(w.out);
  return std::move(w.out);
}

std::optional<ModeRequest> DecodeModeRequest(std::span<const uint8_t> payload, uint32_t version) {
  Reader r(payload);
  ModeRequest req;
  if (!SizeMatches(r, payload.size()) || !r.I32(req.index) || !DecodeMode(r, req.mode, version) || r.Left() != 0)
    return std::nullopt;
  return req;
}

std::vector<uint8_t> EncodeUpdateLeds(std::span<const uint32_t> colors) {
  Writer w;
  w.U32(0);
  EncodeColors(w, colors);
  PatchSize(w.out);
  return std::move(w.out);
}

std::optional<std::vector<uint32_t>> DecodeUpdateLeds(std::span<const uint8_t> payload) {
  Reader r(payload);
  std::vector<uint32_t> colors;
  if (!SizeMatches(r, payload.size()) || !DecodeColors(r, colors) || r.Left() != 0) return std::nullopt;
  return colors;
}

std::vector<uint8_t> EncodeUpdateZoneLeds(uint32_t zone, std::span<const uint32_t> colors) {
  Writer w;
  w.U32(0);
  w.U32(zone);
  EncodeColors(w, colors);
  PatchSize(w.out);
  return std::move(w.out);
}

std::optional<ZoneColors> DecodeUpdateZoneLeds(std::span<const uint8_t> payload) {
  Reader r(payload);
  ZoneColors z;
  if (!SizeMatches(r, payload.size()) || !r.U32(z.zone) || !DecodeColors(r, z.colors) || r.Left() != 0)
    return std::nullopt;
  return z;
}

// No size field of its own, so DecodeUpdateSingleLed requires exactly 8 bytes instead.
std::vector<uint8_t> EncodeUpdateSingleLed(int32_t led, uint32_t color) {
  Writer w;
  w.I32(led);
  w.U32(color);
  return std::move(w.out);
}

std::optional<SingleColor> DecodeUpdateSingleLed(std::span<const uint8_t> payload) {
  Reader r(payload);
  SingleColor s;
  if (payload.size() != 8 || !r.I32(s.led) || !r.U32(s.color)) return std::nullopt;
  return s;
}

std::optional<std::string> DecodeNullText(std::span<const uint8_t> payload) {
  // A payload without any zero byte is rejected; bytes after the first zero are ignored.
  auto zero = std::find(payload.begin(), payload.end(), uint8_t{0});
  if (zero == payload.end()) return std::nullopt;
  return std::string(payload.begin(), zero);
}

std::vector<uint8_t> EncodeNullText(const std::string& s) {
  std::vector<uint8_t> out(s.begin(), s.end());
  // The terminator is always appended, so DecodeNullText accepts any result of this function.
  out.push_back(0);
  return out;
}

std::vector<uint8_t> EncodeProfileList(const std::vector<std::string>& names) {
  Writer w;
  w.U32(0);
  w.U16(static_cast<uint16_t>(std::min<size_t>(names.size(), 0xFFFF)));
  for (size_t i = 0; i < names.size() && i < 0xFFFF; ++i) w.Text(names[i]);
  PatchSize(w.out);
  return std::move(w.out);
}

std::optional<std::vector<std::string>> DecodeProfileList(std::span<const uint8_t> payload) {
  Reader r(payload);
  uint16_t n = 0;
  if (!SizeMatches(r, payload.size()) || !r.U16(n)) return std::nullopt;
  // Names are created up front from the count; the first failed Text read rejects the list.
  std::vector<std::string> names(n);
  for (auto& s : names)
    if (!r.Text(s)) return std::nullopt;
  if (r.Left() != 0) return std::nullopt;
  return names;
}

std::vector<uint8_t> EncodeU32(uint32_t v) {
  Writer w;
  w.U32(v);
  return std::move(w.out);
}

std::optional<uint32_t> DecodeU32(std::span<const uint8_t> payload) {
  // Any length other than four bytes is rejected, with no size field to check.
  if (payload.size() != 4) return std::nullopt;
  return GetU32(payload.data());
}

}  // namespace merovane::sdk
