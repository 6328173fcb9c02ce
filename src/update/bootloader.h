// The bootloader procedure both families share: open (key sequence and init), erase, write with an
// echo check, verify by reading back, restart and wait for the device to come back. Kind 1 (mouse,
// keyboard) talks to a separate bootloader interface with 64-byte output and input reports; kind 3
// (hub) talks to the configuration interface with 135-byte feature reports.
//
// Every exchange ends in a result: 0 success, 1..255 a device status, -1 a host-side failure
// (no valid answer in time, a failed write, an answer damaged or for another request).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "device/hid_controller.h"
#include "device/update_state.h"
#include "update/bootloader_keys.h"
#include "update/firmware_image.h"
#include "update/update_status.h"

namespace merovane {

class TClassDevice;

namespace boot {
constexpr uint8_t kInit = 0x80;
constexpr uint8_t kErase = 0x81;
constexpr uint8_t kWrite = 0x82;
constexpr uint8_t kRead = 0x83;
constexpr uint8_t kEnd = 0x84;
constexpr uint8_t kPad = 0xFF;
// Byte 2 of the end command.
constexpr uint8_t kEndMarker = 50;

constexpr int kStatusOk = 0;
constexpr int kStatusChecksum = 1;
constexpr int kStatusInitFailed = 2;
constexpr int kStatusVerify = 3;
constexpr int kStatusBootArea = 4;
constexpr int kStatusUnknownCommand = 255;
constexpr int kHostFailure = -1;

constexpr int kAttempts = 5;
constexpr uint32_t kReattachWaitMs = 30000;

// Sum of bytes modulo 256, the packets' checksum.
uint8_t PacketChecksum(const uint8_t* bytes, size_t count);
}  // namespace boot

// Diagnostic texts (developer output only; the user sees the language texts).
std::string BootCommandText(uint8_t command, uint16_t first, uint16_t last, bool lengthKnown = true);
std::string BootStatusText(int status);

// What both families need from the program around them.
struct BootHost {
  Runtime& runtime;
  HidController& hid;
  UpdateState& update;
  // Developer diagnostics; empty unless someone listens.
  std::function<void(const std::string&)> trace;
};

class Bootloader {
 public:
  explicit Bootloader(BootHost& host) : host_(host) {}
  virtual ~Bootloader() = default;
  Bootloader(const Bootloader&) = delete;
  Bootloader& operator=(const Bootloader&) = delete;

  void SetKeys(std::optional<BootKeySequence> keys) { keys_ = std::move(keys); }

  // Runs the whole procedure for `device` on `image`; results reach the user through `status`.
  virtual void Run(TClassDevice& device, const FirmwareImage& image, UpdateStatusTarget* status) = 0;

 protected:
  // Init, then erase-write-verify up to five times, then restart; shared by both families.
  void RunAttempts(TClassDevice& device);
  virtual int Init(TClassDevice& device) = 0;
  virtual bool Erase() = 0;
  virtual bool Write() = 0;
  virtual bool Verify() = 0;
  virtual bool Restart(TClassDevice& device) = 0;
  // The interface the attempts talk to is still there.
  virtual bool InterfacePresent(TClassDevice& device) const = 0;

  void ShowStatus(int text) {
    if (status_) status_->ShowUpdateStatus(text);
  }
  void ProgressBegin(int maximum) {
    if (status_) status_->ProgressBegin(0, maximum, 0);
  }
  void ProgressSet(int position) {
    if (status_) status_->ProgressSet(position);
  }
  void ProgressFinish() {
    if (status_) status_->ProgressFinish();
  }
  void Trace(const std::string& text) {
    if (host_.trace) host_.trace(text);
  }
  // Processes messages until pred() holds, the program terminates or `ms` pass; true when pred().
  // pred() watches main-thread state only (reports, arrivals and removals, timers): between those
  // the wait sleeps through.
  bool WaitFor(uint32_t ms, const std::function<bool()>& pred);
  // Processes messages for `ms`.
  void Pause(uint32_t ms);
  // Reports progress each time `done` reaches the next multiple of 1024.
  void ProgressStep(int done, int& nextMark);
  // The two re-enumeration waits after the end command: the device leaves (as `gone` says),
  // then its configuration interface is back under another bus number.
  bool AwaitReattach(TClassDevice& device, uint32_t recordedBus, const std::function<bool()>& gone);
  static bool ConfigurationPresent(const TClassDevice& device);

  BootHost& host_;
  std::optional<BootKeySequence> keys_;
  UpdateStatusTarget* status_ = nullptr;
};

}  // namespace merovane
