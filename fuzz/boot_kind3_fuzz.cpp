// Kind-3 bootloader answers of any content against any request: the answer rule stays inside the
// packet and the image, and never takes an answer for another request.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "update/bootloader_kind3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  constexpr size_t kPacket = BootloaderKind3::kPacketSize;
  static FirmwareImage image = [] {
    FirmwareImage i;
    for (size_t a = 0; a < i.Bytes.size(); ++a) i.Bytes[a] = static_cast<uint8_t>(a * 7);
    return i;
  }();
  if (size < 2 * kPacket) return 0;
  BootloaderKind3::Packet request{}, answer{};
  std::memcpy(request.data(), data, kPacket);
  std::memcpy(answer.data(), data + kPacket, kPacket);
  int result = BootloaderKind3::EvaluateAnswer(request, answer, image);
  if (result < -1 || result > 255) std::abort();
  bool same = answer[1] == request[1] && answer[3] == request[3] && answer[4] == request[4] && answer[5] == request[5];
  if (!same && result != -1) std::abort();
  return 0;
}
