/*
 * Emulates firmware-update bootloaders over a 64 KiB flash array. EmulatedBootCore holds the
 * flash, the unlock progress and per-command counters, and turns one decoded command into a
 * Result. The kind-1 interface and the kind-3 hub each unpack their own report layout, check its
 * 8-bit sum, call Command and pack the Result back in the same layout. Restart and unplug requests
 * in a Result go to EmulatedFirmwareDevice, which plugs interfaces in and out through deferred bus
 * timers guarded by a shared alive flag. A session must finish the key sequence and then init
 * before erase, write or read succeed, and every replug resets both.
 */
#include "sim/emulated_bootloader.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "update/firmware_header.h"

namespace merovane {
namespace {

// Command bytes carried in byte 1 of a bootloader report; a kind-1 report whose command byte is
// kPad is ignored without an answer.
constexpr uint8_t kInit = 0x80, kErase = 0x81, kWrite = 0x82, kRead = 0x83, kEnd = 0x84, kPad = 0xFF;
constexpr uint8_t kBootReportId = 5;

// Byte sum modulo 256, used as the report checksum: bytes 0xF0 and 0x20 give 0x10.
uint8_t Sum8(const uint8_t* p, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
  return s;
}

struct ModelFirmware {
  int kind;
  const char* identity;
  uint32_t bootAreaStart;
};

// The two named models are kind 1 with their boot area at 0xF000; every other model is kind 3,
// whose code region may reach kKind3EndLimit.
ModelFirmware FirmwareOf(EmulatedModel model) {
  switch (model) {
    case EmulatedModel::Px2201: return {1, "Dunmere(QX7110)-Tavik", 0xF000};
    case EmulatedModel::Px2202: return {1, "Dunmere(QX7120)-Quorl", 0xF000};
    default: return {3, "Dunmere-Brisel-QX7130", firmware::kKind3EndLimit};
  }
}

}  // namespace

EmulatedBootCore::EmulatedBootCore(int kind, const std::string& identity, uint16_t version,
                                   std::optional<BootKeySequence> keys, uint32_t bootAreaStart)
    : kind_(kind), identity_(identity), keys_(std::move(keys)), bootAreaStart_(bootAreaStart) {
  InstallFactoryFirmware(version);
}

// The flash starts fully erased (0xFF), then only a sealed header for `version` is written, so
// RunningVersion reports that version straight away.
void EmulatedBootCore::InstallFactoryFirmware(uint16_t version) {
  flash_.fill(0xFF);
  if (kind_ == 1) {
    firmware::WriteKind1Header(flash_.data(), identity_, version);
    firmware::SealKind1Header(flash_.data());
  } else {
    firmware::WriteKind3Header(flash_.data(), 0x8FFF, identity_, version);
    firmware::SealKind3Header(flash_.data());
  }
}

// Steps through the key reports in order; keyIndex_ counts the reports taken, and Unlocked holds
// once it reaches kBootKeyReportCount.
bool EmulatedBootCore::Key(const uint8_t* bytes) {
  if (!keys_) return false;
  // After a full sequence keyIndex_ equals the count, so the next report is checked as report 1
  // again.
  size_t due = keyIndex_ < kBootKeyReportCount ? keyIndex_ : 0;
  // Report 1 always starts the sequence afresh.
  if (std::memcmp(bytes, (*keys_)[0].data(), kBootKeyBytes) == 0) due = 0;
  // refuseKeyReport is 1-based: a value of 2 refuses the second report (due 1) every time it is
  // due, and any refusal or mismatch restarts the sequence from report 1.
  if (faults_.refuseKeyReport == static_cast<int>(due) + 1 ||
      std::memcmp(bytes, (*keys_)[due].data(), kBootKeyBytes) != 0) {
    keyIndex_ = 0;
    return false;
  }
  keyIndex_ = due + 1;
  return true;
}

void EmulatedBootCore::ResetSession() {
  keyIndex_ = 0;
  initialised_ = false;
}

// Returns 0 whenever the signature, the stored sum at kCodeStart or the kind-3 end field is
// invalid; any nonzero result means the flash would run.
uint16_t EmulatedBootCore::RunningVersion() const {
  const uint8_t* f = flash_.data();
  uint32_t stored = firmware::GetLe32(f + firmware::kCodeStart);
  if (kind_ == 1) {
    if (std::memcmp(f + firmware::kKind1SignatureAt, firmware::kKind1Signature.data(), 5) != 0) return 0;
    if (stored != firmware::HeaderSum(f, firmware::kKind1SignatureAt, firmware::kKind1CodeEnd)) return 0;
    return firmware::HeaderVersion(f, firmware::kKind1IdentityAt).value_or(0);
  }
  if (std::memcmp(f + firmware::kKind3SignatureAt, firmware::kKind3Signature.data(), 5) != 0) return 0;
  uint16_t end = GetU16(f + firmware::kKind3EndAt);
  // The kind-3 end address must lie strictly between kCodeStart and kKind3EndLimit before the sum
  // over the header can be trusted.
  if (end <= firmware::kCodeStart || end >= firmware::kKind3EndLimit) return 0;
  if (stored != firmware::HeaderSum(f, firmware::kKind3EndAt, end)) return 0;
  return firmware::HeaderVersion(f, firmware::kKind3IdentityAt).value_or(0);
}

EmulatedBootCore::Result EmulatedBootCore::Command(uint8_t command, uint16_t address, const uint8_t* data,
                                                   uint8_t length) {
  // The counter is raised before anything else, so occurrences in BootFaults are 1-based and
  // include the command being handled now.
  ++counts_[command];
  Result r;
  r.address = address;
  // The answer echoes the request's data unless a read replaces it with flash bytes of the same
  // length.
  r.data.assign(data, data + length);
  // A range is accepted only if it starts at or above kCodeStart and ends at or below the boot
  // area, so the bootloader's own area can never be erased, written or read.
  auto inCode = [&](uint32_t first, uint32_t count) {
    return first >= firmware::kCodeStart && first + count <= bootAreaStart_;
  };
  switch (command) {
    case kInit:
      // Init needs the full key sequence first; status 2 also answers erase, write and read sent
      // before a successful init.
      if (faults_.failInit || !Unlocked()) {
        r.status = 2;
      } else {
        initialised_ = true;
      }
      break;
    case kErase: {
      if (!initialised_) {
        r.status = 2;
        break;
      }
      uint32_t first = address, count = 0x1000;
      // Kind 1 erases the whole 4 KiB page holding the address: 0x9234 erases 0x9000 to 0x9FFF.
      // Kind 3 erases data[0] blocks of 128 bytes, so data[0] = 64 clears 8192 bytes, and must
      // start exactly at kCodeStart.
      if (kind_ == 1) {
        first = address & ~0xFFFu;
      } else {
        count = length >= 1 ? data[0] * 128u : 0;
      }
      if (!inCode(first, count) || (kind_ == 3 && address != firmware::kCodeStart)) {
        r.status = 4;
        break;
      }
      std::fill(flash_.begin() + first, flash_.begin() + first + count, 0xFF);
      break;
    }
    case kWrite:
      if (!initialised_) {
        r.status = 2;
        break;
      }
      // Compared with the write counter after this write was counted, so unplugAtPiece = 3 makes
      // the third write vanish unanswered and unwritten.
      if (faults_.unplugAtPiece == counts_[kWrite]) {
        r.answer = false;
        r.unplug = true;
        return r;
      }
      if (!inCode(address, length)) {
        r.status = 4;
        break;
      }
      // Flash cells only lose bits when written: a region that was not erased reads back wrong.
      for (uint8_t i = 0; i < length; ++i) flash_[address + i] &= data[i];
      // Only the echo is altered; the flash already holds the bytes that were sent.
      if (faults_.wrongEchoPiece == counts_[kWrite] && length > 0) r.data[0] ^= 0x5A;
      break;
    case kRead:
      if (!initialised_) {
        r.status = 2;
        break;
      }
      if (faults_.unplugAtRead == counts_[kRead]) {
        r.answer = false;
        r.unplug = true;
        return r;
      }
      if (!inCode(address, length)) {
        r.status = 4;
        break;
      }
      std::copy(flash_.begin() + address, flash_.begin() + address + length, r.data.begin());
      // The read still returns the flash bytes; only its status marks the address as failing.
      if (faults_.verifyErrorAddress == address) r.status = 3;
      break;
    // End sends no answer and skips the answer faults below; the device restarts instead.
    case kEnd:
      r.answer = false;
      r.restart = true;
      return r;
    default:
      r.status = 255;
      break;
  }
  // Answer faults apply only to commands that reach this point with an answer, including refused
  // ones with a nonzero status.
  if (Strikes(faults_.dropAnswer, command)) r.answer = false;
  if (Strikes(faults_.corruptAnswer, command)) r.corrupt = true;
  if (Strikes(faults_.wrongAddress, command)) r.address = static_cast<uint16_t>(r.address + 1);
  return r;
}

// Kind-1 layout, 64 bytes: id, command, status, 16-bit address at 3, length at 5, up to 57 data
// bytes from 6, and the sum of bytes 0 to 62 at 63.
void EmulatedKind1Interface::HandleOutput(const uint8_t* report, size_t size) {
  if (size != 64 || report[0] != kBootReportId || report[1] == kPad) return;
  uint8_t command = report[1];
  uint16_t address = GetU16(report + 3);
  // Clamped to 57 so the data never reaches the checksum byte at 63.
  uint8_t length = std::min<uint8_t>(report[5], 57);
  EmulatedBootCore::Result r;
  if (Sum8(report, 63) != report[63]) {
    // A damaged packet is answered with its own address and length, so that the host takes the
    // answer as meant for its request and reads the status.
    r.status = 1;
    r.address = address;
    r.data.assign(report + 6, report + 6 + length);
  } else {
    r = core_.Command(command, address, report + 6, length);
  }
  if (r.restart) owner_.RequestRestart();
  if (r.unplug) owner_.RequestUnplug();
  // No answer is built for end, unplug or a dropped answer; the host's wait times out.
  if (!r.answer) return;
  std::vector<uint8_t> answer(64, 0);
  answer[0] = kBootReportId;
  answer[1] = command;
  answer[2] = r.status;
  PutU16(answer.data() + 3, r.address);
  answer[5] = static_cast<uint8_t>(r.data.size());
  std::copy(r.data.begin(), r.data.end(), answer.begin() + 6);
  // A corrupt answer carries a sum one too high, so the host rejects it even though the rest is
  // correct.
  answer[63] = static_cast<uint8_t>(Sum8(answer.data(), 63) + (r.corrupt ? 1 : 0));
  Answer(std::move(answer));
}

bool EmulatedKind1Interface::HandleSetFeature(const uint8_t* buf, size_t size) {
  // A key report is id 5 followed by kBootKeyBytes key bytes; any other size or id is refused.
  if (size != 1 + kBootKeyBytes || buf[0] != kBootReportId) return false;
  const bool taken = core_.Key(buf + 1);
  // Leaves only once the last report has unlocked the session, not on every accepted key.
  if (taken && core_.Unlocked() && core_.Faults().leaveAfterKeys) owner_.RequestUnplug();
  return taken;
}

bool EmulatedKind3Hub::HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                                     std::vector<uint8_t>& answer) {
  // Only running firmware speaks the lighting protocol; the bootloader keeps silent.
  if (core_.RunningVersion() == 0) return false;
  return EmulatedHub::HandleCommand(command, param, data, length, answer);
}

bool EmulatedKind3Hub::HandleSetFeature(const uint8_t* buf, size_t size) {
  // Key reports (id 6) and data reports (id 5) are taken here; all other ids fall through to the
  // lighting hub.
  if (buf[0] == kKeyReportId && size == 1 + kBootKeyBytes) return core_.Key(buf + 1);
  if (buf[0] != kDataReportId) return EmulatedHub::HandleSetFeature(buf, size);
  // Kind-3 layout, 135 bytes: same header as kind 1, up to 128 data bytes from 6, and the sum of
  // bytes 0 to 133 at 134.
  if (size != 135) return false;
  uint8_t command = buf[1];
  uint16_t address = GetU16(buf + 3);
  uint8_t length = std::min<uint8_t>(buf[5], 128);
  EmulatedBootCore::Result r;
  if (Sum8(buf, 134) != buf[134]) {
    r.status = 1;
    r.address = address;
    r.data.assign(buf + 6, buf + 6 + length);
  } else {
    r = core_.Command(command, address, buf + 6, length);
  }
  if (r.restart) owner_.RequestRestart();
  if (r.unplug) owner_.RequestUnplug();
  // Cleared before anything else so a get-feature between requests never returns the previous
  // answer.
  answerReady_ = false;
  if (!r.answer) return true;
  answer_.assign(135, 0);
  answer_[0] = kDataReportId;
  answer_[1] = command;
  answer_[2] = r.status;
  PutU16(answer_.data() + 3, r.address);
  answer_[5] = static_cast<uint8_t>(r.data.size());
  std::copy(r.data.begin(), r.data.end(), answer_.begin() + 6);
  answer_[134] = static_cast<uint8_t>(Sum8(answer_.data(), 134) + (r.corrupt ? 1 : 0));
  // The answer turns readable kAnswerFrames ticks later: a request at tick 100 can be read from
  // tick 102.
  readyTick_ = Tick() + kAnswerFrames;
  answerReady_ = true;
  return true;
}

bool EmulatedKind3Hub::HandleGetFeature(uint8_t* buf, size_t size) {
  if (buf[0] != kDataReportId) return EmulatedHub::HandleGetFeature(buf, size);
  if (size != 135) return false;
  // Until the answer is there the buffer comes back as the host sent it.
  if (answerReady_ && static_cast<int32_t>(Tick() - readyTick_) >= 0) std::copy(answer_.begin(), answer_.end(), buf);
  return true;
}

EmulatedFirmwareDevice::EmulatedFirmwareDevice(EmulatedPort& bus, EmulatedModel model, uint32_t busNumber,
                                               const BootloaderKeys& keys)
    : bus_(bus),
      busNumber_(busNumber),
      core_(FirmwareOf(model).kind, FirmwareOf(model).identity, EmulatedIdentityOf(model, busNumber).version,
            FirmwareOf(model).kind == 1 ? keys.kind1 : keys.kind3, FirmwareOf(model).bootAreaStart) {
  // Members are built in declaration order, so core_ exists before the interfaces that keep
  // references to it.
  EmulatedIdentity id = EmulatedIdentityOf(model, busNumber);
  if (core_.Kind() == 1) {
    config_ = CreateEmulatedDevice(model, busNumber);
    // The boot interface copies the device's identity and only changes its report descriptor, so
    // both interfaces share vendor, product and bus number.
    EmulatedIdentity bootId = id;
    bootId.reportDescriptor = VendorReportDescriptor(kBootReportId, {{kBootReportId, kBootKeyBytes}}, 0x01FF, 0x0001, 63);
    boot_ = std::make_unique<EmulatedKind1Interface>(bootId, core_, *this);
  } else {
    config_ = std::make_unique<EmulatedKind3Hub>(busNumber, core_, *this);
  }
}

EmulatedFirmwareDevice::~EmulatedFirmwareDevice() {
  *alive_ = false;
  Unplug();
}

void EmulatedFirmwareDevice::Plug() {
  uint16_t version = core_.RunningVersion();
  // Only interfaces not yet on the bus get the flash's version and current bus number, because the
  // bus reads the identity when it plugs an interface; the hub has no boot interface and skips the
  // null entry.
  for (EmulatedDevice* d : {static_cast<EmulatedDevice*>(config_.get()), static_cast<EmulatedDevice*>(boot_.get())}) {
    if (!d || bus_.IsPlugged(*d)) continue;
    d->MutableIdentity().version = version;
    d->MutableIdentity().busNumber = busNumber_;
  }
  // Every plug starts locked and not initialised, as a device that has just come up.
  core_.ResetSession();
  // Without valid firmware a mouse or keyboard may come up in its bootloader alone.
  bool configRuns = !(boot_ && BootloaderOnlyWhenBroken && version == 0);
  if (configRuns) bus_.Plug(*config_);
  if (boot_) bus_.Plug(*boot_);
}

void EmulatedFirmwareDevice::PlugBootloaderFirst(uint32_t gapMs) {
  // The hub, or a device whose boot interface is already plugged, comes up at once through Plug.
  if (!boot_ || bus_.IsPlugged(*boot_)) {
    Plug();
    return;
  }
  const uint16_t version = core_.RunningVersion();
  for (EmulatedDevice* d : {static_cast<EmulatedDevice*>(config_.get()), static_cast<EmulatedDevice*>(boot_.get())}) {
    if (bus_.IsPlugged(*d)) continue;
    d->MutableIdentity().version = version;
    d->MutableIdentity().busNumber = busNumber_;
  }
  core_.ResetSession();
  bus_.Plug(*boot_);
  if (BootloaderOnlyWhenBroken && version == 0) return;
  std::weak_ptr<bool> alive = alive_;
  // Each call gets its own number; a timer left over from an earlier call finds plugs_ changed and
  // does nothing.
  const int plug = ++plugs_;
  bus_.After(gapMs, [this, alive, plug] {
    // Pulled out again before its second interface came: nothing more arrives.
    if (alive.expired() || !*alive.lock() || plug != plugs_ || !bus_.IsPlugged(*boot_) || bus_.IsPlugged(*config_))
      return;
    bus_.Plug(*config_);
  });
}

void EmulatedFirmwareDevice::StickInBootloader() {
  // Fills the code region, from kCodeStart up to the boot area, with the erased value 0xFF.
  std::fill(core_.Flash().begin() + firmware::kCodeStart, core_.Flash().begin() + core_.BootAreaStart(), 0xFF);
  BootloaderOnlyWhenBroken = true;
}

bool EmulatedFirmwareDevice::ConfigPlugged() const { return bus_.IsPlugged(*config_); }

bool EmulatedFirmwareDevice::BootPlugged() const { return boot_ && bus_.IsPlugged(*boot_); }

void EmulatedFirmwareDevice::Unplug() {
  if (boot_) bus_.Unplug(*boot_);
  bus_.Unplug(*config_);
}

bool EmulatedFirmwareDevice::Plugged() const { return ConfigPlugged() || BootPlugged(); }

// Deferred so the interface finishes handling the current report before it leaves the bus.
void EmulatedFirmwareDevice::RequestUnplug() {
  std::weak_ptr<bool> alive = alive_;
  bus_.After(0, [this, alive] {
    if (!alive.expired() && *alive.lock()) Unplug();
  });
}

void EmulatedFirmwareDevice::RequestRestart() {
  std::weak_ptr<bool> alive = alive_;
  // Counted as soon as it is requested, even if neverReturn keeps the device away.
  ++restarts_;
  bus_.After(0, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    Unplug();
    if (Faults().neverReturn) return;
    // Plug stamps the interfaces with the version of whatever the flash now holds, 0 if the update
    // left no valid header.
    bus_.After(ReenumerateMs, [this, alive] {
      if (alive.expired() || !*alive.lock()) return;
      // A re-enumerated device gets a new address on its bus.
      busNumber_ += 0x100;
      Plug();
    });
  });
}

}  // namespace merovane
