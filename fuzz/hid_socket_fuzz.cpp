// Hid socket messages from a peer nobody vouches for: the framing decoder and every payload parser.
// The first input byte picks the chunk size the stream is fed in; the same stream fed whole must
// yield the same messages, and every parsed payload must encode back to a message that parses the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sim/hid_socket_protocol.h"

using namespace merovane;

namespace {

std::vector<HidSocketMessage> DecodeAll(std::span<const uint8_t> stream, size_t chunk, bool& error) {
  HidSocketDecoder decoder;
  std::vector<HidSocketMessage> out;
  error = false;
  size_t at = 0;
  do {
    size_t n = std::min(chunk, stream.size() - at);
    decoder.Feed(stream.subspan(at, n));
    at += n;
    HidSocketMessage m;
    HidSocketDecoder::Result r;
    while ((r = decoder.Next(m)) == HidSocketDecoder::Result::Message) out.push_back(m);
    if (r == HidSocketDecoder::Result::Error) error = true;
  } while (at < stream.size());
  return out;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// The payload of one encoded message (the encoders never return a partial message).
std::span<const uint8_t> PayloadOf(const std::vector<uint8_t>& message) {
  Require(message.size() >= 5);
  return std::span<const uint8_t>(message).subspan(5);
}

void ParseEveryWay(const HidSocketMessage& m) {
  std::span<const uint8_t> p(m.payload);
  bool valid = HidSocketPayloadValid(m.type, p);
  if (auto create = ParseHidSocketCreate(p)) {
    // Invalid UTF-8 turns into U+FFFD once; from then on the name is stable. The replacement
    // characters may make the name too long for its field, which the encoder must refuse.
    auto encoded = EncodeHidSocketCreate(*create);
    if (!encoded.empty()) Require(ParseHidSocketCreate(PayloadOf(encoded)) == create);
  }
  if (auto report = ParseHidSocketReport(p)) Require(!report->empty());
  if (auto get = ParseHidSocketGetFeature(p)) {
    Require(get->length != 0);
    Require(ParseHidSocketGetFeature(PayloadOf(EncodeHidSocketGetFeature(*get))) == get);
  }
  if (auto reply = ParseHidSocketGetFeatureReply(p)) {
    Require(reply->Succeeded() != reply->report.empty());
    Require(ParseHidSocketGetFeatureReply(PayloadOf(EncodeHidSocketGetFeatureReply(*reply))) ==
            reply);
  }
  if (auto set = ParseHidSocketSetFeature(p)) Require(!set->report.empty());
  if (auto reply = ParseHidSocketSetFeatureReply(p)) Require(p.size() == 5);
  if (!IsHidSocketType(m.type)) Require(!valid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  std::span<const uint8_t> stream(data + 1, size - 1);

  bool chunkedError = false, wholeError = false;
  auto chunked = DecodeAll(stream, chunk, chunkedError);
  auto whole = DecodeAll(stream, stream.size() + 1, wholeError);
  Require(chunked == whole && chunkedError == wholeError);
  for (const auto& m : whole) ParseEveryWay(m);

  // The payload parsers on raw bytes too, without framing in front.
  ParseEveryWay(HidSocketMessage{data[0], std::vector<uint8_t>(stream.begin(), stream.end())});
  return 0;
}
