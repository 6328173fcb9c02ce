// The hid socket: message framing and payloads, then the server and the device-side peer end to
// end over a real Unix socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/runtime.h"
#include "device/hid_controller.h"
#include "sim/command_device.h"
#include "sim/hid_socket_peer.h"
#include "sim/hid_socket_protocol.h"
#include "sim/hid_socket_server.h"
#include "sim/unix_socket.h"

namespace merovane {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame by hand: a four-byte little-endian length, the type byte, then the payload. The
// length is given apart from the payload so a test can state one that disagrees with it; a true
// length counts the type byte plus the payload, so Frame(4, type, three bytes) is well formed.
Bytes Frame(uint32_t length, uint8_t type, const Bytes& payload) {
  Bytes out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24), type};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Joins byte strings in order into one stream.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Cuts `stream` into chunks of the given sizes (the last chunk takes the rest).
std::vector<Bytes> Chunks(const Bytes& stream, std::vector<size_t> sizes) {
  // Example: an 18-byte stream cut by {2, 5, 1, 6} gives chunks of 2, 5, 1 and 6 bytes and a last
  // one of the remaining 4.
  std::vector<Bytes> out;
  size_t at = 0;
  for (size_t s : sizes) {
    // Clamped to what is left, so sizes that overrun the stream give short or empty chunks instead
    // of reading past its end.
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
  // Decided by the result of the last Next call, and by Failed().
  bool error;                              // the stream ends in a protocol error
};

// Each case feeds its chunks to a fresh decoder and drains every complete message after each feed.
TEST(HidSocketDecoder, CutsStreamsIntoMessages) {
  const Bytes input = Frame(4, kHidSocketInput, {9, 0x42, 0x43});
  const Bytes reply = Frame(6, kHidSocketSetFeatureReply, {7, 0, 0, 0, 0});
  // The longest payload the protocol allows; its frame length is kHidSocketMaxLength, one type
  // byte more.
  Bytes longPayload(kHidSocketMaxPayload, 0x5A);
  const Bytes longest = Frame(kHidSocketMaxLength, kHidSocketInput, longPayload);
  const Bytes both = Concat({input, reply});
  std::vector<Bytes> byteByByte;
  // Every byte as its own chunk, so the decoder must keep partial headers and payloads between
  // feeds.
  for (uint8_t b : both) byteByByte.push_back({b});

  const HidSocketMessage inputMsg{kHidSocketInput, {9, 0x42, 0x43}};
  const HidSocketMessage replyMsg{kHidSocketSetFeatureReply, {7, 0, 0, 0, 0}};
  const HidSocketMessage typeOnly{kHidSocketOutput, {}};

  // A length of 0 is an error because a frame needs at least its type byte; "length 65537" is one
  // past kHidSocketMaxLength; and an error sticks, so no later message is decoded once one has
  // occurred.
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
    // Starts as NeedMore, so a case that yields no result reads as no error.
    HidSocketDecoder::Result last = HidSocketDecoder::Result::NeedMore;
    for (const auto& chunk : c.chunks) {
      decoder.Feed(chunk);
      HidSocketMessage m;
      while ((last = decoder.Next(m)) == HidSocketDecoder::Result::Message) got.push_back(m);
    }
    EXPECT_EQ(got, c.messages);
    // Failed() must agree with the last result returned.
    EXPECT_EQ(last == HidSocketDecoder::Result::Error, c.error);
    EXPECT_EQ(decoder.Failed(), c.error);
  }
}

// A CREATE payload: a fixed ten-byte head that ParsesCreate checks field by field, then a two-byte
// little-endian name length, the name, a two-byte descriptor length and the descriptor. The deltas
// make the declared lengths disagree with the bytes that follow.
Bytes CreatePayload(const std::string& name, const Bytes& descriptor, int nameLengthDelta = 0,
                    int descriptorLengthDelta = 0) {
  Bytes p = {0xA5, 0x14, 0xA1, 0xB0, 0x18, 0x01, 0x04, 0x03, 0x02, 0x01};
  // The delta is added before the cast, so a delta of -1 declares one byte fewer than is written.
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
  // The name is sent as UTF-8 bytes and comes back as the matching UTF-16 string.
  auto create = ParseHidSocketCreate(CreatePayload("PX-2201 \xC3\xBC", {0x06, 0x19, 0xFF, 0xC0}));
  ASSERT_TRUE(create.has_value());
  EXPECT_EQ(create->vendorId, 0x14A5);
  EXPECT_EQ(create->productId, 0xB0A1);
  EXPECT_EQ(create->version, 0x0118);
  EXPECT_EQ(create->busNumber, 0x01020304u);
  EXPECT_EQ(create->productName, u"PX-2201 \u00FC");
  EXPECT_EQ(create->reportDescriptor, (Bytes{0x06, 0x19, 0xFF, 0xC0}));

  // An empty name and an empty descriptor are both valid.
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
  // One byte past the declared descriptor.
  Bytes createSurplus = CreatePayload("PX", descriptor);
  createSurplus.push_back(0);
  Bytes noDescriptorLength = CreatePayload("", {});
  // Drops the last two bytes, which hold the descriptor length when the descriptor is empty.
  noDescriptorLength.erase(noDescriptorLength.end() - 2, noDescriptorLength.end());
  // Shapes as the table states them: get feature is a four-byte request id, a two-byte nonzero
  // length and a report id; a get feature reply is request id and status, followed by a report
  // exactly when the status is 0; set feature is request id plus a non-empty report; a set feature
  // reply is exactly request id and status.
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
  // Decodes exactly one message and checks the encoder wrote nothing past it.
  auto decodeOne = [](const Bytes& stream) {
    HidSocketDecoder decoder;
    decoder.Feed(stream);
    HidSocketMessage m;
    EXPECT_EQ(decoder.Next(m), HidSocketDecoder::Result::Message);
    EXPECT_EQ(decoder.Buffered(), 0u);
    return m;
  };

  // A name with non-ASCII characters checks that text survives the round trip.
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

  // Fields in order: request id, length, report id.
  HidSocketGetFeature get{0xDEADBEEF, 135, 6};
  m = decodeOne(EncodeHidSocketGetFeature(get));
  EXPECT_EQ(m.type, kHidSocketGetFeature);
  EXPECT_EQ(ParseHidSocketGetFeature(m.payload), get);

  HidSocketFeatureReply ok{0x01020304, kHidSocketStatusOk, {63, 1, 2, 3, 4}};
  m = decodeOne(EncodeHidSocketGetFeatureReply(ok));
  EXPECT_EQ(m.type, kHidSocketGetFeatureReply);
  EXPECT_EQ(ParseHidSocketGetFeatureReply(m.payload), ok);
  // A failed reply carries a status and no report, and still round-trips.
  HidSocketFeatureReply failed{5, 3, {}};
  EXPECT_EQ(ParseHidSocketGetFeatureReply(decodeOne(EncodeHidSocketGetFeatureReply(failed)).payload), failed);

  HidSocketSetFeature set{9, {63, 4, 3, 2, 1}};
  m = decodeOne(EncodeHidSocketSetFeature(set));
  EXPECT_EQ(m.type, kHidSocketSetFeature);
  EXPECT_EQ(ParseHidSocketSetFeature(m.payload), set);

  // A set feature reply parses into the same reply type with an empty report.
  m = decodeOne(EncodeHidSocketSetFeatureReply(77, 1));
  EXPECT_EQ(m.type, kHidSocketSetFeatureReply);
  EXPECT_EQ(ParseHidSocketSetFeatureReply(m.payload), (HidSocketFeatureReply{77, 1, {}}));
}

// Encoders return an empty vector for anything the protocol cannot carry or would reject: empty
// reports, a zero get length, a success without a report, a failure with one, an oversized
// payload.
TEST(HidSocketPayload, EncodersRefuseWhatTheFieldsCannotCarry) {
  EXPECT_TRUE(EncodeHidSocketInput(Bytes{}).empty());
  EXPECT_TRUE(EncodeHidSocketOutput(Bytes{}).empty());
  EXPECT_TRUE(EncodeHidSocketGetFeature({1, 0, 63}).empty());
  EXPECT_TRUE(EncodeHidSocketGetFeatureReply({1, kHidSocketStatusOk, {}}).empty());
  EXPECT_TRUE(EncodeHidSocketGetFeatureReply({1, 1, {63}}).empty());
  EXPECT_TRUE(EncodeHidSocketSetFeature({1, {}}).empty());
  // kHidSocketMaxPayload is the exact boundary: one byte more is refused, that many is encoded.
  EXPECT_TRUE(EncodeHidSocketInput(Bytes(kHidSocketMaxPayload + 1, 1)).empty());
  EXPECT_FALSE(EncodeHidSocketInput(Bytes(kHidSocketMaxPayload, 1)).empty());
  HidSocketCreate create;
  // 0x10000 bytes is one more than a two-byte length field can state.
  create.reportDescriptor.assign(0x10000, 0);
  EXPECT_TRUE(EncodeHidSocketCreate(create).empty());
}

// ---- The server and the peer over a real socket ----

constexpr uint32_t kWaitMs = 3000;  // generous bound for a thread hop; never reached when healthy

EmulatedIdentity MouseIdentity() {
  // The tests below expect this descriptor to give 64-byte input and output reports with id 9 and
  // a five-byte feature 63.
  return EmulatedIdentity{0x14A5, 0xB0A1, 0x0118, u"PX-2201", 3, VendorReportDescriptor(9, {{63, 4}})};
}

EmulatedIdentity KeyboardIdentity() {
  return EmulatedIdentity{0x14A5, 0xB012, 0x0095, u"PX-2202", 4, VendorReportDescriptor(9, {{63, 4}})};
}

// The CREATE message a device sends first to announce itself.
Bytes CreateMessage(const EmulatedIdentity& id) {
  return EncodeHidSocketCreate(
      {id.vendorId, id.productId, id.version, id.busNumber, id.productName, id.reportDescriptor});
}

// A 64-byte command report like the device expects: report id, then command, the rest zero.
Bytes CommandReport(uint8_t reportId, uint8_t command) {
  Bytes r(64, 0);
  r[0] = reportId;
  r[1] = command;
  return r;
}

// A device end written by hand, to say exactly what a broken or slow device would say.
class RawPeer {
 public:
  // The three-second receive time-out makes Read and WaitClosed return instead of blocking forever
  // if the program stays silent.
  explicit RawPeer(const std::string& path) : fd_(ConnectUnixSocket(path)) {
    timeval timeout{kWaitMs / 1000, 0};
    // A failed connect leaves fd_ negative, which Connected reports.
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  bool Send(const Bytes& bytes) { return SendAll(fd_, bytes); }

  // The next message from the program; nothing on end of stream or time-out.
  std::optional<HidSocketMessage> Read() {
    HidSocketMessage m;
    for (;;) {
      // A message left in the decoder from an earlier recv is returned before any more is read.
      if (decoder_.Next(m) == HidSocketDecoder::Result::Message) return m;
      // The decoder's failure sticks, so reading further could never yield a message.
      if (decoder_.Failed()) return std::nullopt;
      uint8_t buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is end of stream; a negative result covers the time-out as well as errors.
      if (n <= 0) return std::nullopt;
      decoder_.Feed(buf, static_cast<size_t>(n));
    }
  }

  // True when the program closes the connection.
  bool WaitClosed() {
    // Anything the program still sends is read and discarded until the connection ends.
    uint8_t buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      // A reset counts as closed; a time-out or any other error returns false.
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  int fd_;
  HidSocketDecoder decoder_;
};

// Each test gets its own temporary folder, socket path and running server; received_ stores each
// report with its id put back in front, as the device sent it.
class HidSocketEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/merovane-hs-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's name.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/hid.sock";
    controller_.OnDeviceChange = [this] { ++changes_; };
    controller_.OnDeviceData = [this](HidDevice&, uint8_t id, const uint8_t* data, size_t size) {
      Bytes r = {id};
      r.insert(r.end(), data, data + size);
      received_.push_back(r);
    };
    ASSERT_TRUE(server_.Start(path_));
  }
  void TearDown() override {
    server_.Stop();
    // Removes the folder through the shell; the result is ignored.
    std::string cmd = "rm -rf '" + dir_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }

  // Runs the main thread's message loop, where reports and changes posted by the server are
  // handled, until pred holds or kWaitMs passes.
  bool WaitFor(const std::function<bool()>& pred) { return runtime_.RunUntil(pred, kWaitMs); }
  bool WaitForDevices(size_t n) {
    return WaitFor([&] { return controller_.Devices().size() == n; });
  }
  HidDevice* CheckOut(uint16_t productId) {
    return controller_.CheckOutByCallback([&](HidDevice& d) { return d.ProductId() == productId; });
  }
  // Writes a command and waits for its answer; the answer's bytes, or nothing.
  std::optional<Bytes> Command(HidDevice* device, uint8_t command) {
    received_.clear();
    auto report = CommandReport(9, command);
    size_t written = 0;
    if (!device->WriteFile(report.data(), report.size(), &written) || written != report.size()) return std::nullopt;
    if (!WaitFor([&] { return !received_.empty(); })) return std::nullopt;
    return received_.front();
  }

  std::string dir_;
  std::string path_;
  SteadyRuntime runtime_;
  HidController controller_{runtime_};
  HidSocketServer server_{controller_};
  int changes_ = 0;
  std::vector<Bytes> received_;
};

TEST_F(HidSocketEndToEnd, PeerDeviceWorksAsAHidInterface) {
  // The peer runs this device on its own thread, so the test touches it only through Post or after
  // Stop.
  CommandDevice mouse(MouseIdentity(), 9);
  HidSocketPeer peer(mouse);
  ASSERT_TRUE(peer.Start(path_));
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(changes_, 1);

  HidDevice* info = controller_.Devices()[0];
  EXPECT_EQ(info->VendorId(), 0x14A5);
  EXPECT_EQ(info->ProductId(), 0xB0A1);
  EXPECT_EQ(info->Version(), 0x0118);
  EXPECT_EQ(info->ProductName(), u"PX-2201");
  EXPECT_EQ(info->BusNumber(), 3u);
  // rfind at position 0 tests that the path starts with "socket:".
  EXPECT_EQ(info->Info().path.rfind("socket:", 0), 0u);
  ASSERT_TRUE(info->DescriptorValid());
  EXPECT_EQ(info->Caps().usagePage, 0xFF19);
  EXPECT_EQ(info->Caps().usage, 0xFF19);
  EXPECT_EQ(info->Caps().inputLength, 64);
  EXPECT_EQ(info->Caps().outputLength, 64);
  // Five bytes: the report id and four clock bytes.
  EXPECT_EQ(info->Caps().featureLength, 5);
  EXPECT_TRUE(info->HasReportId(HidReportType::Output, 9));
  EXPECT_TRUE(info->HasReportId(HidReportType::Feature, 63));

  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);
  auto answer = Command(device, 0x21);
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->size(), 64u);
  EXPECT_EQ((*answer)[0], 9);
  EXPECT_EQ((*answer)[1], 0x21);

  uint8_t set[5] = {63, 0x78, 0x56, 0x34, 0x12};
  EXPECT_TRUE(device->SetFeature(set, sizeof set));
  uint8_t get[5] = {63, 0, 0, 0, 0};
  EXPECT_TRUE(device->GetFeature(get, sizeof get));
  // The four bytes written come back unchanged; read low byte first they are 0x12345678.
  EXPECT_EQ(GetU32(get + 1), 0x12345678u);
  uint8_t unknown[5] = {5, 0, 0, 0, 0};
  // Id 5 is not among the device's reports: the read fails and the device logs it as a failed
  // GetFeature.
  EXPECT_FALSE(device->GetFeature(unknown, sizeof unknown));

  // A report the device sends on its own (a button press) arrives like any other.
  received_.clear();
  // Post runs the lambda on the peer's thread, the only thread that drives the device.
  peer.Post([&] { mouse.SendUnsolicited(CommandReport(9, 0x77)); });
  ASSERT_TRUE(WaitFor([&] { return !received_.empty(); }));
  EXPECT_EQ(received_[0][1], 0x77);

  peer.Stop();
  ASSERT_TRUE(WaitForDevices(0));
  EXPECT_EQ(changes_, 2);
  // Stopping the peer unplugs the device: a second change, and the held handle is no longer
  // plugged in.
  EXPECT_FALSE(device->IsPluggedIn());
  size_t written = 0;
  auto late = CommandReport(9, 0x22);
  EXPECT_FALSE(device->WriteFile(late.data(), late.size(), &written));
  controller_.CheckIn(device);

  // The device saw exactly what the host sent, in order (its thread has ended: safe to read).
  using K = TrafficEntry::Kind;
  std::vector<std::pair<K, bool>> kinds;
  for (auto& t : mouse.Traffic()) kinds.emplace_back(t.kind, t.ok);
  // The command and its answer, the set, the good get, the refused get for id 5, then the
  // unsolicited report; the late write after Stop never reached the device.
  EXPECT_EQ(kinds, (std::vector<std::pair<K, bool>>{{K::Output, true},
                                                    {K::Input, true},
                                                    {K::SetFeature, true},
                                                    {K::GetFeature, true},
                                                    {K::GetFeature, false},
                                                    {K::Input, true}}));
  EXPECT_EQ(mouse.Traffic()[0].bytes, CommandReport(9, 0x21));
  EXPECT_EQ(mouse.ClockValue(), 0x12345678u);
  // The clock was set once, by the single SetFeature.
  EXPECT_EQ(mouse.ClockCount(), 1);
}

// A device that drops its connection on command 0x30 is unplugged, and its peer ends up
// disconnected without answering.
TEST_F(HidSocketEndToEnd, DeviceLeavingOnACommandIsUnplugged) {
  CommandDevice mouse(MouseIdentity(), 9);
  mouse.Faults().unplugOnCommand = 0x30;
  HidSocketPeer peer(mouse);
  ASSERT_TRUE(peer.Start(path_));
  ASSERT_TRUE(WaitForDevices(1));
  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);
  auto report = CommandReport(9, 0x30);
  size_t written = 0;
  EXPECT_TRUE(device->WriteFile(report.data(), report.size(), &written));
  ASSERT_TRUE(WaitForDevices(0));
  EXPECT_FALSE(device->IsPluggedIn());
  EXPECT_TRUE(received_.empty());
  EXPECT_FALSE(peer.Connected());
  controller_.CheckIn(device);
}

// Thirty-eight reports sent in one write arrive one by one and in order; once the device is
// checked in, a further report is dropped.
TEST_F(HidSocketEndToEnd, InputReportsArriveInOrderUntilCheckIn) {
  RawPeer raw(path_);
  ASSERT_TRUE(raw.Connected());
  ASSERT_TRUE(raw.Send(CreateMessage(MouseIdentity())));
  ASSERT_TRUE(WaitForDevices(1));
  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);
  Bytes burst;
  for (uint8_t i = 2; i < 40; ++i) {
    auto m = EncodeHidSocketInput(Bytes{9, i, 0xEE});
    burst.insert(burst.end(), m.begin(), m.end());
  }
  ASSERT_TRUE(raw.Send(burst));
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 38; }));
  for (uint8_t i = 2; i < 40; ++i) EXPECT_EQ(received_[i - 2], (Bytes{9, i, 0xEE}));

  controller_.CheckIn(device);
  received_.clear();
  ASSERT_TRUE(raw.Send(EncodeHidSocketInput(Bytes{9, 99})));
  // The predicate never holds, so this just runs the loop for 50 ms, long enough for a stray
  // report to be delivered.
  runtime_.RunUntil([] { return false; }, 50);
  EXPECT_TRUE(received_.empty());
}

// What a slow or confused device answers to the host's feature requests.
struct FeatureStep {
  const char* name;
  bool set;                                                     // SetFeature, else GetFeature
  // Given the id of the current request and of the one before it, so a step can answer a request
  // the host already gave up on.
  std::function<Bytes(uint32_t requestId, uint32_t previousId)> reply;  // bytes the device sends back
  bool ok;
  // Checked only when the step's GetFeature succeeds.
  Bytes result;  // the host's buffer afterwards (GetFeature that succeeded)
};

// The device end replies step by step from its own thread; the host checks the results and
// afterwards that each request carried its own id.
TEST_F(HidSocketEndToEnd, FeatureRepliesAreMatchedByRequestAndTimeOut) {
  auto getReply = [](uint32_t id, uint8_t status, Bytes report) {
    return EncodeHidSocketGetFeatureReply({id, status, std::move(report)});
  };
  // The first step sends nothing, so the host times out; its id then becomes `previous` for the
  // second step, whose device end sends that stale reply ahead of the current one.
  const std::vector<FeatureStep> steps = {
      {"no reply: the request times out", false, [](uint32_t, uint32_t) { return Bytes{}; }, false, {}},
      {"the late reply is discarded, the current one counts", false,
       [&](uint32_t id, uint32_t previous) {
         return Concat({getReply(previous, 0, {63, 0xAA, 0xAA, 0xAA, 0xAA}), getReply(id, 0, {63, 1, 2, 3, 4})});
       },
       true, {63, 1, 2, 3, 4}},
      {"a reply for a request never made is discarded", false,
       [&](uint32_t id, uint32_t) {
         return Concat({getReply(id + 100, 0, {63, 0xBB, 0, 0, 0}), getReply(id, 0, {63, 5, 6, 7, 8})});
       },
       true, {63, 5, 6, 7, 8}},
      {"a shorter report is a failed read", false,
       [&](uint32_t id, uint32_t) { return getReply(id, 0, {63, 7}); }, false, {}},
      {"a longer report fails", false,
       [&](uint32_t id, uint32_t) { return getReply(id, 0, {63, 1, 2, 3, 4, 5}); }, false, {}},
      {"another report id fails", false, [&](uint32_t id, uint32_t) { return getReply(id, 0, {62, 1, 2, 3, 4}); },
       false, {}},
      {"a failed status fails", false, [&](uint32_t id, uint32_t) { return getReply(id, 2, {}); }, false, {}},
      {"set feature succeeds", true, [](uint32_t id, uint32_t) { return EncodeHidSocketSetFeatureReply(id, 0); },
       true, {}},
      {"set feature refused", true, [](uint32_t id, uint32_t) { return EncodeHidSocketSetFeatureReply(id, 1); },
       false, {}},
  };

  RawPeer raw(path_);
  ASSERT_TRUE(raw.Send(CreateMessage(MouseIdentity())));
  ASSERT_TRUE(WaitForDevices(1));
  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);

  // The device end answers from its own thread while the host waits on the main thread.
  std::vector<HidSocketMessage> requests;
  std::thread deviceThread([&] {
    // The first step has no earlier request, and it sends no stale reply, so 0 is never used as a
    // request id.
    uint32_t previous = 0;
    for (const auto& step : steps) {
      auto m = raw.Read();
      if (!m) return;
      requests.push_back(*m);
      // Every feature request starts with its four-byte request id; a shorter payload gives 0
      // instead of reading past the end.
      uint32_t id = m->payload.size() >= 4 ? GetU32(m->payload.data()) : 0;
      auto reply = step.reply(id, previous);
      // An empty reply means the device end stays silent for this step.
      if (!reply.empty() && !raw.Send(reply)) return;
      previous = id;
    }
  });

  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Preset bytes make a SetFeature send known data and show whether a GetFeature changed the
    // buffer.
    uint8_t buf[5] = {63, 0x11, 0x22, 0x33, 0x44};
    bool ok = step.set ? device->SetFeature(buf, sizeof buf) : device->GetFeature(buf, sizeof buf);
    EXPECT_EQ(ok, step.ok);
    if (ok && !step.set) {
      EXPECT_EQ(Bytes(buf, buf + 5), step.result);
    }
  }
  // Joined before requests is read, since only the device thread writes it.
  deviceThread.join();

  // Every request reached the device with its own id and the host's report.
  ASSERT_EQ(requests.size(), steps.size());
  std::set<uint32_t> ids;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].name);
    if (steps[i].set) {
      ASSERT_EQ(requests[i].type, kHidSocketSetFeature);
      auto set = ParseHidSocketSetFeature(requests[i].payload);
      ASSERT_TRUE(set.has_value());
      EXPECT_EQ(set->report, (Bytes{63, 0x11, 0x22, 0x33, 0x44}));
      ids.insert(set->requestId);
    } else {
      ASSERT_EQ(requests[i].type, kHidSocketGetFeature);
      auto get = ParseHidSocketGetFeature(requests[i].payload);
      ASSERT_TRUE(get.has_value());
      EXPECT_EQ(get->length, 5);
      EXPECT_EQ(get->reportId, 63);
      ids.insert(get->requestId);
    }
  }
  // The set dedupes, so equal sizes mean every request had a distinct id.
  EXPECT_EQ(ids.size(), steps.size());
  controller_.CheckIn(device);
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  // Such cases count two changes, the plug and the unplug; the rest count none.
  bool plugsFirst;  // the CREATE at the start is good, so the device appears before it is dropped
};

// A working keyboard stays checked out while each malformed connection is dropped; afterwards it
// must still answer a command.
TEST_F(HidSocketEndToEnd, MalformedDeviceIsDroppedWhileOthersKeepWorking) {
  CommandDevice keyboard(KeyboardIdentity(), 9);
  HidSocketPeer good(keyboard);
  ASSERT_TRUE(good.Start(path_));
  ASSERT_TRUE(WaitForDevices(1));
  HidDevice* goodDevice = CheckOut(0xB012);
  ASSERT_NE(goodDevice, nullptr);

  const Bytes create = CreateMessage(MouseIdentity());
  Bytes createSurplus = create;
  createSurplus.push_back(0);
  // Raises the low byte of the frame length by one to cover the extra byte, so the frame is
  // complete and only the CREATE payload is too long.
  createSurplus[0] += 1;
  const MalformedCase cases[] = {
      {"length 0 first", Frame(0, kHidSocketCreate, {}), false},
      {"input before create", EncodeHidSocketInput(Bytes{9, 1}), false},
      {"create with a surplus byte", createSurplus, false},
      {"garbage", Bytes{0x13, 0x37, 0xC0, 0xDE, 0xFF, 0xFF}, false},
      {"second create", Concat({create, create}), true},
      {"output from the device", Concat({create, EncodeHidSocketOutput(Bytes{9, 1})}), true},
      {"get feature from the device", Concat({create, EncodeHidSocketGetFeature({1, 5, 63})}), true},
      {"unknown type", Concat({create, Frame(2, 0x09, {1})}), true},
      {"length 65537", Concat({create, Frame(kHidSocketMaxLength + 1, kHidSocketInput, {9})}), true},
      {"empty input", Concat({create, Frame(1, kHidSocketInput, {})}), true},
      {"short set feature reply", Concat({create, Frame(4, kHidSocketSetFeatureReply, {1, 0, 0})}), true},
      {"failed get feature reply with a report",
       Concat({create, Frame(7, kHidSocketGetFeatureReply, {1, 0, 0, 0, 1, 63})}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int before = changes_;
    // A fresh connection for each case, closed when raw goes out of scope.
    RawPeer raw(path_);
    ASSERT_TRUE(raw.Send(c.bytes));
    // The program closes each malformed connection itself.
    EXPECT_TRUE(raw.WaitClosed());
    // The unplug is posted before the connection closes.
    EXPECT_TRUE(WaitFor([&] { return changes_ == before + (c.plugsFirst ? 2 : 0); }));
    // The well-behaved device is still the only one, and the same object.
    ASSERT_EQ(controller_.Devices().size(), 1u);
    EXPECT_EQ(controller_.Devices()[0], goodDevice);
  }
  // With no answer, value_or yields an empty vector and at(1) throws, which fails the test.
  EXPECT_EQ(Command(goodDevice, 0x42).value_or(Bytes{}).at(1), 0x42);
  EXPECT_TRUE(good.Connected());
  controller_.CheckIn(goodDevice);
}

// Stop unplugs every device, closes every connection and removes the socket file, so a new peer
// can no longer connect.
TEST_F(HidSocketEndToEnd, StopClosesEveryConnectionAndRemovesTheSocket) {
  CommandDevice mouse(MouseIdentity(), 9);
  CommandDevice keyboard(KeyboardIdentity(), 9);
  HidSocketPeer mousePeer(mouse), keyboardPeer(keyboard);
  ASSERT_TRUE(mousePeer.Start(path_));
  ASSERT_TRUE(keyboardPeer.Start(path_));
  ASSERT_TRUE(WaitForDevices(2));
  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);

  server_.Stop();
  EXPECT_FALSE(server_.Running());
  struct stat st;
  // lstat fails because the socket file no longer exists.
  EXPECT_NE(::lstat(path_.c_str(), &st), 0);
  ASSERT_TRUE(WaitForDevices(0));
  EXPECT_FALSE(device->IsPluggedIn());
  uint8_t get[5] = {63};
  // Transfers on a device unplugged by Stop fail at once.
  EXPECT_FALSE(device->GetFeature(get, sizeof get));
  controller_.CheckIn(device);
  EXPECT_TRUE(WaitFor([&] { return !mousePeer.Connected() && !keyboardPeer.Connected(); }));
  EXPECT_FALSE(HidSocketPeer(mouse).Start(path_));
}

// A socket file nobody listens on any more: bound once, its descriptor closed without removing it.
void LeaveStaleSocket(const std::string& path) {
  sockaddr_un addr;
  ASSERT_TRUE(MakeUnixAddress(path, addr));
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(HidSocketEndToEnd, StartReplacesOnlyAStaleSocketAndSaysWhyItRefuses) {
  // A second server on the same controller, used to try the paths the first one holds or refuses.
  HidSocketServer other(controller_);
  EXPECT_FALSE(server_.Start(path_));
  // Starting a server that is already running fails and says why.
  EXPECT_EQ(server_.Error(), "already listening");

  // The socket file is private to its user.
  struct stat st;
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the owner may read and write the socket.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A running program's socket is never taken over: it keeps serving its devices.
  EXPECT_FALSE(other.Start(path_));
  EXPECT_EQ(other.Error(), "another program is listening there");
  // The original server still serves a device after the takeover was refused.
  CommandDevice mouse(MouseIdentity(), 9);
  {
    HidSocketPeer peer(mouse);
    ASSERT_TRUE(peer.Start(path_));
    ASSERT_TRUE(WaitForDevices(1));
    peer.Stop();
    ASSERT_TRUE(WaitForDevices(0));
  }

  // Paths that cannot be a socket say why, and a file in the way is never removed.
  std::string plain = dir_ + "/plain";
  { std::ofstream(plain) << "keep"; }
  struct Refusal {
    std::string path;
    std::string error;
  };
  // The long path exceeds the 107-byte limit the message states; a path whose folder is really a
  // file reads as a missing folder; each refusal leaves `other` stopped.
  const Refusal refusals[] = {
      {plain, "a file that is not a socket is in the way"},
      {dir_ + "/" + std::string(120, 'x'), "the path is too long for a socket (at most 107 bytes)"},
      {dir_ + "/missing/hid.sock", "the folder " + dir_ + "/missing/ does not exist"},
      {plain + "/hid.sock", "the folder " + plain + "/ does not exist"},
      {"", "no path given"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.path);
    EXPECT_FALSE(other.Start(r.path));
    EXPECT_EQ(other.Error(), r.error);
  }
  // The plain file in the way still holds its text.
  std::ifstream in(plain);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");

  // A socket left by a program that has ended is replaced.
  const std::string stale = dir_ + "/stale.sock";
  LeaveStaleSocket(stale);
  ASSERT_TRUE(other.Start(stale)) << other.Error();
  // A successful Start clears the error left by the refusals.
  EXPECT_TRUE(other.Error().empty());
  HidSocketPeer peer(mouse);
  ASSERT_TRUE(peer.Start(stale));
  ASSERT_TRUE(WaitForDevices(1));
  peer.Stop();
  ASSERT_TRUE(WaitForDevices(0));
  other.Stop();
  // Stop removes the socket file this server created.
  EXPECT_NE(::lstat(stale.c_str(), &st), 0);
}

// Connections that never say what they are, or too many of them, cost the program nothing lasting.
TEST(HidSocketAbuse, SilentAndSurplusConnectionsAreClosed) {
  char tmpl[] = "/tmp/merovane-hs-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/hid.sock";
  SteadyRuntime runtime;
  HidController controller(runtime);
  HidSocketServer server(controller);
  // A 60-second limit, so silent connections stay open and only the connection limit can close
  // one.
  server.SetCreateTimeoutMs(60000);
  ASSERT_TRUE(server.Start(path));

  std::vector<std::unique_ptr<RawPeer>> silent;
  for (size_t i = 0; i < HidSocketServer::kMaxConnections; ++i) {
    silent.push_back(std::make_unique<RawPeer>(path));
    ASSERT_TRUE(silent.back()->Connected());
  }
  // A connect can return before the server has accepted, so the count is waited for.
  ASSERT_TRUE(runtime.RunUntil([&] { return server.LiveConnections() == HidSocketServer::kMaxConnections; }, kWaitMs));
  RawPeer surplus(path);
  // The connection past the limit is closed at once, and the count stays at the limit.
  EXPECT_TRUE(surplus.WaitClosed()) << "one connection too many is closed at once";
  EXPECT_EQ(server.LiveConnections(), HidSocketServer::kMaxConnections);

  // A place freed is a place for a real device.
  silent.pop_back();
  // Destroying a RawPeer closes its socket; the server frees the place only once it notices the
  // close.
  ASSERT_TRUE(runtime.RunUntil([&] { return server.LiveConnections() < HidSocketServer::kMaxConnections; }, kWaitMs));
  RawPeer device(path);
  ASSERT_TRUE(device.Send(CreateMessage(MouseIdentity())));
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() == 1; }, kWaitMs));
  // The remaining silent connections are closed before Stop.
  silent.clear();
  server.Stop();
  std::filesystem::remove_all(dir);
}

// With a 200 ms limit, a connection that sends no CREATE is closed well within RawPeer's
// three-second time-out, while the announced device stays.
TEST(HidSocketAbuse, ConnectionWithoutCreateIsDroppedAfterItsTime) {
  char tmpl[] = "/tmp/merovane-hs-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/hid.sock";
  SteadyRuntime runtime;
  HidController controller(runtime);
  HidSocketServer server(controller);
  server.SetCreateTimeoutMs(200);
  ASSERT_TRUE(server.Start(path));
  RawPeer device(path);
  ASSERT_TRUE(device.Send(CreateMessage(MouseIdentity())));
  RawPeer silent(path);
  EXPECT_TRUE(silent.WaitClosed());
  // The device that said what it is, connected before the silent one, is still there.
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() == 1; }, kWaitMs));
  // The silent connection's reader counts itself out just after it closed the socket.
  EXPECT_TRUE(runtime.RunUntil([&] { return server.LiveConnections() == 1u; }, kWaitMs)) << server.LiveConnections();
  server.Stop();
  std::filesystem::remove_all(dir);
}

// A server whose first reader threads cannot be started, as under a full task limit.
class ThreadStarvedServer : public HidSocketServer {
 public:
  using HidSocketServer::HidSocketServer;
  // The first two reader starts fail; later ones go through to the base class.
  std::atomic<int> failures{2};

 protected:
  std::thread StartReader(std::function<void()> body) override {
    // fetch_sub returns the old value: 2 and 1 throw, 0 and below start the thread. The error is
    // the one std::thread throws when no thread can be created.
    if (failures.fetch_sub(1) > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return HidSocketServer::StartReader(std::move(body));
  }
};

// Each connection whose reader cannot start is closed, while the server keeps running and serves
// the next connection.
TEST(HidSocketAbuse, ReaderThatCannotStartClosesOnlyItsConnection) {
  char tmpl[] = "/tmp/merovane-hs-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/hid.sock";
  SteadyRuntime runtime;
  HidController controller(runtime);
  ThreadStarvedServer server(controller);
  ASSERT_TRUE(server.Start(path));
  for (int i = 0; i < 2; ++i) {
    RawPeer refused(path);
    EXPECT_TRUE(refused.WaitClosed());
  }
  RawPeer device(path);
  ASSERT_TRUE(device.Send(CreateMessage(MouseIdentity())));
  EXPECT_TRUE(runtime.RunUntil([&] { return controller.Devices().size() == 1; }, kWaitMs));
  EXPECT_TRUE(server.Running());
  server.Stop();
  std::filesystem::remove_all(dir);
}

// A device that floods input reports while the main thread waits for a feature reply: the reports
// waiting for the main thread are bounded as hidraw bounds them, the first ones kept in order.
TEST_F(HidSocketEndToEnd, InputFloodWhileTheHostWaitsIsBounded) {
  RawPeer raw(path_);
  ASSERT_TRUE(raw.Send(CreateMessage(MouseIdentity())));
  ASSERT_TRUE(WaitForDevices(1));
  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);
  constexpr int kFlood = 1000;
  std::thread deviceThread([&] {
    auto request = raw.Read();
    if (!request || request->type != kHidSocketGetFeature) return;
    Bytes flood;
    for (int i = 0; i < kFlood; ++i) {
      // Report i carries its number low byte first after id 9.
      auto m = EncodeHidSocketInput(Bytes{9, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
      flood.insert(flood.end(), m.begin(), m.end());
    }
    // The reply comes after the flood: when the host has it, every report has been handed over.
    auto reply = EncodeHidSocketGetFeatureReply({GetU32(request->payload.data()), 0, {63, 1, 2, 3, 4}});
    flood.insert(flood.end(), reply.begin(), reply.end());
    // The send's result is not checked; the host's GetFeature below fails if the flood and reply
    // never arrive.
    raw.Send(flood);
  });
  uint8_t buf[5] = {63, 0, 0, 0, 0};
  EXPECT_TRUE(device->GetFeature(buf, sizeof buf));
  deviceThread.join();
  // Gives the loop 50 ms to deliver anything more that was queued.
  runtime_.RunUntil([] { return false; }, 50);
  // Only kMaxPendingInputReports reports are kept, the first ones; the expected third byte of 0
  // holds only while that bound stays under 256.
  ASSERT_EQ(received_.size(), static_cast<size_t>(HidController::kMaxPendingInputReports));
  for (size_t i = 0; i < received_.size(); ++i) EXPECT_EQ(received_[i], (Bytes{9, static_cast<uint8_t>(i), 0}));

  // Once the main thread has caught up, reports flow again.
  received_.clear();
  // A report sent after the main thread caught up is delivered normally.
  ASSERT_TRUE(raw.Send(EncodeHidSocketInput(Bytes{9, 0xAB})));
  ASSERT_TRUE(WaitFor([&] { return !received_.empty(); }));
  EXPECT_EQ(received_[0], (Bytes{9, 0xAB}));
  controller_.CheckIn(device);
}

TEST_F(HidSocketEndToEnd, APacedCommandSleepsOnceForItsAnswerAndOnceForThePacing) {
  // The answer arrives from the reader thread as a post, which ends the host's wait at once; the
  // 2 ms gap before the next write is one more sleep. A wait that turns every millisecond sleeps
  // once per millisecond instead.
  CommandDevice mouse(MouseIdentity(), 9);
  HidSocketPeer peer(mouse);
  ASSERT_TRUE(peer.Start(path_));
  ASSERT_TRUE(WaitForDevices(1));
  HidDevice* device = CheckOut(0xB0A1);
  ASSERT_NE(device, nullptr);

  constexpr size_t kCommands = 20;
  // Sleeps are counted from here, so plugging and checkout do not count.
  uint64_t sleeps = runtime_.Sleeps();
  for (size_t i = 0; i < kCommands; ++i) {
    received_.clear();
    auto report = CommandReport(9, static_cast<uint8_t>(0x10 + i));
    size_t written = 0;
    ASSERT_TRUE(device->WriteFile(report.data(), report.size(), &written));
    // The tick of the write, base for both the answer's wait and the 2 ms gap before the next
    // write.
    uint32_t sent = runtime_.Tick();
    while (received_.empty() && runtime_.Tick() - sent < kWaitMs) runtime_.ProcessMessagesUntil(sent + kWaitMs);
    ASSERT_EQ(received_.size(), 1u);
    // Each answer echoes its own command, so answers cannot be mixed up between rounds.
    EXPECT_EQ(received_[0][1], 0x10 + i);
    while (runtime_.Tick() - sent < 2) runtime_.ProcessMessagesUntil(sent + 2);
  }
  // With room for a spurious wake-up or two.
  EXPECT_LE(runtime_.Sleeps() - sleeps, 2 * kCommands + 3);
  // Stopping the peer unplugs the device before it is checked in.
  peer.Stop();
  ASSERT_TRUE(WaitForDevices(0));
  controller_.CheckIn(device);
}

}  // namespace
}  // namespace merovane
