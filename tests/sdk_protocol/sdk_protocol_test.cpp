// The lighting server's wire format against the protocol document, byte for byte: the header, the
// controller data of every version 0..4, mode and colour requests, and the stream reader with the
// inputs a broken or hostile client sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "sdk_server/sdk_protocol.h"

namespace merovane::sdk {
namespace {

using Bytes = std::vector<uint8_t>;

// Literal bytes, appended in the order the document's tables list the fields.
struct Expect {
  Bytes b;
  Expect& operator()(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
};

// One controller with one of everything, its fields all different.
Controller SmallController() {
  Controller c;
  c.type = 6;
  c.name = "M";
  c.vendor = "V";
  c.description = "D";
  c.version = "1";
  c.serial = "";
  c.location = "L";
  c.activeMode = 0;
  Mode m;
  m.name = "Direct";
  m.value = 7;
  m.flags = 0x20;
  m.speedMin = 1;
  m.speedMax = 2;
  m.brightnessMin = 3;
  m.brightnessMax = 4;
  m.colorsMin = 5;
  m.colorsMax = 6;
  m.speed = 8;
  m.brightness = 9;
  m.direction = 10;
  m.colorMode = 1;
  m.colors = {0x00332211};
  c.modes = {m};
  Zone z;
  z.name = "Z";
  z.type = 2;
  z.ledsMin = z.ledsMax = z.ledsCount = 1;
  z.matrix = MatrixMap{1, 1, {0}};
  z.segments = {{"S", 1, 0, 1}};
  c.zones = {z};
  c.leds = {{"K", 5}};
  c.colors = {0x00FFEEDD};
  return c;
}

// The document's Device Data table for `version`, written out by hand.
Bytes SmallControllerBytes(uint32_t version) {
  Expect e;
  e({0, 0, 0, 0});            // data_size, patched below
  e({6, 0, 0, 0});            // type
  e({2, 0, 'M', 0});          // name_len, name
  if (version >= 1) e({2, 0, 'V', 0});  // vendor
  e({2, 0, 'D', 0});          // description
  e({2, 0, '1', 0});          // version
  e({1, 0, 0});               // serial: empty, only its zero
  e({2, 0, 'L', 0});          // location
  e({1, 0});                  // num_modes
  e({0, 0, 0, 0});            // active_mode
  e({7, 0, 'D', 'i', 'r', 'e', 'c', 't', 0});
  e({7, 0, 0, 0})({0x20, 0, 0, 0})({1, 0, 0, 0})({2, 0, 0, 0});  // value, flags, speed min, max
  if (version >= 3) e({3, 0, 0, 0})({4, 0, 0, 0});                // brightness min, max
  e({5, 0, 0, 0})({6, 0, 0, 0})({8, 0, 0, 0});                    // colors min, max, speed
  if (version >= 3) e({9, 0, 0, 0});                              // brightness
  e({10, 0, 0, 0})({1, 0, 0, 0});                                 // direction, color mode
  e({1, 0})({0x11, 0x22, 0x33, 0});                               // colors
  e({1, 0});                                                      // num_zones
  e({2, 0, 'Z', 0})({2, 0, 0, 0})({1, 0, 0, 0})({1, 0, 0, 0})({1, 0, 0, 0});
  e({12, 0})({1, 0, 0, 0})({1, 0, 0, 0})({0, 0, 0, 0});           // matrix: 8 + 4 × 1 bytes
  if (version >= 4) e({1, 0})({2, 0, 'S', 0})({1, 0, 0, 0})({0, 0, 0, 0})({1, 0, 0, 0});
  e({1, 0})({2, 0, 'K', 0})({5, 0, 0, 0});                        // leds
  e({1, 0})({0xDD, 0xEE, 0xFF, 0});                               // colors
  uint32_t n = static_cast<uint32_t>(e.b.size());
  e.b[0] = static_cast<uint8_t>(n);
  e.b[1] = static_cast<uint8_t>(n >> 8);
  return e.b;
}

TEST(SdkProtocol, HeaderIsMagicDeviceIdAndSize) {
  Bytes payload{0xAA, 0xBB};
  Bytes expected{'O', 'R', 'G', 'B', 3, 0, 0, 0, 0x1A, 0x04, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB};
  EXPECT_EQ(EncodePacket(3, 1050, payload), expected);
}

TEST(SdkProtocol, ControllerDataOfEveryVersionByteForByte) {
  for (uint32_t version = 0; version <= kServerProtocolVersion; ++version) {
    SCOPED_TRACE(version);
    Bytes expected = SmallControllerBytes(version);
    EXPECT_EQ(EncodeControllerData(SmallController(), version), expected);
    auto back = DecodeControllerData(expected, version);
    ASSERT_TRUE(back);
    Controller want = SmallController();
    // Fields a version does not carry read as their defaults.
    if (version < 1) want.vendor.clear();
    if (version < 3) want.modes[0].brightnessMin = want.modes[0].brightnessMax = want.modes[0].brightness = 0;
    if (version < 4) want.zones[0].segments.clear();
    EXPECT_EQ(*back, want);
  }
}

TEST(SdkProtocol, ControllerDataRefusesEveryTruncationAndAWrongSize) {
  Bytes full = SmallControllerBytes(4);
  for (size_t n = 0; n < full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
    if (n >= 4) cut[0] = static_cast<uint8_t>(n);  // even with a size that agrees
    EXPECT_FALSE(DecodeControllerData(cut, 4)) << n;
  }
  Bytes longer = full;
  longer.push_back(0);
  EXPECT_FALSE(DecodeControllerData(longer, 4)) << "size field disagrees with the content";
  // A matrix map whose length and dimensions disagree: height 2 in a map of one place.
  Bytes b = SmallControllerBytes(4);
  const uint8_t matrix[] = {12, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  auto at = std::search(b.begin(), b.end(), std::begin(matrix), std::end(matrix));
  ASSERT_NE(at, b.end());
  ASSERT_TRUE(DecodeControllerData(b, 4));
  at[2] = 2;
  EXPECT_FALSE(DecodeControllerData(b, 4));
}

TEST(SdkProtocol, ModeRequestsCarryBrightnessFromVersionThree) {
  Mode m = SmallController().modes[0];
  Expect v0;
  v0({0, 0, 0, 0})({2, 0, 0, 0});  // data_size, mode_idx
  v0({7, 0, 'D', 'i', 'r', 'e', 'c', 't', 0})({7, 0, 0, 0})({0x20, 0, 0, 0})({1, 0, 0, 0})({2, 0, 0, 0});
  v0({5, 0, 0, 0})({6, 0, 0, 0})({8, 0, 0, 0})({10, 0, 0, 0})({1, 0, 0, 0})({1, 0})({0x11, 0x22, 0x33, 0});
  v0.b[0] = static_cast<uint8_t>(v0.b.size());
  EXPECT_EQ(EncodeModeRequest(2, m, 0), v0.b);
  Bytes v3 = EncodeModeRequest(2, m, 3);
  EXPECT_EQ(v3.size(), v0.b.size() + 12);
  auto back = DecodeModeRequest(v3, 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->index, 2);
  EXPECT_EQ(back->mode, m);
  // A version-0 request read as version 3 runs out of bytes.
  EXPECT_FALSE(DecodeModeRequest(v0.b, 3));
}

TEST(SdkProtocol, ColourRequestsByteForByteAndTheirSizeRules) {
  uint32_t colours[2] = {0x00030201, 0x00060504};
  Bytes leds{14, 0, 0, 0, 2, 0, 1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(EncodeUpdateLeds(colours), leds);
  Bytes zone{18, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(EncodeUpdateZoneLeds(1, colours), zone);
  Bytes single{0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0};
  EXPECT_EQ(EncodeUpdateSingleLed(-2, 0x00030201), single);

  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  const Case cases[] = {
      {"as encoded", leds, true},
      {"size field one too big", {15, 0, 0, 0, 2, 0, 1, 2, 3, 0, 4, 5, 6, 0}, false},
      {"count says three, two follow", {14, 0, 0, 0, 3, 0, 1, 2, 3, 0, 4, 5, 6, 0}, false},
      {"count says one, two follow", {14, 0, 0, 0, 1, 0, 1, 2, 3, 0, 4, 5, 6, 0}, false},
      {"no count", {4, 0, 0, 0}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUpdateLeds(c.bytes).has_value(), c.ok) << c.what;
  EXPECT_TRUE(DecodeUpdateZoneLeds(zone));
  zone[0] = 17;
  EXPECT_FALSE(DecodeUpdateZoneLeds(zone));
  EXPECT_FALSE(DecodeUpdateSingleLed(Bytes(single.begin(), single.end() - 1)));
  auto one = DecodeUpdateSingleLed(single);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->led, -2);
  EXPECT_EQ(one->color, 0x00030201u);
}

TEST(SdkProtocol, TextsAndListsAndNumbers) {
  EXPECT_EQ(EncodeNullText("ab"), (Bytes{'a', 'b', 0}));
  EXPECT_EQ(DecodeNullText(Bytes{'a', 'b', 0, 'x'}), "ab");
  EXPECT_FALSE(DecodeNullText(Bytes{'a', 'b'}));
  Bytes list{11, 0, 0, 0, 1, 0, 3, 0, 'P', '1', 0};
  EXPECT_EQ(EncodeProfileList({"P1"}), list);
  EXPECT_EQ(DecodeProfileList(list), (std::vector<std::string>{"P1"}));
  EXPECT_EQ(EncodeProfileList({}), (Bytes{6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(EncodeU32(0x01020304), (Bytes{4, 3, 2, 1}));
  EXPECT_FALSE(DecodeU32(Bytes{1, 2, 3}));
}

TEST(SdkProtocol, ReaderCutsPacketsFromAnyDelivery) {
  Bytes stream;
  for (uint32_t i = 0; i < 3; ++i) {
    Bytes payload(i * 5, static_cast<uint8_t>(i));
    Bytes p = EncodePacket(i, 1000 + i, payload);
    stream.insert(stream.end(), p.begin(), p.end());
  }
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{16}, stream.size()}) {
    SCOPED_TRACE(chunk);
    PacketReader r;
    std::vector<Packet> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      r.Feed({stream.data() + at, std::min(chunk, stream.size() - at)});
      Packet p;
      while (r.Next(p) == PacketReader::Status::kPacket) got.push_back(p);
    }
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].header.device, i);
      EXPECT_EQ(got[i].header.id, 1000 + i);
      EXPECT_EQ(got[i].payload, Bytes(i * 5, static_cast<uint8_t>(i)));
    }
    EXPECT_FALSE(r.InsidePacket());
  }
}

TEST(SdkProtocol, ReaderFailsForGoodOnBadMagicAndOversizedPackets) {
  struct Case {
    const char* what;
    Bytes bytes;
    PacketReader::Status status;
  };
  Bytes big = EncodePacket(0, 1050);
  big[12] = 0x01, big[13] = 0x00, big[14] = 0x10, big[15] = 0x00;  // 1 MiB + 1
  Bytes limit = EncodePacket(0, 1050);
  limit[14] = 0x10;  // exactly 1 MiB: allowed, waits for its bytes
  const Case cases[] = {
      {"other magic", {'O', 'R', 'G', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PacketReader::Status::kBadMagic},
      {"wrong first byte alone", {'X'}, PacketReader::Status::kBadMagic},
      {"size beyond 1 MiB", big, PacketReader::Status::kTooLarge},
      {"1 MiB", limit, PacketReader::Status::kNeedMore},
      {"half a header", {'O', 'R', 'G', 'B', 0, 0}, PacketReader::Status::kNeedMore},
  };
  for (const Case& c : cases) {
    PacketReader r;
    r.Feed(c.bytes);
    Packet p;
    EXPECT_EQ(r.Next(p), c.status) << c.what;
    if (c.status != PacketReader::Status::kNeedMore) {
      // The framing is lost: a good packet after it is not taken.
      Bytes good = EncodePacket(0, 0);
      r.Feed(good);
      EXPECT_EQ(r.Next(p), c.status) << c.what;
    }
  }
}

}  // namespace
}  // namespace merovane::sdk
