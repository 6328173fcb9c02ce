/*
 * Holds the bootloader steps both device families share: the packet checksum, developer texts for
 * commands and status codes, message-pumping waits, progress throttling, the re-enumeration wait
 * and the retry loop. RunAttempts drives a subclass's Init, Erase, Write, Verify and Restart
 * overrides and reports each stage through ShowStatus. The waits keep the event loop running, so
 * reports, device arrivals and timers still reach the predicates they check.
 */
#include "update/bootloader.h"

#include <cstdio>

#include "device/class_device.h"

namespace merovane {

uint8_t boot::PacketChecksum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  // The cast wraps the sum modulo 256, so bytes 0xF0 and 0x20 give 0x10.
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

std::string BootCommandText(uint8_t command, uint16_t first, uint16_t last, bool lengthKnown) {
  char text[64];
  switch (command) {
    case boot::kInit: return "Init device";
    case boot::kErase:
      // The block number is the start address divided by 4096, so 0x3000 gives block 3.
      std::snprintf(text, sizeof text, "Erase Block %d, %04X ~ %04X", first / 4096, first, last);
      return text;
    case boot::kWrite:
      if (lengthKnown)
        std::snprintf(text, sizeof text, "Write %04X ~ %04X", first, last);
      else
        std::snprintf(text, sizeof text, "Write %04X ~ ...", first);
      return text;
    case boot::kRead:
      std::snprintf(text, sizeof text, "Read %04X ~ %04X", first, last);
      return text;
    case boot::kEnd: return "End, Restart Device";
    default:
      std::snprintf(text, sizeof text, "Unknown command(%d)", command);
      return text;
  }
}

std::string BootStatusText(int status) {
  // Any negative value, such as kHostFailure, is caught here before the switch.
  if (status < 0) return "Timeout or Packet Error!";
  switch (status) {
    case boot::kStatusOk: return "Success.";
    case boot::kStatusChecksum: return "Packet checksum Error!";
    case boot::kStatusInitFailed: return "Device Init Fail!";
    case boot::kStatusVerify: return "Verify Error!";
    case boot::kStatusBootArea: return "Access To BootLoader Address!";
    case boot::kStatusUnknownCommand: return "Unknown Command!";
    default: return "Unknown Status..." + std::to_string(status);
  }
}

bool Bootloader::WaitFor(uint32_t ms, const std::function<bool()>& pred) {
  Runtime& rt = host_.runtime;
  uint32_t start = rt.Tick();
  while (!pred()) {
    // Unsigned subtraction keeps the elapsed time correct even when the tick counter wraps.
    if (rt.Terminating() || static_cast<uint32_t>(rt.Tick() - start) >= ms) return false;
    rt.ProcessMessagesUntil(start + ms);
  }
  return true;
}

void Bootloader::Pause(uint32_t ms) {
  // The predicate is never true, so this waits the full time unless the program terminates.
  WaitFor(ms, [] { return false; });
}

void Bootloader::ProgressStep(int done, int& nextMark) {
  if (done < nextMark) return;
  ProgressSet(done);
  // The next mark rounds up to the following multiple of 1024, so done 2500 sets it to 3072.
  nextMark = (done / 1024 + 1) * 1024;
}

bool Bootloader::ConfigurationPresent(const TClassDevice& device) {
  return device.HidDevice && device.HidDevice->IsPluggedIn();
}

bool Bootloader::AwaitReattach(TClassDevice& device, uint32_t recordedBus, const std::function<bool()>& gone) {
  Runtime& rt = host_.runtime;
  if (!WaitFor(boot::kReattachWaitMs, gone) && !rt.Terminating()) return false;
  auto back = [&] { return ConfigurationPresent(device) && device.HidDevice->BusNumber() != recordedBus; };
  uint32_t start = rt.Tick();
  WaitFor(boot::kReattachWaitMs, back);
  // Success is judged by elapsed time rather than by the predicate, so only a wait that runs the
  // full time counts as failure.
  return static_cast<uint32_t>(rt.Tick() - start) < boot::kReattachWaitMs;
}

void Bootloader::RunAttempts(TClassDevice& device) {
  Runtime& rt = host_.runtime;
  bool initialised = false;
  bool verified = false;
  for (int attempt = 0; attempt < boot::kAttempts; ++attempt) {
    bool failed = true;
    // Init is retried only until it succeeds once; later attempts go straight to erase and write.
    if (!initialised) {
      ShowStatus(update_text::kInitialising);
      initialised = Init(device) == boot::kStatusOk;
    }
    if (initialised) {
      ShowStatus(update_text::kWriting);
      // Short-circuit evaluation skips Write when Erase fails.
      if (!Erase() || !Write()) {
        ShowStatus(update_text::kWriteFailed);
      } else {
        ShowStatus(update_text::kVerifying);
        if (Verify()) {
          failed = false;
          verified = true;
        } else {
          ShowStatus(update_text::kVerifyFailed);
        }
      }
    } else {
      ShowStatus(update_text::kInitFailed);
    }
    // The loop stops on success, on termination or when the interface is gone; otherwise it tries
    // up to kAttempts times.
    if (!failed || rt.Terminating() || !InterfacePresent(device)) break;
  }
  // A restart is sent only after a verified write.
  if (!verified) return;
  ShowStatus(update_text::kRebooting);
  ShowStatus(Restart(device) ? update_text::kUpdateSucceeded : update_text::kRestartFailed);
}

}  // namespace merovane
