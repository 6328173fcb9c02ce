// The hid socket: message framing and payloads, then the server and the device-side peer end to
// end over a real Unix socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/hid_socket_protocol.h"

namespace merovane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint32_t length, uint8_t type, const Bytes& payload) {
  Bytes out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24), type};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Cuts `stream` into chunks of the given sizes (the last chunk takes the rest).
std::vector<Bytes> Chunks(const Bytes& stream, std::vector<size_t> sizes) {
  std::vector<Bytes> out;
  size_t at = 0;
  for (size_t s : sizes) {
    size_t n = std::min(s, stream.size() - at);
    out.emplace_back(stream.begin() + at, stream.begin() + at + n);
    at += n;
  }
  if (at < stream.size()) out.emplace_back(stream.begin() + at, stream.end());
  return out;
}

struct DecodeCase {
  const char* name;
  std::vector<Bytes> chunks;
  std::vector<HidSocketMessage> messages;  // expected, in order
  bool error;                              // the stream ends in a protocol error
};

TEST(HidSocketDecoder, CutsStreamsIntoMessages) {
  const Bytes input = Frame(4, kHidSocketInput, {9, 0x42, 0x43});
  const Bytes reply = Frame(6, kHidSocketSetFeatureReply, {7, 0, 0, 0, 0});
  Bytes longPayload(kHidSocketMaxPayload, 0x5A);
  const Bytes longest = Frame(kHidSocketMaxLength, kHidSocketInput, longPayload);
  const Bytes both = Concat({input, reply});
  std::vector<Bytes> byteByByte;
  for (uint8_t b : both) byteByByte.push_back({b});

  const HidSocketMessage inputMsg{kHidSocketInput, {9, 0x42, 0x43}};
  const HidSocketMessage replyMsg{kHidSocketSetFeatureReply, {7, 0, 0, 0, 0}};
  const HidSocketMessage typeOnly{kHidSocketOutput, {}};

  const DecodeCase cases[] = {
      {"whole message", {input}, {inputMsg}, false},
      {"two messages in one chunk", {both}, {inputMsg, replyMsg}, false},
      {"byte by byte", byteByByte, {inputMsg, replyMsg}, false},
      {"header split, payload split", Chunks(both, {2, 5, 1, 6}), {inputMsg, replyMsg}, false},
      {"second message incomplete", {Concat({input, Bytes(reply.begin(), reply.end() - 1)})}, {inputMsg},
       false},
      {"type byte without payload", {Frame(1, kHidSocketOutput, {})}, {typeOnly}, false},
      {"longest message", Chunks(longest, {3, 40000}), {{kHidSocketInput, longPayload}}, false},
      {"length 0", {Frame(0, kHidSocketInput, {})}, {}, true},
      {"length 65537", {Frame(kHidSocketMaxLength + 1, kHidSocketInput, {1})}, {}, true},
      {"huge length", {Frame(0xFFFFFFFF, kHidSocketInput, {1})}, {}, true},
      {"good message, then length 0", {input, Frame(0, 0, {}), input}, {inputMsg}, true},
      {"error stays after a good message follows", {Frame(0, 0, {}), input, input}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HidSocketDecoder decoder;
    std::vector<HidSocketMessage> got;
    HidSocketDecoder::Result last = HidSocketDecoder::Result::NeedMore;
    for (const auto& chunk : c.chunks) {
      decoder.Feed(chunk);
      HidSocketMessage m;
      while ((last = decoder.Next(m)) == HidSocketDecoder::Result::Message) got.push_back(m);
    }
    EXPECT_EQ(got, c.messages);
    EXPECT_EQ(last == HidSocketDecoder::Result::Error, c.error);
    EXPECT_EQ(decoder.Failed(), c.error);
  }
}

Bytes CreatePayload(const std::string& name, const Bytes& descriptor, int nameLengthDelta = 0,
                    int descriptorLengthDelta = 0) {
  Bytes p = {0xA5, 0x14, 0xA1, 0xB0, 0x18, 0x01, 0x04, 0x03, 0x02, 0x01};
  uint16_t n = static_cast<uint16_t>(static_cast<int>(name.size()) + nameLengthDelta);
  p.push_back(static_cast<uint8_t>(n));
  p.push_back(static_cast<uint8_t>(n >> 8));
  p.insert(p.end(), name.begin(), name.end());
  uint16_t d = static_cast<uint16_t>(static_cast<int>(descriptor.size()) + descriptorLengthDelta);
  p.push_back(static_cast<uint8_t>(d));
  p.push_back(static_cast<uint8_t>(d >> 8));
  p.insert(p.end(), descriptor.begin(), descriptor.end());
  return p;
}

TEST(HidSocketPayload, ParsesCreate) {
  auto create = ParseHidSocketCreate(CreatePayload("PX-2201 \xC3\xBC", {0x06, 0x19, 0xFF, 0xC0}));
  ASSERT_TRUE(create.has_value());
  EXPECT_EQ(create->vendorId, 0x14A5);
  EXPECT_EQ(create->productId, 0xB0A1);
  EXPECT_EQ(create->version, 0x0118);
  EXPECT_EQ(create->busNumber, 0x01020304u);
  EXPECT_EQ(create->productName, u"PX-2201 \u00FC");
  EXPECT_EQ(create->reportDescriptor, (Bytes{0x06, 0x19, 0xFF, 0xC0}));

  auto empty = ParseHidSocketCreate(CreatePayload("", {}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->productName.empty());
  EXPECT_TRUE(empty->reportDescriptor.empty());
}

struct PayloadCase {
  const char* name;
  uint8_t type;
  Bytes payload;
  bool valid;
};

TEST(HidSocketPayload, AcceptsExactlyTheShapeOfItsType) {
  const Bytes descriptor = {0x06, 0x19, 0xFF, 0xC0};
  Bytes createSurplus = CreatePayload("PX", descriptor);
  createSurplus.push_back(0);
  Bytes noDescriptorLength = CreatePayload("", {});
  noDescriptorLength.resize(noDescriptorLength.size() - 2);
  const PayloadCase cases[] = {
      {"create", kHidSocketCreate, CreatePayload("PX", descriptor), true},
      {"create without descriptor length", kHidSocketCreate, noDescriptorLength, false},
      {"create, name longer than the payload", kHidSocketCreate, CreatePayload("PX", descriptor, 40), false},
      {"create, name shorter than declared by one", kHidSocketCreate, CreatePayload("PX", descriptor, 1), false},
      {"create, descriptor shorter than declared", kHidSocketCreate, CreatePayload("PX", descriptor, 0, 1),
       false},
      {"create, descriptor longer than declared", kHidSocketCreate, CreatePayload("PX", descriptor, 0, -1),
       false},
      {"create, surplus byte", kHidSocketCreate, createSurplus, false},
      {"create, empty", kHidSocketCreate, {}, false},
      {"input", kHidSocketInput, {9, 1}, true},
      {"input, report id only", kHidSocketInput, {0}, true},
      {"input, empty", kHidSocketInput, {}, false},
      {"output", kHidSocketOutput, {9, 1, 2}, true},
      {"output, empty", kHidSocketOutput, {}, false},
      {"get feature", kHidSocketGetFeature, {1, 0, 0, 0, 5, 0, 63}, true},
      {"get feature, length 0", kHidSocketGetFeature, {1, 0, 0, 0, 0, 0, 63}, false},
      {"get feature, short", kHidSocketGetFeature, {1, 0, 0, 0, 5, 0}, false},
      {"get feature, surplus", kHidSocketGetFeature, {1, 0, 0, 0, 5, 0, 63, 0}, false},
      {"get feature reply, success", kHidSocketGetFeatureReply, {1, 0, 0, 0, 0, 63, 1, 2, 3, 4}, true},
      {"get feature reply, failure", kHidSocketGetFeatureReply, {1, 0, 0, 0, 2}, true},
      {"get feature reply, success without report", kHidSocketGetFeatureReply, {1, 0, 0, 0, 0}, false},
      {"get feature reply, failure with report", kHidSocketGetFeatureReply, {1, 0, 0, 0, 1, 63}, false},
      {"get feature reply, no status", kHidSocketGetFeatureReply, {1, 0, 0, 0}, false},
      {"set feature", kHidSocketSetFeature, {1, 0, 0, 0, 63, 1, 2, 3, 4}, true},
      {"set feature, no report", kHidSocketSetFeature, {1, 0, 0, 0}, false},
      {"set feature reply", kHidSocketSetFeatureReply, {1, 0, 0, 0, 0}, true},
      {"set feature reply, short", kHidSocketSetFeatureReply, {1, 0, 0, 0}, false},
      {"set feature reply, surplus", kHidSocketSetFeatureReply, {1, 0, 0, 0, 0, 0}, false},
      {"unknown type 0x02", 0x02, {1}, false},
      {"unknown type 0x09", 0x09, {1}, false},
      {"unknown type 0x00", 0x00, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HidSocketPayloadValid(c.type, c.payload), c.valid);
  }
}

// Whatever an encoder produces, the decoder and the matching parser read back unchanged.
TEST(HidSocketPayload, EncodersRoundTrip) {
  auto decodeOne = [](const Bytes& stream) {
    HidSocketDecoder decoder;
    decoder.Feed(stream);
    HidSocketMessage m;
    EXPECT_EQ(decoder.Next(m), HidSocketDecoder::Result::Message);
    EXPECT_EQ(decoder.Buffered(), 0u);
    return m;
  };

  HidSocketCreate create{0x14A5, 0xB0A5, 0x0021, 7, u"PX-2203 \u30CF\u30D6", {0x06, 0x19, 0xFF, 0xC0}};
  auto m = decodeOne(EncodeHidSocketCreate(create));
  EXPECT_EQ(m.type, kHidSocketCreate);
  EXPECT_EQ(ParseHidSocketCreate(m.payload), create);

  m = decodeOne(EncodeHidSocketInput(Bytes{9, 1, 2}));
  EXPECT_EQ(m.type, kHidSocketInput);
  EXPECT_EQ(ParseHidSocketReport(m.payload), (Bytes{9, 1, 2}));
  m = decodeOne(EncodeHidSocketOutput(Bytes{9, 3}));
  EXPECT_EQ(m.type, kHidSocketOutput);
  EXPECT_EQ(ParseHidSocketReport(m.payload), (Bytes{9, 3}));

  HidSocketGetFeature get{0xDEADBEEF, 135, 6};
  m = decodeOne(EncodeHidSocketGetFeature(get));
  EXPECT_EQ(m.type, kHidSocketGetFeature);
  EXPECT_EQ(ParseHidSocketGetFeature(m.payload), get);

  HidSocketFeatureReply ok{0x01020304, kHidSocketStatusOk, {63, 1, 2, 3, 4}};
  m = decodeOne(EncodeHidSocketGetFeatureReply(ok));
  EXPECT_EQ(m.type, kHidSocketGetFeatureReply);
  EXPECT_EQ(ParseHidSocketGetFeatureReply(m.payload), ok);
  HidSocketFeatureReply failed{5, 3, {}};
  EXPECT_EQ(ParseHidSocketGetFeatureReply(decodeOne(EncodeHidSocketGetFeatureReply(failed)).payload), failed);

  HidSocketSetFeature set{9, {63, 4, 3, 2, 1}};
  m = decodeOne(EncodeHidSocketSetFeature(set));
  EXPECT_EQ(m.type, kHidSocketSetFeature);
  EXPECT_EQ(ParseHidSocketSetFeature(m.payload), set);

  m = decodeOne(EncodeHidSocketSetFeatureReply(77, 1));
  EXPECT_EQ(m.type, kHidSocketSetFeatureReply);
  EXPECT_EQ(ParseHidSocketSetFeatureReply(m.payload), (HidSocketFeatureReply{77, 1, {}}));
}

TEST(HidSocketPayload, EncodersRefuseWhatTheFieldsCannotCarry) {
  EXPECT_TRUE(EncodeHidSocketInput(Bytes{}).empty());
  EXPECT_TRUE(EncodeHidSocketOutput(Bytes{}).empty());
  EXPECT_TRUE(EncodeHidSocketGetFeature({1, 0, 63}).empty());
  EXPECT_TRUE(EncodeHidSocketGetFeatureReply({1, kHidSocketStatusOk, {}}).empty());
  EXPECT_TRUE(EncodeHidSocketGetFeatureReply({1, 1, {63}}).empty());
  EXPECT_TRUE(EncodeHidSocketSetFeature({1, {}}).empty());
  EXPECT_TRUE(EncodeHidSocketInput(Bytes(kHidSocketMaxPayload + 1, 1)).empty());
  EXPECT_FALSE(EncodeHidSocketInput(Bytes(kHidSocketMaxPayload, 1)).empty());
  HidSocketCreate create;
  create.reportDescriptor.assign(0x10000, 0);
  EXPECT_TRUE(EncodeHidSocketCreate(create).empty());
}

}  // namespace
}  // namespace merovane
