/*
 * Emulates the mouse on top of CommandDevice with one flat memory array holding a settings block
 * and a run of button blocks, each closed by a checksum that emulated::SealArea writes. Host
 * writes land only between kBeginWrite and kEndWrite. At kEndWrite, CheckWrittenAreas passes every
 * area, with the copy taken when the bracket opened, to KeepIfSealed. Feature report 0x20 can
 * replace memory with a volatile preview, which EffectiveSettings prefers; LedColour derives the
 * live colour from that and the device Tick. Public test hooks bend the next read answer or
 * silence one command.
 */
#include "sim/emulated_mouse.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "device/function_templates.h"
#include "sim/device_layouts.h"
#include "sim/emulated_models.h"

namespace merovane {
namespace {

using namespace emulated::px2201;
namespace cmd = emulated::command;

// The factory settings: report rate code 1, DPI level 1, colourful cycle at full speed and
// brightness, five DPI levels (800, 1600, 3000, 4000, 5000; the sixth 10000 is off) with their
// colours, the carried bytes, no Mouse FN button, red as the effect colour.
constexpr uint8_t kFactorySettings[kSettingsSize - 2] = {
    1, 1, 4, 3, 4,                //
    1, 7, 255, 0, 0,              // DPI level 0
    1, 15, 0, 0, 255,             // 1
    1, 29, 0, 255, 0,             // 2
    1, 39, 255, 0, 255,           // 3
    1, 49, 255, 255, 0,           // 4
    0, 99, 255, 255, 255,         // 5
    0x00, 0x0A, 0x0A, 0,          // carried, Mouse FN mask
    0x00, 0x00, 0x14,             // carried
    255, 0, 0,                    // effect colour
    0, 0};                        // lift-off distance, angle snapping
// The factory functions of buttons 0..7, in both halves of each block.
constexpr MenuItem kFactoryFunctions[kButtonCount] = {
    MenuItem::kMouseBtnLeft, MenuItem::kMouseBtnRight, MenuItem::kMouseBtnMid, MenuItem::kMouseBtn4B,
    MenuItem::kMouseBtn5F,   MenuItem::kDpiInc,        MenuItem::kDpiDec,      MenuItem::kKeyDisabled};

// True when [address, address + n) covers a checksum byte of the settings or a button block.
std::optional<size_t> ChecksumByteIn(uint32_t address, size_t n) {
  // Checks each byte of the range and returns the first checksum address, so the caller flips
  // exactly one byte. With 512-byte blocks at 0x0100, address 0x02FE gives (0x02FE - 0x0100) % 512
  // = 510, one of the last two bytes of block 0.
  for (uint32_t a = address; a < address + n; ++a) {
    if (a == kSettingsSumAt || a == kSettingsSumAt + 1) return a;
    if (a >= kButtonsAddress && a < kMemorySize && ((a - kButtonsAddress) % kButtonBlockSize) >= kButtonBlockSize - 2)
      return a;
  }
  return std::nullopt;
}

// Integer scaling: level 255 leaves a channel unchanged, and 200 at level 128 gives 200 * 128 /
// 255 = 100.
std::array<uint8_t, 3> Scaled(const uint8_t* rgb, unsigned level /*0..255*/) {
  return {static_cast<uint8_t>(rgb[0] * level / 255), static_cast<uint8_t>(rgb[1] * level / 255),
          static_cast<uint8_t>(rgb[2] * level / 255)};
}

// Splits 768 steps into three 256-step segments, each fading one channel out as the next comes in.
// For example, position 300 is p = 44 in the second segment, giving {0, 211, 44}.
std::array<uint8_t, 3> Wheel(unsigned position /*0..767*/) {
  position %= 768;
  uint8_t p = static_cast<uint8_t>(position % 256);
  if (position < 256) return {static_cast<uint8_t>(255 - p), p, 0};
  if (position < 512) return {0, static_cast<uint8_t>(255 - p), p};
  return {p, 0, static_cast<uint8_t>(255 - p)};
}

}  // namespace

EmulatedMouse::EmulatedMouse(uint32_t busNumber)
    : CommandDevice(EmulatedIdentityOf(EmulatedModel::Px2201, busNumber), kReportId) {
  // Memory must hold the factory content before the first command is answered.
  FactoryReset();
}

void EmulatedMouse::FactoryReset() {
  // Zeroing first leaves every byte outside the sealed areas at 0, as well as the tail of the
  // settings block that the shorter factory table does not reach.
  memory_.fill(0);
  std::copy(std::begin(kFactorySettings), std::end(kFactorySettings), memory_.begin() + kSettingsAddress);
  emulated::SealArea(kChecksumStart, std::span<uint8_t>(memory_.data() + kSettingsAddress, kSettingsSize));
  for (size_t k = 0; k < kButtonCount; ++k) {
    uint8_t* block = memory_.data() + kButtonsAddress + kButtonBlockSize * k;
    // Both halves get the same block, so the normal layer and the Mouse FN layer start out
    // identical.
    AssignmentBlock b = *TemplateBlock(kFactoryFunctions[k]);
    std::copy(b.begin(), b.end(), block);
    std::copy(b.begin(), b.end(), block + kButtonFnHalf);
    emulated::SealArea(kChecksumStart, std::span<uint8_t>(block, kButtonBlockSize));
  }
  previewActive_ = false;
}

void EmulatedMouse::SetSettings(std::span<const uint8_t> settings, bool seal) {
  // A shorter span overwrites only the leading bytes. With seal false, a test can plant a block
  // whose checksum no longer matches.
  std::copy_n(settings.begin(), std::min<size_t>(settings.size(), kSettingsSize), memory_.begin() + kSettingsAddress);
  if (seal) emulated::SealArea(kChecksumStart, std::span<uint8_t>(memory_.data() + kSettingsAddress, kSettingsSize));
}

void EmulatedMouse::SetButtonBlock(size_t k, std::span<const uint8_t> block, bool seal) {
  // An index past the last button is ignored without any change.
  if (k >= kButtonCount) return;
  uint8_t* dst = memory_.data() + kButtonsAddress + kButtonBlockSize * k;
  std::copy_n(block.begin(), std::min<size_t>(block.size(), kButtonBlockSize), dst);
  if (seal) emulated::SealArea(kChecksumStart, std::span<uint8_t>(dst, kButtonBlockSize));
}

std::array<uint8_t, kSettingsSize> EmulatedMouse::EffectiveSettings() const {
  std::array<uint8_t, kSettingsSize> s{};
  if (previewActive_) {
    // Only the bytes before kSettingsSumAt come from the preview; the checksum bytes and anything
    // after them stay zero in the result.
    std::copy_n(preview_.begin(), kSettingsSumAt, s.begin());
  } else {
    std::copy_n(memory_.begin() + kSettingsAddress, kSettingsSize, s.begin());
  }
  return s;
}

std::array<uint8_t, 3> EmulatedMouse::LedColour() const {
  auto s = EffectiveSettings();
  // The top bit of the effect byte is masked off before the switch.
  uint8_t effect = s[kEffect] & 0x7F;
  // Speed 0 gives a 4000 ms period, 1 gives 3000, 2 gives 2000, and 3 or more gives 1000.
  uint32_t period = 1000u * (4u - std::min<uint8_t>(s[kSpeed], 3));  // speed 0 slowest
  uint32_t t = Tick() % period;
  // Triangle wave 0..255..0 over one period.
  unsigned breath = static_cast<unsigned>(t < period / 2 ? t * 510 / period : (period - t) * 510 / period);
  // Clamped so the level handed to Scaled never exceeds 255.
  breath = std::min(breath, 255u);
  // One period sweeps the wheel once; with a 2000 ms period, t = 500 gives 500 * 768 / 2000 = 192.
  unsigned wheel = static_cast<unsigned>(t * 768 / period);
  // An out-of-range DPI level falls back to the colour of level 0.
  uint8_t level = s[kDpiLevel] < kDpiLevels ? s[kDpiLevel] : 0;
  const uint8_t* dpiColour = &s[DpiColour(level)];
  // 0 is off, 1 and 5 are the fixed effect colour, 2 breathes it, 3 breathes the wheel, 4 and 6
  // cycle the wheel, 7 shows the current DPI colour and 8 breathes it.
  switch (effect) {
    case 0: return {0, 0, 0};
    case 1:
    case 5: return {s[kEffectColour], s[kEffectColour + 1], s[kEffectColour + 2]};
    case 2: return Scaled(&s[kEffectColour], breath);
    case 3: { auto c = Wheel(wheel); return Scaled(c.data(), breath); }
    case 4:
    case 6: return Wheel(wheel);
    case 7: return {dpiColour[0], dpiColour[1], dpiColour[2]};
    case 8: return Scaled(dpiColour, breath);
    default: return {0, 0, 0};
  }
}

bool EmulatedMouse::PressButton(size_t button, bool mouseFnLayer) {
  if (button >= kButtonCount) return false;
  // The Mouse FN layer is the second half of the block, at kButtonFnHalf.
  const uint8_t* block = memory_.data() + kButtonsAddress + kButtonBlockSize * button + (mouseFnLayer ? kButtonFnHalf : 0);
  // The count byte is clamped so a damaged block cannot make the loop read beyond the word area.
  size_t count = std::min<size_t>(block[kBlockCount], kBlockWordMax);
  for (size_t i = 0; i < count; ++i) {
    uint16_t w = GetU16(block + kBlockWords + 2 * i);
    if ((w & 0xF000) != 0x3000) continue;  // only presses of device functions
    uint8_t fn = static_cast<uint8_t>(w & 0xFF);
    // Only function numbers 0x80..0xEF raise the event; the first matching word sends one 64-byte
    // report and stops the scan.
    if (fn < 0x80 || fn >= 0xF0) continue;
    std::vector<uint8_t> report(64, 0);
    report[0] = ReportId();
    report[1] = kEvtButtonFunction;
    report[2] = fn;
    SendUnsolicited(std::move(report));
    return true;
  }
  return false;
}

void EmulatedMouse::SetCalibrationScript(std::vector<uint8_t> statuses, uint32_t intervalMs) {
  calibrationScript_ = std::move(statuses);
  calibrationIntervalMs_ = intervalMs;
}

void EmulatedMouse::ReadAnswer(uint16_t address, uint8_t length, std::vector<uint8_t>& answer) {
  // Data begins at answer offset 5, so answer must hold at least 5 + kPieceMax bytes.
  uint8_t n = std::min<uint8_t>(length, cmd::kPieceMax);
  for (uint8_t i = 0; i < n; ++i) {
    uint32_t a = static_cast<uint32_t>(address) + i;
    // Addresses past the end of memory read as zero instead of failing the command.
    answer[5 + i] = a < kMemorySize ? memory_[a] : 0;
  }
  // The fault is one-shot: it is cleared only when the read actually covers a checksum byte, so a
  // read without one leaves it pending for a later read.
  if (Faults().corruptChecksum) {
    if (auto at = ChecksumByteIn(address, n)) {
      answer[5 + (*at - address)] ^= 0xFF;
      Faults().corruptChecksum = false;
    }
  }
  // The header announces the address and count, unless a test override applies; both overrides are
  // dropped after every read, used or not.
  PutU16(&answer[2], announceAddressOnce.value_or(address));
  answer[4] = announceCountOnce.value_or(n);
  announceAddressOnce.reset();
  announceCountOnce.reset();
}

bool EmulatedMouse::HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                                  std::vector<uint8_t>& answer) {
  // The default of -1 matches no uint8_t command.
  if (command == silentOnCommand) return false;
  switch (command) {
    case cmd::kGetStatus: {
      // While a preview is active, status reports the preview's rate and DPI level, not memory's.
      auto s = EffectiveSettings();
      answer[2] = s[kReportRate];
      answer[3] = s[kDpiLevel];
      break;
    }
    case cmd::kBeginWrite:
      // The snapshot is taken only by the first begin, so a repeated begin inside a bracket keeps
      // the state from before any write.
      if (!writing_) beforeWrite_ = memory_;
      writing_ = true;
      break;
    case cmd::kReadMemory:
      ReadAnswer(param, length, answer);
      break;
    case cmd::kWriteButtons:
      // Button memory only, and only inside a write bracket; the echo comes in any case.
      if (writing_ && length <= cmd::kPieceMax && param >= kButtonsAddress && param + length <= kMemorySize)
        std::memcpy(memory_.data() + param, data, length);
      break;
    case cmd::kWriteSettings:
      // A settings write must fit entirely inside the settings block; otherwise it is dropped,
      // though the command is still echoed.
      if (writing_ && length <= cmd::kPieceMax && param >= kSettingsAddress && param + length <= kSettingsAddress + kSettingsSize)
        std::memcpy(memory_.data() + param, data, length);
      break;
    case cmd::kEndWrite:
      if (writing_) {
        // Only brackets that were actually opened are counted and checked; a stray end just clears
        // the flag.
        ++writeBrackets_;
        CheckWrittenAreas();
      }
      writing_ = false;
      break;
    case kCmdCalibrationStart:
      // Outside calibration mode, start is echoed but sends nothing. Delays accumulate, so the
      // default script at 100 ms sends status 1 at 100, 200, 300 and 400 ms and status 2 at 500
      // ms.
      if (calibrationMode_) {
        uint32_t delay = 0;
        for (uint8_t status : calibrationScript_) {
          delay += calibrationIntervalMs_;
          std::vector<uint8_t> report(64, 0);
          report[0] = ReportId();
          report[1] = kEvtCalibrationStatus;
          report[2] = status;
          SendUnsolicited(std::move(report), delay);
        }
      }
      break;
    case kCmdCalibrationEnter:
      calibrationMode_ = true;
      answer[2] = 0;  // first status: idle
      break;
    case kCmdCalibrationLeave:
      calibrationMode_ = false;
      break;
    case kCmdCalibrationDefault:
      // Only counted, so a test can see how many times the default was asked for.
      ++calibrationDefaults_;
      break;
    default:
      break;  // anything else is echoed
  }
  return true;
}

void EmulatedMouse::CheckWrittenAreas() {
  // A generic lambda, so the same code cuts matching areas out of memory_ and beforeWrite_.
  auto area = [](auto& memory, size_t address, size_t size) { return std::span(memory.data() + address, size); };
  KeepIfSealed(kChecksumStart, area(memory_, kSettingsAddress, kSettingsSize),
               area(beforeWrite_, kSettingsAddress, kSettingsSize));
  for (size_t k = 0; k < kButtonCount; ++k) {
    size_t at = kButtonsAddress + kButtonBlockSize * k;
    KeepIfSealed(kChecksumStart, area(memory_, at, kButtonBlockSize), area(beforeWrite_, at, kButtonBlockSize));
  }
}

bool EmulatedMouse::HandleSetFeature(const uint8_t* buf, size_t size) {
  // The report must be exactly the settings size plus the id byte. Every well-formed report is
  // recorded in lastPreview_, even one that ends the preview.
  if (buf[0] == kPreviewReportId) {
    if (size != kPreviewSize + 1) return false;
    std::copy_n(buf + 1, kPreviewSize, lastPreview_.begin());
    // "22" marks an edit in progress; anything else ends the preview and memory rules again.
    if (buf[kSettingsSumAt + 1] == emulated::kPreviewMarker && buf[kSettingsSumAt + 2] == emulated::kPreviewMarker) {
      // With the id at buf[0], the marker sits at settings offsets kSettingsSumAt and
      // kSettingsSumAt + 1, where memory keeps its checksum.
      std::copy_n(buf + 1, kPreviewSize, preview_.begin());
      previewActive_ = true;
    } else {
      previewActive_ = false;
    }
    return true;
  }
  // Every other report id, the clock among them, goes to the base class.
  return CommandDevice::HandleSetFeature(buf, size);
}

bool EmulatedMouse::HandleGetFeature(uint8_t* buf, size_t size) {
  if (buf[0] == kLedReportId) {
    // The LED report is the id followed by red, green and blue.
    if (size != 4) return false;
    auto c = LedColour();
    std::copy(c.begin(), c.end(), buf + 1);
    return true;
  }
  return CommandDevice::HandleGetFeature(buf, size);
}

}  // namespace merovane
