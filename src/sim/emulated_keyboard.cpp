#include "sim/emulated_keyboard.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "keyboard/quorl_profile.h"
#include "sim/emulated_models.h"

namespace merovane {
namespace {

struct Place {
  int element;
  uint8_t column;
  uint8_t row;
};

// A 104-key ANSI layout: the main block keeps its physical columns and rows; navigation keys and
// the number pad fill the right-hand columns, and what does not fit there goes to row 6. The Fn
// key takes the right Windows key's place.
constexpr Place kLayout[] = {
    // row 0: Esc, F1..F12, Print Screen, Scroll Lock, Pause
    {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {7, 7, 0}, {8, 8, 0},
    {9, 9, 0}, {10, 10, 0}, {11, 11, 0}, {12, 12, 0}, {13, 13, 0}, {14, 14, 0}, {15, 15, 0},
    // row 1: ` 1..0 - = Backspace, Insert Home Page Up, Num Lock
    {16, 0, 1}, {17, 1, 1}, {18, 2, 1}, {19, 3, 1}, {20, 4, 1}, {21, 5, 1}, {22, 6, 1}, {23, 7, 1},
    {24, 8, 1}, {25, 9, 1}, {26, 10, 1}, {27, 11, 1}, {28, 12, 1}, {29, 13, 1}, {30, 14, 1}, {31, 15, 1},
    {32, 16, 1}, {33, 17, 1},
    // row 6: pad / * -
    {34, 0, 6}, {35, 1, 6}, {36, 2, 6},
    // row 2: Tab Q..P [ ] \, Delete End Page Down, pad 7
    {37, 0, 2}, {38, 1, 2}, {39, 2, 2}, {40, 3, 2}, {41, 4, 2}, {42, 5, 2}, {43, 6, 2}, {44, 7, 2},
    {45, 8, 2}, {46, 9, 2}, {47, 10, 2}, {48, 11, 2}, {49, 12, 2}, {50, 13, 2}, {51, 14, 2}, {52, 15, 2},
    {53, 16, 2}, {54, 17, 2},
    // row 6: pad 8 9 +
    {55, 3, 6}, {56, 4, 6}, {57, 5, 6},
    // row 3: Caps A..' Enter, pad 4 5 6
    {58, 0, 3}, {59, 1, 3}, {60, 2, 3}, {61, 3, 3}, {62, 4, 3}, {63, 5, 3}, {64, 6, 3}, {65, 7, 3},
    {66, 8, 3}, {67, 9, 3}, {68, 10, 3}, {69, 11, 3}, {70, 13, 3}, {71, 14, 3}, {72, 15, 3}, {73, 16, 3},
    // row 4: Shift Z../ Shift, pad 1 2 (3 and Enter in row 6), Up
    {74, 0, 4}, {75, 1, 4}, {76, 2, 4}, {77, 3, 4}, {78, 4, 4}, {79, 5, 4}, {80, 6, 4}, {81, 7, 4},
    {82, 8, 4}, {83, 9, 4}, {84, 10, 4}, {85, 13, 4}, {86, 15, 4}, {87, 16, 4}, {88, 17, 4},
    {89, 6, 6}, {90, 7, 6},
    // row 5: Ctrl Win Alt Space Alt Fn App Ctrl, arrows, pad 0 (pad . in row 6)
    {91, 0, 5}, {92, 1, 5}, {93, 2, 5}, {94, 6, 5}, {95, 10, 5}, {96, 11, 5}, {97, 12, 5}, {99, 13, 5},
    {100, 14, 5}, {101, 15, 5}, {102, 16, 5}, {103, 17, 5}, {104, 8, 6},
};
static_assert(std::size(kLayout) == 104);

std::array<uint8_t, 3> Wheel(unsigned position) {
  position %= 768;
  uint8_t p = static_cast<uint8_t>(position % 256);
  if (position < 256) return {static_cast<uint8_t>(255 - p), p, 0};
  if (position < 512) return {0, static_cast<uint8_t>(255 - p), p};
  return {p, 0, static_cast<uint8_t>(255 - p)};
}

}  // namespace

EmulatedKeyboard::EmulatedKeyboard(uint32_t busNumber)
    : CommandDevice(EmulatedIdentityOf(EmulatedModel::Px2202, busNumber), 9) {
  FactoryReset();
}

std::optional<uint8_t> EmulatedKeyboard::LayoutCode(int element) {
  for (const Place& p : kLayout)
    if (p.element == element) return static_cast<uint8_t>(p.column * 8 + p.row);
  return std::nullopt;
}

int EmulatedKeyboard::LayoutKeyCount() { return static_cast<int>(std::size(kLayout)); }

void EmulatedKeyboard::FactoryReset() {
  memory_.fill(0);
  QuorlSettings s = DefaultQuorlSettings();
  std::copy(s.begin(), s.end(), memory_.begin());
  QuorlMaps m = DefaultQuorlMaps();
  std::copy(m.begin(), m.end(), memory_.begin() + 0x200);
  for (size_t k = 0; k < 4; ++k) {
    AssignmentBlock b = DefaultQuorlKeyBlock(k);
    std::copy(b.begin(), b.end(), memory_.begin() + 0xA00 + 256 * k);
    SealQuorlArea(std::span<uint8_t>(memory_.data() + 0xA00 + 256 * k, 256));
  }
  previewActive_ = false;
  inBracket_ = false;
}

void EmulatedKeyboard::SetSettings(std::span<const uint8_t> settings, bool seal) {
  std::copy_n(settings.begin(), std::min<size_t>(settings.size(), 270), memory_.begin());
  if (seal) SealQuorlArea(std::span<uint8_t>(memory_.data(), 270));
}

void EmulatedKeyboard::SetMaps(std::span<const uint8_t> maps, bool seal) {
  std::copy_n(maps.begin(), std::min<size_t>(maps.size(), 1514), memory_.begin() + 0x200);
  if (seal) SealQuorlArea(std::span<uint8_t>(memory_.data() + 0x200, 1514));
}

void EmulatedKeyboard::SetBlock(size_t k, std::span<const uint8_t> block, bool seal) {
  if (k >= 4) return;
  uint8_t* dst = memory_.data() + 0xA00 + 256 * k;
  std::copy_n(block.begin(), std::min<size_t>(block.size(), 256), dst);
  if (seal) SealQuorlArea(std::span<uint8_t>(dst, 256));
}

std::span<const uint8_t> EmulatedKeyboard::EffectiveSettings() const {
  return previewActive_ || inBracket_ ? std::span<const uint8_t>(previewSettings_) : Settings();
}

std::span<const uint8_t> EmulatedKeyboard::EffectiveMaps() const {
  return previewActive_ || inBracket_ ? std::span<const uint8_t>(previewMaps_) : Maps();
}

std::vector<uint8_t> EmulatedKeyboard::LiveLeds() const {
  using namespace quorl_settings;
  std::vector<uint8_t> out(kLedReportSize, 0);
  auto s = EffectiveSettings();
  auto maps = EffectiveMaps();
  size_t slot = s[kSlot] < 4 ? s[kSlot] : 0;
  uint8_t effect = s[SlotEffect(slot)];
  uint8_t brightness = std::clamp<uint8_t>(s[kBrightness], 1, 4);
  unsigned level = 64u * brightness - 1;  // 63..255
  const size_t plane = kRows * kColumns;
  unsigned step = Tick() / 50u;
  for (const Place& p : kLayout) {
    size_t at = p.column + kColumns * static_cast<size_t>(p.row);
    std::array<uint8_t, 3> c{};
    if (effect == kCustomize) {
      const uint8_t* m = maps.data() + kQuorlMapSize * slot;
      c = {m[at], m[kQuorlMapPlane + at], m[2 * kQuorlMapPlane + at]};
    } else if (effect == kTwoColourEffect) {
      const uint8_t* two = s.data() + kTwoColours + 3 * (p.row % 2);
      c = {two[0], two[1], two[2]};
    } else if (size_t pal = PaletteOffset(effect)) {
      uint8_t index = s[EffectColourIndex(effect)] % 7;
      const uint8_t* col = s.data() + pal + 3 * index;
      c = {col[0], col[1], col[2]};
    } else {
      c = Wheel(p.column * 40u + step * 8u);
    }
    for (size_t k = 0; k < 3; ++k) out[k * plane + at] = static_cast<uint8_t>(c[k] * level / 255);
  }
  for (size_t i = 0; i < 4; ++i) out[3 * plane + i] = locks_[i] ? 1 : 0;
  return out;
}

void EmulatedKeyboard::ChangeOnKeyboard(size_t offset, uint8_t value, uint32_t delayMs) {
  if (offset >= 268) return;
  memory_[offset] = value;
  SealQuorlArea(std::span<uint8_t>(memory_.data(), 270));
  std::vector<uint8_t> report(64, 0);
  report[0] = ReportId();
  report[1] = 0x72;
  SendUnsolicited(std::move(report), delayMs);
}

void EmulatedKeyboard::StatusAnswer(std::vector<uint8_t>& answer) const {
  std::copy_n(Settings().begin(), 52, answer.begin() + 2);
}

void EmulatedKeyboard::SendStatus(uint32_t delayMs) {
  std::vector<uint8_t> report(64, 0);
  report[0] = ReportId();
  report[1] = 1;
  StatusAnswer(report);
  SendUnsolicited(std::move(report), delayMs);
}

void EmulatedKeyboard::CorruptIfAsked(uint8_t* bytes, uint32_t address, size_t n) {
  if (!Faults().corruptChecksum) return;
  for (uint32_t a = address; a < address + n; ++a) {
    bool checksum = a == 268 || a == 269 || a == 0x200 + 1512 || a == 0x200 + 1513 ||
                    (a >= 0xA00 && a < 0xE00 && (a - 0xA00) % 256 >= 254);
    if (checksum) {
      bytes[a - address] ^= 0xFF;
      Faults().corruptChecksum = false;
      return;
    }
  }
}

bool EmulatedKeyboard::HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                                     std::vector<uint8_t>& answer) {
  if (onCommand) onCommand(command);
  switch (command) {
    case 1:
      StatusAnswer(answer);
      break;
    case 2:
      writing_ = true;
      break;
    case 3: {
      uint8_t n = std::min<uint8_t>(length, 59);
      for (uint8_t i = 0; i < n; ++i) {
        uint32_t a = static_cast<uint32_t>(param) + i;
        answer[5 + i] = a < kMemorySize ? memory_[a] : 0;
      }
      CorruptIfAsked(&answer[5], param, n);
      PutU16(&answer[2], param);
      answer[4] = n;
      break;
    }
    case 4:
      if (writing_ && length <= 59 && param >= 0xA00 && param + length <= 0xE00)
        std::memcpy(memory_.data() + param, data, length);
      break;
    case 5:
      if (length > 59) break;
      if (inBracket_) {
        // Inside the preview bracket the data drive the LEDs only.
        if (param + length <= 270) std::memcpy(previewSettings_.data() + param, data, length);
        else if (param >= 0x200 && param + length <= 0x7EA) std::memcpy(previewMaps_.data() + (param - 0x200), data, length);
      } else if (writing_ && (param + length <= 270 || (param >= 0x200 && param + length <= 0x7EA))) {
        std::memcpy(memory_.data() + param, data, length);
      }
      break;
    case 7:
      if (writing_) ++writeBrackets_;
      writing_ = false;
      previewActive_ = false;
      break;
    case 0x21:
      if (!previewActive_) {
        std::copy_n(memory_.begin(), 270, previewSettings_.begin());
        std::copy_n(memory_.begin() + 0x200, 1514, previewMaps_.begin());
      }
      inBracket_ = true;
      break;
    case 0x22:
      // The bracket closes with exactly two zero bytes; anything else leaves it open.
      if (!inBracket_ || length != 2 || data[0] != 0 || data[1] != 0) break;
      inBracket_ = false;
      previewActive_ = true;
      break;
    case 0x23:
      inBracket_ = false;
      previewActive_ = false;
      break;
    case 0x71:
      FactoryReset();
      ++resets_;
      break;
    default:
      break;
  }
  return true;
}

bool EmulatedKeyboard::HandleSetFeature(const uint8_t* buf, size_t size) {
  uint8_t id = buf[0];
  if (id >= 0x20 && id <= 0x23) {
    if (size != kQuorlMapSize + 1) return false;
    if (!inBracket_ && !previewActive_) {
      std::copy_n(memory_.begin(), 270, previewSettings_.begin());
      std::copy_n(memory_.begin() + 0x200, 1514, previewMaps_.begin());
    }
    std::copy_n(buf + 1, kQuorlMapSize, previewMaps_.begin() + kQuorlMapSize * (id - 0x20));
    readyPollsLeft_ = mapReadyAfterPolls;
    return true;
  }
  return CommandDevice::HandleSetFeature(buf, size);
}

bool EmulatedKeyboard::HandleGetFeature(uint8_t* buf, size_t size) {
  uint8_t* out = buf + 1;
  const size_t n = size - 1;
  switch (buf[0]) {
    case 0x10:
      if (n != 7) return false;
      std::copy(matrixDescription.begin(), matrixDescription.end(), out);
      return true;
    case 0x11:
      if (n != 256) return false;
      std::fill_n(out, 256, 0);
      for (const Place& p : kLayout) out[p.element] = static_cast<uint8_t>(p.column * 8 + p.row + 1);
      return true;
    case 0x12:
      if (n != static_cast<size_t>(kTableRows) * kTableColumns) return false;
      // Scan codes by position; what the host keeps without using.
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i + 4);
      return true;
    case 0x13: {
      if (n != kLedReportSize) return false;
      auto leds = LiveLeds();
      std::copy(leds.begin(), leds.end(), out);
      return true;
    }
    case 0x14:
      if (n != 270) return false;
      std::copy_n(memory_.begin(), 270, out);
      CorruptIfAsked(out, 0, 270);
      return true;
    case 0x15:
      if (n != 1514) return false;
      std::copy_n(memory_.begin() + 0x200, 1514, out);
      CorruptIfAsked(out, 0x200, 1514);
      return true;
    case 0x16:
      if (n != 1) return false;
      out[0] = readyPollsLeft_ > 0 ? 0 : 1;
      if (readyPollsLeft_ > 0) --readyPollsLeft_;
      return true;
    default:
      return CommandDevice::HandleGetFeature(buf, size);
  }
}

}  // namespace merovane
