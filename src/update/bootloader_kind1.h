// Kind 1, the bootloader of the mouse and the keyboard: a separate HID interface of the device
// (usage page 0x01FF, usage 1, report id 5) opened by a key sequence of feature reports, then
// 64-byte command packets answered by 64-byte input reports. Each command may be followed by pad
// packets; init tunes their count to the one that answers fastest.
#pragma once

#include <array>
#include <vector>

#include "update/bootloader.h"

namespace merovane {

class BootloaderKind1 : public Bootloader {
 public:
  static constexpr uint8_t kReportId = 5;
  static constexpr size_t kPacketSize = 64;
  static constexpr size_t kPieceBytes = 57;
  static constexpr uint32_t kRegionLength = 0x7000;
  static constexpr uint32_t kAnswerTimeoutMs = 3000;
  static constexpr int kMaxPadCount = 3;
  static constexpr int kTuningReads = 10;

  using Packet = std::array<uint8_t, kPacketSize>;
  enum class AnswerState { None, Valid, Invalid };

  explicit BootloaderKind1(BootHost& host);
  ~BootloaderKind1() override;

  void Run(TClassDevice& device, const FirmwareImage& image, UpdateStatusTarget* status) override;

  // Every input report the controller delivers; only answers from the checked-out bootloader
  // interface count.
  void HandleBootReport(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size);
  // After devices came or went: a bootloader interface that has gone is checked in.
  void ReleaseBootInterface();

  // One answer (the 63 bytes after the report id), already known to come from the bootloader
  // interface. Public for the fuzz target.
  void AcceptAnswer(const uint8_t* data, size_t size);

  // The kind-1 check-out rule for the bootloader interface of `device`.
  static bool IsBootInterfaceOf(const TClassDevice& device, HidDevice& candidate);
  // A bootloader interface of `device`'s product with no other interface on its bus among
  // `plugged`: the device runs only its bootloader (an interrupted update, a broken image) and
  // the update is the only way back.
  static bool IsStrandedBootInterface(const TClassDevice& device, HidDevice& candidate,
                                      const std::vector<HidDevice*>& plugged);

  HidDevice* BootInterface() const { return bootInterface_; }
  int PadCount() const { return padCount_; }
  AnswerState LastAnswerState() const { return answerState_; }

 protected:
  int Init(TClassDevice& device) override;
  bool Erase() override;
  bool Write() override;
  bool Verify() override;
  bool Restart(TClassDevice& device) override;
  bool InterfacePresent(TClassDevice& device) const override;

 private:
  bool BootPresent() const { return bootInterface_ && bootInterface_->IsPluggedIn() && bootInterface_->IsCheckedOut(); }
  int SendBootPacket(Packet& packet);
  Packet MakePacket(uint8_t command, uint16_t address, const uint8_t* data, uint8_t length) const;
  // Write or verify pass over the region; verify goes on after a verify error (status 3).
  bool Transfer(uint8_t command);
  int TunedRead(Packet& packet);

  HidDevice* bootInterface_ = nullptr;
  uint32_t bootBus_ = 0;
  int padCount_ = 0;
  uint16_t awaitedAddress_ = 0;
  uint8_t awaitedLength_ = 0;
  int lastAnswered_ = -1;
  int lastStatus_ = 0;
  AnswerState answerState_ = AnswerState::None;
  bool tuning_ = false;
  std::vector<uint8_t> writeEcho_;
  std::vector<uint8_t> readBack_;
  std::vector<uint8_t> snapshot_;
};

}  // namespace merovane
