/*
 * Updates a kind-1 bootloader over its own HID interface. Run checks out that interface, copies
 * the image into snapshot_ and hands control to the base class's RunAttempts. Each command goes
 * out as a 64-byte output report through SendBootPacket, which then processes messages until an
 * answer accepted by AcceptAnswer (via HandleBootReport) changes the shared answer state. Write
 * and verify passes compare the echoed bytes with snapshot_; all three buffers are indexed by
 * device address.
 */
#include "update/bootloader_kind1.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "device/class_device.h"

namespace merovane {
namespace {

constexpr uint16_t kBootUsagePage = 0x01FF;
constexpr uint16_t kBootUsage = 0x0001;
constexpr uint16_t kBootReportLength = 64;
// Restart makes up to five attempts to send the end command, pausing 10 ms before each.
constexpr uint32_t kRestartTries = 5;
constexpr uint32_t kRestartPauseMs = 10;

}  // namespace

// The buffers span the whole image, so a device address indexes them directly.
BootloaderKind1::BootloaderKind1(BootHost& host)
    : Bootloader(host),
      writeEcho_(firmware::kImageSize, 0),
      readBack_(firmware::kImageSize, 0),
      snapshot_(firmware::kImageSize, 0xFF) {}

BootloaderKind1::~BootloaderKind1() {
  if (bootInterface_) host_.hid.CheckIn(bootInterface_);
}

namespace {

// The bootloader collection with its 64-byte reports under report id 5.
bool HasBootCaps(HidDevice& candidate, uint8_t reportId) {
  const HidReportLayout& caps = candidate.Caps();
  if (caps.usagePage != kBootUsagePage || caps.usage != kBootUsage) return false;
  if (caps.inputLength != kBootReportLength || caps.outputLength != kBootReportLength) return false;
  return candidate.HasReportId(HidReportType::Input, reportId) && candidate.HasReportId(HidReportType::Output, reportId);
}

}  // namespace

// For a connected device, the candidate must share vendor id, product id and bus with the
// checked-out, plugged-in configuration interface.
bool BootloaderKind1::IsBootInterfaceOf(const TClassDevice& device, HidDevice& candidate) {
  const HidDevice* config = device.HidDevice;
  if (!candidate.IsPluggedIn()) return false;
  if (!config || !config->IsCheckedOut() || !config->IsPluggedIn()) return false;
  if (candidate.VendorId() != config->VendorId() || candidate.ProductId() != config->ProductId()) return false;
  if (candidate.BusNumber() != config->BusNumber()) return false;
  return HasBootCaps(candidate, kReportId);
}

// Matches on the device's recorded ids, since there is no configuration interface. Rejects the
// candidate when any other plugged-in interface with the same vendor is on its bus.
bool BootloaderKind1::IsStrandedBootInterface(const TClassDevice& device, HidDevice& candidate,
                                              const std::vector<HidDevice*>& plugged) {
  if (!candidate.IsPluggedIn() || !candidate.DescriptorValid()) return false;
  if (candidate.VendorId() != device.VendorId || candidate.ProductId() != device.ProductId) return false;
  if (!HasBootCaps(candidate, kReportId)) return false;
  for (HidDevice* other : plugged) {
    if (other != &candidate && other->IsPluggedIn() && other->VendorId() == candidate.VendorId() &&
        other->BusNumber() == candidate.BusNumber())
      return false;
  }
  return true;
}

void BootloaderKind1::ReleaseBootInterface() {
  if (bootInterface_ && bootInterface_->IsCheckedOut() && !bootInterface_->IsPluggedIn())
    host_.hid.CheckIn(bootInterface_);
}

void BootloaderKind1::HandleBootReport(HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) {
  // Drops answers while the runtime terminates, under another report id, of any size but 63 bytes,
  // or from any device but the held interface.
  if (host_.runtime.Terminating() || reportId != kReportId || size != kPacketSize - 1 || &device != bootInterface_)
    return;
  AcceptAnswer(data, size);
}

void BootloaderKind1::AcceptAnswer(const uint8_t* data, size_t size) {
  if (size != kPacketSize - 1) return;
  // data[i] is byte i + 1 of the report.
  uint8_t command = data[0];
  // Command at 0, status at 1, address at 2-3, length at 4, payload from 5, checksum at 62.
  lastAnswered_ = command;
  lastStatus_ = data[1];
  uint16_t address = GetU16(data + 2);
  uint8_t length = data[4];
  const uint8_t* payload = data + 5;
  // Payload is stored only when it fits the image. Address 0xFFF0 with length 57 ends at 0x10029,
  // past 0x10000, so nothing is copied. Reads made while tuning are not kept.
  bool inBounds = length <= kPieceBytes && static_cast<uint32_t>(address) + length <= firmware::kImageSize;
  if (inBounds && command == boot::kWrite) std::memcpy(writeEcho_.data() + address, payload, length);
  if (inBounds && command == boot::kRead && !tuning_) std::memcpy(readBack_.data() + address, payload, length);
  // The report id is not in data, so it is added to the checksum of the 62 bytes before comparing
  // with data[62].
  uint8_t sum = static_cast<uint8_t>(kReportId + boot::PacketChecksum(data, kPacketSize - 2));
  // Any answer ends the wait in SendBootPacket. It is valid only with a good checksum and the
  // address and length that were awaited.
  answerState_ = (sum == data[kPacketSize - 2] && address == awaitedAddress_ && length == awaitedLength_)
                     ? AnswerState::Valid
                     : AnswerState::Invalid;
}

BootloaderKind1::Packet BootloaderKind1::MakePacket(uint8_t command, uint16_t address, const uint8_t* data,
                                                    uint8_t length) const {
  // Byte 0 and byte 2 are filled when the packet is sent. Payload is capped at 57 bytes, so byte
  // 63 stays free for the checksum.
  Packet p{};
  p[1] = command;
  PutU16(p.data() + 3, address);
  p[5] = length;
  if (data && length) std::memcpy(p.data() + 6, data, std::min<size_t>(length, kPieceBytes));
  return p;
}

int BootloaderKind1::SendBootPacket(Packet& packet) {
  if (!BootPresent()) return boot::kHostFailure;
  lastAnswered_ = -1;
  answerState_ = AnswerState::None;
  awaitedAddress_ = GetU16(packet.data() + 3);
  awaitedLength_ = packet[5];
  uint8_t command = packet[1];
  if (command == boot::kEnd) packet[2] = boot::kEndMarker;
  packet[0] = kReportId;
  // The checksum covers bytes 0 to 62, so it is computed after the report id and end marker are
  // set.
  packet[63] = boot::PacketChecksum(packet.data(), 63);
  size_t written = 0;
  if (!bootInterface_->WriteFile(packet.data(), packet.size(), &written) || written != packet.size())
    return boot::kHostFailure;
  if (command == boot::kEnd) {
    // The device restarts without answering; from now on its configuration interface may be
    // read again as soon as it comes back.
    host_.update.FirmwareUpdateBlocksIo = false;
    return boot::kStatusOk;
  }
  // Pad packets carry the command's checksum unchanged: the bootloader drops them, and they only
  // push the command through the device's input pipeline.
  Packet pad = packet;
  pad[1] = boot::kPad;
  for (int i = 0; i < padCount_; ++i) {
    if (!bootInterface_->WriteFile(pad.data(), pad.size(), &written)) break;
  }
  Runtime& rt = host_.runtime;
  uint32_t start = rt.Tick();
  // Waits at most 3000 ms; the unsigned tick difference stays correct across a counter wrap.
  while (lastAnswered_ != command && answerState_ == AnswerState::None) {
    if (rt.Terminating() || !BootPresent()) return boot::kHostFailure;
    if (static_cast<uint32_t>(rt.Tick() - start) > kAnswerTimeoutMs) return boot::kHostFailure;
    rt.ProcessMessagesUntil(start + kAnswerTimeoutMs + 1);
  }
  // A stale or damaged answer gives host failure rather than the device's status.
  if (answerState_ == AnswerState::Valid && lastAnswered_ == command) return lastStatus_;
  return boot::kHostFailure;
}

int BootloaderKind1::Init(TClassDevice&) {
  // Without the family's key sequence the bootloader cannot be opened.
  if (!keys_) return boot::kStatusInitFailed;
  // Nine feature reports, each carrying report id 5 and seven key bytes.
  for (size_t i = 0; i < kBootKeyReportCount; ++i) {
    if (!BootPresent()) return boot::kHostFailure;
    uint8_t report[1 + kBootKeyBytes];
    report[0] = kReportId;
    std::memcpy(report + 1, (*keys_)[i].data(), kBootKeyBytes);
    if (!bootInterface_->SetFeature(report, sizeof report)) {
      // A bootloader already open refuses the first report; a refusal later is a failure.
      if (i == 0) break;
      return boot::kStatusInitFailed;
    }
  }
  padCount_ = 0;
  tuning_ = true;
  Packet init = MakePacket(boot::kInit, 0, nullptr, 0);
  int result = SendBootPacket(init);
  Trace(BootCommandText(boot::kInit, 0, 0) + ": " + BootStatusText(result));
  if (result != boot::kStatusOk) {
    tuning_ = false;
    return result;
  }
  int best = 0;
  int64_t bestTime = -1;
  Runtime& rt = host_.runtime;
  // Times ten one-byte reads at 0x8000 for each pad count from 0 to 3 and keeps the fastest count
  // that completes all ten. Ties keep the lower count. Example: 120 ms with 0 pads, 80 ms with 1,
  // 80 ms with 2, and a failure at the fourth read with 3 gives 1.
  for (int pads = 0; pads <= kMaxPadCount; ++pads) {
    padCount_ = pads;
    uint32_t start = rt.Tick();
    int reads = 0;
    while (reads < kTuningReads) {
      Packet read = MakePacket(boot::kRead, static_cast<uint16_t>(firmware::kCodeStart), nullptr, 1);
      if (SendBootPacket(read) != boot::kStatusOk) break;
      ++reads;
    }
    int64_t elapsed = static_cast<uint32_t>(rt.Tick() - start);
    if (reads == kTuningReads && (bestTime < 0 || elapsed < bestTime)) {
      bestTime = elapsed;
      best = pads;
    }
  }
  // If no count completes, padding is off; failed tuning does not fail Init.
  padCount_ = bestTime < 0 ? 0 : best;
  tuning_ = false;
  return boot::kStatusOk;
}

bool BootloaderKind1::Erase() {
  // 0x7000 bytes in 0x1000 steps gives seven erase commands, from 0x8000 to 0xE000; the first
  // failure ends the erase.
  for (uint32_t offset = 0; offset < kRegionLength; offset += 0x1000) {
    uint16_t address = static_cast<uint16_t>(firmware::kCodeStart + offset);
    Packet p = MakePacket(boot::kErase, address, nullptr, 0);
    int result = SendBootPacket(p);
    if (result != boot::kStatusOk) {
      Trace(BootCommandText(boot::kErase, address, static_cast<uint16_t>(address + 0xFFF)) + ": " +
            BootStatusText(result));
      return false;
    }
  }
  return true;
}

bool BootloaderKind1::Transfer(uint8_t command) {
  // The 28672 bytes go as 503 pieces of 57 bytes plus a final 1-byte piece.
  ProgressBegin(static_cast<int>(kRegionLength));
  int nextMark = 1024;
  bool ok = true;
  for (uint32_t offset = 0; offset < kRegionLength;) {
    uint8_t piece = static_cast<uint8_t>(std::min<uint32_t>(kPieceBytes, kRegionLength - offset));
    uint16_t address = static_cast<uint16_t>(firmware::kCodeStart + offset);
    const uint8_t* expected = snapshot_.data() + address;
    Packet p = MakePacket(command, address, expected, piece);
    int result = SendBootPacket(p);
    // The device's echo, in writeEcho_ for writes and readBack_ for reads, is compared with
    // snapshot_ at the same address. An OK status with differing bytes is traced as a verify
    // error.
    const std::vector<uint8_t>& back = command == boot::kWrite ? writeEcho_ : readBack_;
    bool same = std::memcmp(back.data() + address, expected, piece) == 0;
    if (result != boot::kStatusOk || !same) {
      Trace(BootCommandText(command, address, static_cast<uint16_t>(address + piece - 1)) + ": " +
            BootStatusText(result == boot::kStatusOk ? boot::kStatusVerify : result));
      ok = false;
      // A verify error of one piece still lets the pass read the rest.
      if (!(command == boot::kRead && (result == boot::kStatusOk || result == boot::kStatusVerify))) break;
    }
    offset += piece;
    ProgressStep(static_cast<int>(offset), nextMark);
  }
  ProgressFinish();
  return ok;
}

bool BootloaderKind1::Write() { return Transfer(boot::kWrite); }

bool BootloaderKind1::Verify() { return Transfer(boot::kRead); }

bool BootloaderKind1::Restart(TClassDevice& device) {
  bool sent = false;
  // A non-negative result means the end packet was written, since the end command does not await
  // an answer.
  for (uint32_t i = 0; i < kRestartTries && !sent; ++i) {
    host_.runtime.ProcessMessages();
    Pause(kRestartPauseMs);
    if (host_.runtime.Terminating() || !BootPresent()) return false;
    Packet end = MakePacket(boot::kEnd, 0, nullptr, 0);
    sent = SendBootPacket(end) >= 0;
  }
  if (!sent) return false;
  // A device recovered from its bootloader alone had no configuration interface: the bus it
  // leaves is the bootloader's.
  uint32_t recordedBus = device.HidDevice ? device.HidDevice->BusNumber() : bootBus_;
  // Done once the bootloader interface has gone and the configuration interface is absent or sits
  // on a bus other than the recorded one.
  return AwaitReattach(device, recordedBus, [&] {
    bool bootGone = !bootInterface_ || !bootInterface_->IsPluggedIn();
    bool configGone = !ConfigurationPresent(device) || device.HidDevice->BusNumber() != recordedBus;
    return bootGone && configGone;
  });
}

bool BootloaderKind1::InterfacePresent(TClassDevice&) const { return BootPresent(); }

void BootloaderKind1::Run(TClassDevice& device, const FirmwareImage& image, UpdateStatusTarget* status) {
  status_ = status;
  if (bootInterface_) host_.hid.CheckIn(bootInterface_);
  // A connected device is matched through its configuration interface; otherwise only a stranded
  // bootloader qualifies. The plugged list is taken before the check-out.
  const bool configured = device.IsConnected();
  const std::vector<HidDevice*> plugged = host_.hid.Devices();
  bootInterface_ = host_.hid.CheckOutByCallback([&](HidDevice& d) {
    return configured ? IsBootInterfaceOf(device, d) : IsStrandedBootInterface(device, d, plugged);
  });
  if (!bootInterface_) {
    ShowStatus(update_text::kInitFailed);
    status_ = nullptr;
    return;
  }
  bootBus_ = bootInterface_->BusNumber();
  std::copy(image.Bytes.begin(), image.Bytes.end(), snapshot_.begin());
  // Cleared so that echoes from an earlier run cannot pass the comparison.
  std::fill(writeEcho_.begin(), writeEcho_.end(), 0);
  std::fill(readBack_.begin(), readBack_.end(), 0);
  RunAttempts(device);
  // An interface that has gone stays checked out here, for ReleaseBootInterface or the destructor
  // to return.
  if (bootInterface_ && bootInterface_->IsPluggedIn()) host_.hid.CheckIn(bootInterface_);
  status_ = nullptr;
}

}  // namespace merovane
