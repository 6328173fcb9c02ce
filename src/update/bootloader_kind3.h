// Kind 3, the bootloader of the hub: spoken on the hub's own configuration interface with
// 135-byte feature reports, each answered by reading the same feature report back. The firmware
// runs from 0x8000 to the end address its header names, erased by one command in 128-byte pages.
#pragma once

#include <array>

#include "update/bootloader.h"

namespace merovane {

class BootloaderKind3 : public Bootloader {
 public:
  static constexpr size_t kPacketSize = 135;
  static constexpr size_t kPieceBytes = 128;
  static constexpr int kMaxSends = 101;
  static constexpr int kMaxPolls = 101;

  using Packet = std::array<uint8_t, kPacketSize>;

  explicit BootloaderKind3(BootHost& host) : Bootloader(host) {}

  void Run(TClassDevice& device, const FirmwareImage& image, UpdateStatusTarget* status) override;

  // The answer rule, apart from the transfer: `answer` is a complete read-back of `request`.
  // -1 when damaged or for another request, 3 when a read-back differs from `image`, else the
  // answer's status. Public for the fuzz target.
  static int EvaluateAnswer(const Packet& request, const Packet& answer, const FirmwareImage& image);

  // The number of 128-byte pages the erase command names for an image ending at `end`.
  static uint8_t ErasePages(uint16_t end) { return static_cast<uint8_t>((end - 0x8000u + 1) / 128u); }

  int SendBootFeature(TClassDevice& device, Packet& packet);

 protected:
  int Init(TClassDevice& device) override;
  bool Erase() override;
  bool Write() override;
  bool Verify() override;
  bool Restart(TClassDevice& device) override;
  bool InterfacePresent(TClassDevice& device) const override { return ConfigurationPresent(device); }

 private:
  bool Transfer(uint8_t command);
  Packet MakePacket(uint8_t command, uint16_t address, const uint8_t* data, uint8_t length) const;

  TClassDevice* device_ = nullptr;
  const FirmwareImage* image_ = nullptr;
  uint16_t end_ = 0;
};

}  // namespace merovane
