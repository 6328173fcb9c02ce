// The OpenRGB SDK wire format, as other lighting programs speak it over TCP: the 16-byte packet
// header, a stream reader that cuts packets out of what a connection delivers, and the encoding of
// a controller's description (its modes, zones and LEDs) and of the requests that change its
// lighting, for every protocol version from 0 to kServerProtocolVersion.
//
// All numbers are little-endian; texts carry their length (terminating zero included) in 16 bits
// before them. A colour is four bytes red, green, blue, zero: the same 32-bit value as the
// program's own host colour form.
//
// Nothing here knows our devices, threads or sockets: both ends (the server and the test client)
// use the same functions, and the decoders take any bytes without reading past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace merovane::sdk {

// The highest protocol version the server speaks; a client's is negotiated down to it.
inline constexpr uint32_t kServerProtocolVersion = 4;
inline constexpr uint16_t kDefaultPort = 6742;
inline constexpr size_t kHeaderSize = 16;
// The largest payload a packet may announce. The biggest real one (a keyboard's UpdateLEDs) is a
// few hundred bytes; a client announcing more is broken or hostile and loses its connection.
inline constexpr uint32_t kMaxPayload = 1u << 20;

namespace packet {
inline constexpr uint32_t kRequestControllerCount = 0;
inline constexpr uint32_t kRequestControllerData = 1;
inline constexpr uint32_t kRequestProtocolVersion = 40;
inline constexpr uint32_t kSetClientName = 50;
inline constexpr uint32_t kDeviceListUpdated = 100;
inline constexpr uint32_t kRequestProfileList = 150;
inline constexpr uint32_t kRequestSaveProfile = 151;
inline constexpr uint32_t kRequestLoadProfile = 152;
inline constexpr uint32_t kRequestDeleteProfile = 153;
inline constexpr uint32_t kRequestPluginList = 200;
inline constexpr uint32_t kResizeZone = 1000;
inline constexpr uint32_t kUpdateLeds = 1050;
inline constexpr uint32_t kUpdateZoneLeds = 1051;
inline constexpr uint32_t kUpdateSingleLed = 1052;
inline constexpr uint32_t kSetCustomMode = 1100;
inline constexpr uint32_t kUpdateMode = 1101;
inline constexpr uint32_t kSaveMode = 1102;
}  // namespace packet

// Controller types.
inline constexpr int32_t kTypeLedStrip = 4;
inline constexpr int32_t kTypeKeyboard = 5;
inline constexpr int32_t kTypeMouse = 6;
// Zone types.
inline constexpr int32_t kZoneSingle = 0;
inline constexpr int32_t kZoneLinear = 1;
inline constexpr int32_t kZoneMatrix = 2;
// Mode flags.
inline constexpr uint32_t kModeHasSpeed = 1u << 0;
inline constexpr uint32_t kModeHasDirectionLR = 1u << 1;
inline constexpr uint32_t kModeHasDirectionUD = 1u << 2;
inline constexpr uint32_t kModeHasDirectionHV = 1u << 3;
inline constexpr uint32_t kModeHasBrightness = 1u << 4;
inline constexpr uint32_t kModeHasPerLedColor = 1u << 5;
inline constexpr uint32_t kModeHasModeSpecificColor = 1u << 6;
inline constexpr uint32_t kModeHasRandomColor = 1u << 7;
// Colour modes.
inline constexpr uint32_t kColorModeNone = 0;
inline constexpr uint32_t kColorModePerLed = 1;
inline constexpr uint32_t kColorModeModeSpecific = 2;
inline constexpr uint32_t kColorModeRandom = 3;
// Directions.
inline constexpr uint32_t kDirectionLeft = 0;
inline constexpr uint32_t kDirectionRight = 1;
// An unused place of a matrix map.
inline constexpr uint32_t kNoLed = 0xFFFFFFFFu;

struct Header {
  uint32_t device = 0;
  uint32_t id = 0;
  uint32_t size = 0;
};

struct Packet {
  Header header;
  std::vector<uint8_t> payload;
};

// A whole packet: header and payload.
std::vector<uint8_t> EncodePacket(uint32_t device, uint32_t id, std::span<const uint8_t> payload = {});

// Cuts packets out of a byte stream. A header with another magic or announcing more than
// kMaxPayload puts the reader in its failed state for good: the stream has lost its framing.
class PacketReader {
 public:
  enum class Status { kNeedMore, kPacket, kBadMagic, kTooLarge };

  void Feed(std::span<const uint8_t> bytes);
  // The next complete packet into `out`, or why there is none.
  Status Next(Packet& out);
  // Bytes received but not yet returned in a packet.
  size_t Buffered() const { return buffer_.size() - start_; }
  // A packet has been started (some of its bytes arrived) but is not complete.
  bool InsidePacket() const { return Buffered() > 0; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  Status failed_ = Status::kNeedMore;
};

struct Mode {
  std::string name;
  int32_t value = 0;
  uint32_t flags = 0;
  uint32_t speedMin = 0;
  uint32_t speedMax = 0;
  uint32_t brightnessMin = 0;  // from version 3
  uint32_t brightnessMax = 0;  // from version 3
  uint32_t colorsMin = 0;
  uint32_t colorsMax = 0;
  uint32_t speed = 0;
  uint32_t brightness = 0;  // from version 3
  uint32_t direction = 0;
  uint32_t colorMode = 0;
  std::vector<uint32_t> colors;
  bool operator==(const Mode&) const = default;
};

struct MatrixMap {
  uint32_t height = 0;
  uint32_t width = 0;
  std::vector<uint32_t> cells;  // height × width, row by row; kNoLed where there is none
  bool operator==(const MatrixMap&) const = default;
};

struct Segment {  // from version 4
  std::string name;
  int32_t type = 0;
  uint32_t start = 0;
  uint32_t count = 0;
  bool operator==(const Segment&) const = default;
};

struct Zone {
  std::string name;
  int32_t type = 0;
  uint32_t ledsMin = 0;
  uint32_t ledsMax = 0;
  uint32_t ledsCount = 0;
  std::optional<MatrixMap> matrix;
  std::vector<Segment> segments;  // from version 4
  bool operator==(const Zone&) const = default;
};

struct Led {
  std::string name;
  uint32_t value = 0;
  bool operator==(const Led&) const = default;
};

struct Controller {
  int32_t type = 0;
  std::string name;
  std::string vendor;  // from version 1
  std::string description;
  std::string version;
  std::string serial;
  std::string location;
  int32_t activeMode = 0;
  std::vector<Mode> modes;
  std::vector<Zone> zones;
  std::vector<Led> leds;
  std::vector<uint32_t> colors;
  bool operator==(const Controller&) const = default;
};

// Little-endian writer of the format's fields.
class Writer {
 public:
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Length with the terminating zero, the characters, the zero. A text longer than the format
  // can carry is cut.
  void Text(const std::string& s);
  void Bytes(std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
  std::vector<uint8_t> out;
};

// Reader of the same fields; every read past the end fails and keeps failing.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  bool Text(std::string& s);
  bool Ok() const { return ok_; }
  size_t Left() const { return ok_ ? bytes_.size() - at_ : 0; }

 private:
  bool Take(size_t n, const uint8_t** p);
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The answer to REQUEST_CONTROLLER_DATA for `version`: its own size first, then the description.
std::vector<uint8_t> EncodeControllerData(const Controller& c, uint32_t version);
// Parses an answer of `version` (the fields that version has; the others keep their defaults).
// Nothing when the bytes do not hold exactly one description of the size they announce.
std::optional<Controller> DecodeControllerData(std::span<const uint8_t> payload, uint32_t version);

void EncodeMode(Writer& w, const Mode& m, uint32_t version);
bool DecodeMode(Reader& r, Mode& m, uint32_t version);

// UPDATEMODE and SAVEMODE: their own size, the mode index and the mode.
struct ModeRequest {
  int32_t index = 0;
  Mode mode;
};
std::vector<uint8_t> EncodeModeRequest(int32_t index, const Mode& m, uint32_t version);
std::optional<ModeRequest> DecodeModeRequest(std::span<const uint8_t> payload, uint32_t version);

// UPDATELEDS: its own size, a count and the colours.
std::vector<uint8_t> EncodeUpdateLeds(std::span<const uint32_t> colors);
std::optional<std::vector<uint32_t>> DecodeUpdateLeds(std::span<const uint8_t> payload);
// UPDATEZONELEDS: its own size, the zone, a count and the colours.
struct ZoneColors {
  uint32_t zone = 0;
  std::vector<uint32_t> colors;
};
std::vector<uint8_t> EncodeUpdateZoneLeds(uint32_t zone, std::span<const uint32_t> colors);
std::optional<ZoneColors> DecodeUpdateZoneLeds(std::span<const uint8_t> payload);
// UPDATESINGLELED: the LED index and its colour (no size of its own).
struct SingleColor {
  int32_t led = 0;
  uint32_t color = 0;
};
std::vector<uint8_t> EncodeUpdateSingleLed(int32_t led, uint32_t color);
std::optional<SingleColor> DecodeUpdateSingleLed(std::span<const uint8_t> payload);

// A zero-terminated text making up a whole payload (client name, profile name). Nothing without
// its terminator; anything after the first zero is ignored.
std::optional<std::string> DecodeNullText(std::span<const uint8_t> payload);
std::vector<uint8_t> EncodeNullText(const std::string& s);

// The profile list: its own size, a count and the names.
std::vector<uint8_t> EncodeProfileList(const std::vector<std::string>& names);
std::optional<std::vector<std::string>> DecodeProfileList(std::span<const uint8_t> payload);

// A single 32-bit number (protocol version, controller count).
std::vector<uint8_t> EncodeU32(uint32_t v);
std::optional<uint32_t> DecodeU32(std::span<const uint8_t> payload);

}  // namespace merovane::sdk
