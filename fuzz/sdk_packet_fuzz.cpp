// Lighting clients nobody vouches for: the packet reader and every request and answer decoder of
// the lighting server. The first input byte picks the chunk size the stream is fed in; the same
// stream fed whole must yield the same packets, and whatever a decoder accepts must encode back
// to bytes that decode to the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sdk_server/sdk_protocol.h"

using namespace merovane::sdk;

namespace {

std::vector<Packet> ReadAll(std::span<const uint8_t> stream, size_t chunk, PacketReader::Status& last) {
  PacketReader r;
  std::vector<Packet> out;
  size_t at = 0;
  do {
    size_t n = std::min(chunk, stream.size() - at);
    r.Feed(stream.subspan(at, n));
    at += n;
    Packet p;
    while ((last = r.Next(p)) == PacketReader::Status::kPacket) out.push_back(p);
  } while (at < stream.size());
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void Payloads(const Packet& p) {
  std::span<const uint8_t> d(p.payload);
  for (uint32_t v = 0; v <= kServerProtocolVersion; ++v) {
    if (auto c = DecodeControllerData(d, v)) {
      auto again = DecodeControllerData(EncodeControllerData(*c, v), v);
      Check(again && *again == *c);
    }
    if (auto m = DecodeModeRequest(d, v)) {
      auto again = DecodeModeRequest(EncodeModeRequest(m->index, m->mode, v), v);
      Check(again && again->index == m->index && again->mode == m->mode);
    }
  }
  if (auto c = DecodeUpdateLeds(d)) Check(DecodeUpdateLeds(EncodeUpdateLeds(*c)) == c);
  if (auto z = DecodeUpdateZoneLeds(d)) {
    auto again = DecodeUpdateZoneLeds(EncodeUpdateZoneLeds(z->zone, z->colors));
    Check(again && again->zone == z->zone && again->colors == z->colors);
  }
  if (auto s = DecodeUpdateSingleLed(d)) {
    auto again = DecodeUpdateSingleLed(EncodeUpdateSingleLed(s->led, s->color));
    Check(again && again->led == s->led && again->color == s->color);
  }
  if (auto l = DecodeProfileList(d)) Check(DecodeProfileList(EncodeProfileList(*l)) == l);
  if (auto t = DecodeNullText(d)) Check(DecodeNullText(EncodeNullText(*t)) == t);
  DecodeU32(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  std::span<const uint8_t> stream(data + 1, size - 1);
  PacketReader::Status lastChunked{}, lastWhole{};
  auto chunked = ReadAll(stream, chunk, lastChunked);
  auto whole = ReadAll(stream, stream.size() ? stream.size() : 1, lastWhole);
  Check(chunked.size() == whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    Check(chunked[i].header.id == whole[i].header.id && chunked[i].payload == whole[i].payload);
    Payloads(whole[i]);
  }
  Check(lastChunked == lastWhole);
  // The payload alone, without a header, through every decoder too.
  Packet raw;
  raw.payload.assign(stream.begin(), stream.end());
  Payloads(raw);
  return 0;
}
