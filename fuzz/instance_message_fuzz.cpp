// Frames another process sends to the running instance's socket, on arbitrary bytes in arbitrary
// pieces: the reader either hands out whole, re-encodable messages or drops the stream, and
// never grows without bound; a command body either decodes to a request that encodes back to the
// same bytes or is refused.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "app/instance_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  InstanceMessageReader reader;
  size_t at = 0;
  // The first byte chooses the piece size, so frames are split in every way.
  size_t piece = size ? (data[0] % 23) + 1 : 1;
  while (at < size) {
    size_t n = std::min(piece, size - at);
    if (!reader.Feed(data + at, n)) break;
    at += n;
    while (auto m = reader.Next()) {
      if (m->payload.size() > kMaxInstanceFrame) std::abort();
      auto frame = EncodeInstanceMessage(*m);
      InstanceMessageReader again;
      if (!again.Feed(frame.data(), frame.size())) std::abort();
      auto back = again.Next();
      if (!back || back->kind != m->kind || back->wParam != m->wParam || back->lParam != m->lParam ||
          back->payload != m->payload)
        std::abort();
      (void)IsValidInstanceRequest(*m);
      // A command of merovane-cli: a body that decodes encodes back to the same bytes.
      if (auto r = DecodeHandOffRequest(m->payload.data(), m->payload.size())) {
        if (r->words.empty() || r->workDir.empty() || r->workDir[0] != '/') std::abort();
        if (EncodeHandOffRequest(*r) != m->payload) std::abort();
      }
    }
  }
  return 0;
}
