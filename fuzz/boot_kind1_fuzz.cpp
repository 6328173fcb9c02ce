// Kind-1 bootloader answers of any content: the answer handler stays inside its buffers, and
// only an answer with the right checksum, address and length counts as valid.
#include <cstdint>
#include <cstdlib>

#include "core/bytes.h"
#include "device/hid_controller.h"
#include "update/bootloader_kind1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  static VirtualRuntime runtime;
  static HidController hid(runtime);
  static UpdateState update;
  static BootHost host{runtime, hid, update, {}};
  static BootloaderKind1 boot(host);
  constexpr size_t kAnswer = BootloaderKind1::kPacketSize - 1;
  for (size_t at = 0; at + kAnswer <= size; at += kAnswer) {
    boot.AcceptAnswer(data + at, kAnswer);
    uint8_t sum = BootloaderKind1::kReportId;
    for (size_t i = 0; i < kAnswer - 1; ++i) sum = static_cast<uint8_t>(sum + data[at + i]);
    // Nothing is awaited (address 0, length 0), so a valid answer must name exactly that.
    bool valid = sum == data[at + kAnswer - 1] && GetU16(data + at + 2) == 0 && data[at + 4] == 0;
    if (valid != (boot.LastAnswerState() == BootloaderKind1::AnswerState::Valid)) std::abort();
  }
  // Short or long answers are ignored.
  boot.AcceptAnswer(data, size < kAnswer ? size : kAnswer - 1);
  return 0;
}
