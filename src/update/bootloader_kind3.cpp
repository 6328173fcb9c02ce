/*
 * Updates the hub's kind-3 bootloader through its configuration interface. Run records the device,
 * the image and the end address from the image header, then hands control to the base class's
 * RunAttempts. The step overrides read device_, image_ and end_, which are set only while Run
 * lasts. Every command passes through SendBootFeature, which sets a 135-byte feature report and
 * polls that report until it echoes the command, then judges it with EvaluateAnswer.
 */
#include "update/bootloader_kind3.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "device/class_device.h"

namespace merovane {

BootloaderKind3::Packet BootloaderKind3::MakePacket(uint8_t command, uint16_t address, const uint8_t* data,
                                                    uint8_t length) const {
  // Command at byte 1, address at 3-4, length at 5, up to 128 data bytes from 6; byte 134 takes
  // the checksum.
  Packet p{};
  p[1] = command;
  PutU16(p.data() + 3, address);
  p[5] = length;
  if (data && length) std::memcpy(p.data() + 6, data, std::min<size_t>(length, kPieceBytes));
  return p;
}

int BootloaderKind3::EvaluateAnswer(const Packet& request, const Packet& answer, const FirmwareImage& image) {
  // The checksum covers bytes 0 to 133. Command, address and length must then echo the request.
  // Only a read compares its payload with the image, and only when the payload lies inside the
  // image.
  if (boot::PacketChecksum(answer.data(), kPacketSize - 1) != answer[kPacketSize - 1]) return boot::kHostFailure;
  if (answer[1] != request[1] || GetU16(answer.data() + 3) != GetU16(request.data() + 3) || answer[5] != request[5])
    return boot::kHostFailure;
  uint16_t address = GetU16(answer.data() + 3);
  uint8_t length = answer[5];
  if (answer[1] == boot::kRead && length <= kPieceBytes && static_cast<uint32_t>(address) + length <= firmware::kImageSize &&
      std::memcmp(answer.data() + 6, image.Bytes.data() + address, length) != 0)
    return boot::kStatusVerify;
  return answer[2];
}

int BootloaderKind3::SendBootFeature(TClassDevice& device, Packet& packet) {
  Runtime& rt = host_.runtime;
  // Checked before each retry and each poll, so an interface that has gone ends the wait at once.
  auto present = [&] { return device.HidDevice && device.HidDevice->IsCheckedOut() && device.HidDevice->IsPluggedIn(); };
  if (!present()) return boot::kHostFailure;
  uint8_t command = packet[1];
  if (command == boot::kEnd) packet[2] = boot::kEndMarker;
  packet[0] = device.GetBootDataReportId();
  packet[kPacketSize - 1] = boot::PacketChecksum(packet.data(), kPacketSize - 1);
  bool sent = false;
  for (int i = 0; i < kMaxSends && !sent; ++i) {
    if (i > 0) {
      Pause(1);
      if (rt.Terminating() || !present()) return boot::kHostFailure;
    }
    sent = device.HidDevice->SetFeature(packet.data(), packet.size());
  }
  if (!sent) return boot::kHostFailure;
  if (command == boot::kEnd) {
    host_.update.FirmwareUpdateBlocksIo = false;
    return boot::kStatusOk;
  }
  // Up to 101 reads, 1 ms apart. A failed read, or one whose report id or command does not match,
  // is polled again.
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    if (poll > 0) {
      Pause(1);
      if (rt.Terminating() || !present()) return boot::kHostFailure;
    }
    Packet answer{};
    answer[0] = packet[0];
    // A device that has not answered yet leaves this complement in place.
    answer[1] = static_cast<uint8_t>(~command);
    if (!device.HidDevice->GetFeature(answer.data(), answer.size())) continue;
    if (answer[0] != packet[0] || answer[1] != command) continue;
    return EvaluateAnswer(packet, answer, *image_);
  }
  return boot::kHostFailure;
}

int BootloaderKind3::Init(TClassDevice& device) {
  if (!keys_) return boot::kStatusInitFailed;
  for (size_t i = 0; i < kBootKeyReportCount; ++i) {
    if (!InterfacePresent(device)) return boot::kHostFailure;
    uint8_t report[1 + kBootKeyBytes];
    // Key reports use the device's key report id, not the data report id used for commands.
    report[0] = device.GetBootKeyReportId();
    std::memcpy(report + 1, (*keys_)[i].data(), kBootKeyBytes);
    if (!device.HidDevice->SetFeature(report, sizeof report)) {
      if (i == 0) break;
      return boot::kStatusInitFailed;
    }
  }
  Packet init = MakePacket(boot::kInit, 0, nullptr, 0);
  int result = SendBootFeature(device, init);
  Trace(BootCommandText(boot::kInit, 0, 0) + ": " + BootStatusText(result));
  return result;
}

bool BootloaderKind3::Erase() {
  // End 0xF3FF gives 0x7400 / 128 = 232 pages, sent as the single data byte.
  uint8_t pages = ErasePages(end_);
  Packet p = MakePacket(boot::kErase, static_cast<uint16_t>(firmware::kCodeStart), &pages, 1);
  int result = SendBootFeature(*device_, p);
  if (result != boot::kStatusOk)
    Trace(BootCommandText(boot::kErase, static_cast<uint16_t>(firmware::kCodeStart), end_) + ": " +
          BootStatusText(result));
  return result == boot::kStatusOk;
}

bool BootloaderKind3::Transfer(uint8_t command) {
  // Covers 0x8000 through end_ inclusive; end_ 0xF3FF gives 0x7400 bytes in 232 pieces of 128.
  const uint32_t length = end_ - 0x7FFFu;
  ProgressBegin(static_cast<int>(length));
  int nextMark = 1024;
  bool ok = true;
  for (uint32_t offset = 0; offset < length;) {
    uint8_t piece = static_cast<uint8_t>(std::min<uint32_t>(kPieceBytes, length - offset));
    uint16_t address = static_cast<uint16_t>(firmware::kCodeStart + offset);
    // Both passes send the image bytes, and EvaluateAnswer checks what a read returns. Any
    // failure, including a verify error, ends the pass.
    Packet p = MakePacket(command, address, image_->Bytes.data() + address, piece);
    int result = SendBootFeature(*device_, p);
    if (result != boot::kStatusOk) {
      Trace(BootCommandText(command, address, static_cast<uint16_t>(address + piece - 1)) + ": " +
            BootStatusText(result));
      ok = false;
      break;
    }
    offset += piece;
    ProgressStep(static_cast<int>(offset), nextMark);
  }
  ProgressFinish();
  return ok;
}

bool BootloaderKind3::Write() { return Transfer(boot::kWrite); }

bool BootloaderKind3::Verify() { return Transfer(boot::kRead); }

bool BootloaderKind3::Restart(TClassDevice& device) {
  bool sent = false;
  for (int i = 0; i < 5 && !sent; ++i) {
    host_.runtime.ProcessMessages();
    Pause(10);
    if (host_.runtime.Terminating() || !InterfacePresent(device)) return false;
    Packet end = MakePacket(boot::kEnd, 0, nullptr, 0);
    sent = SendBootFeature(device, end) >= 0;
  }
  if (!sent) return false;
  uint32_t recordedBus = device.HidDevice ? device.HidDevice->BusNumber() : 0;
  // Done once the configuration interface is absent or has moved to another bus.
  return AwaitReattach(device, recordedBus, [&] {
    return !ConfigurationPresent(device) || device.HidDevice->BusNumber() != recordedBus;
  });
}

void BootloaderKind3::Run(TClassDevice& device, const FirmwareImage& image, UpdateStatusTarget* status) {
  status_ = status;
  device_ = &device;
  image_ = &image;
  auto end = Kind3EndAddress(image);
  // The interface must offer feature reports of at least 135 bytes, and the image must yield an
  // end address.
  if (!ConfigurationPresent(device) || device.HidDevice->Caps().featureLength < kPacketSize || !end) {
    ShowStatus(update_text::kInitFailed);
  } else {
    end_ = *end;
    RunAttempts(device);
  }
  status_ = nullptr;
  // Cleared so that the steps reach neither device nor image once Run returns.
  device_ = nullptr;
  image_ = nullptr;
}

}  // namespace merovane
