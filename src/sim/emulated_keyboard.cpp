/*
 * Emulates the PX-2202 keyboard on top of CommandDevice: one flat memory array holds the settings
 * area, the colour maps and the macro-key blocks, each sealed with its own checksum. Commands read
 * memory, write it inside a begin/end bracket checked on end, or feed a preview bracket whose
 * copies of settings and maps drive the LEDs instead of memory. Feature reports describe the
 * matrix and element map, render the live LEDs from EffectiveSettings and EffectiveMaps, read
 * whole areas and accept colour maps into the preview copies. A one-shot checksum fault hits
 * memory reads and area reads alike.
 */
#include "sim/emulated_keyboard.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "device/function_templates.h"
#include "sim/device_layouts.h"
#include "sim/emulated_models.h"

namespace merovane {
namespace {

using namespace emulated::px2202;
namespace cmd = emulated::command;

// Factory lighting: the seven colours of every effect palette (red, green, blue each), the two
// colours of the two-colour effect, and the keys lit blue in every per-key map (by matrix code).
constexpr uint8_t kFactoryPalette[21] = {0, 0, 255, 255, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255,
                                         255, 255, 255};
// Factory defaults in the order FactoryReset consumes them: the two-colour effect's colours, one
// effect per slot and one key function per macro-key block.
constexpr uint8_t kFactoryTwoColours[6] = {255, 0, 0, 255, 127, 0};
constexpr uint8_t kFactorySlotEffects[4] = {0, 8, 2, 5};
constexpr uint8_t kFactoryBlueKeys[] = {18, 11, 19, 27};
constexpr MenuItem kFactoryKeyFunctions[kBlockCount] = {MenuItem::kACHome, MenuItem::kEmail, MenuItem::kMediaCenter,
                                                        MenuItem::kCalculator};

// One key of the built-in layout: its element number and its matrix column and row; the matrix
// code is column * 8 + row.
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
// Element numbers run from 0 to 104 with 98 left out, giving 104 keys.
static_assert(std::size(kLayout) == 104);

// Maps a position on a 768-step wheel to a colour; e.g. 300 gives p = 44 in the second third, so
// red 0, green 211, blue 44.
std::array<uint8_t, 3> Wheel(unsigned position) {
  position %= 768;
  uint8_t p = static_cast<uint8_t>(position % 256);
  if (position < 256) return {static_cast<uint8_t>(255 - p), p, 0};
  if (position < 512) return {0, static_cast<uint8_t>(255 - p), p};
  return {p, 0, static_cast<uint8_t>(255 - p)};
}

}  // namespace

EmulatedKeyboard::EmulatedKeyboard(uint32_t busNumber)
    : CommandDevice(EmulatedIdentityOf(EmulatedModel::Px2202, busNumber), kReportId) {
  // Stores matrix code + 1 so that 0 can mean absent; e.g. element 17 at column 1, row 1 gets 1 *
  // 8 + 1 + 1 = 10.
  for (const Place& p : kLayout) elementMap[static_cast<size_t>(p.element)] = static_cast<uint8_t>(p.column * 8 + p.row + 1);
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
  uint8_t* settings = memory_.data() + kSettingsAddress;
  settings[kBrightness] = 4;
  settings[kChangedByHost] = 1;
  settings[kSlot] = 3;
  for (size_t j = 0; j < 4; ++j) settings[SlotEffect(j)] = kFactorySlotEffects[j];
  settings[kRollover] = 1;
  for (uint8_t e = 0; e < kEffects; ++e) {
    // The customise effect starts at colour index 4, every other effect at 0.
    settings[EffectColourIndex(e)] = e == kCustomiseEffect ? 4 : 0;
    settings[EffectSpeed(e)] = 3;
    // A PaletteAt of 0 means the effect has no palette, so only effects with one get the seven
    // factory colours.
    if (size_t at = PaletteAt(e)) std::copy(std::begin(kFactoryPalette), std::end(kFactoryPalette), settings + at);
  }
  std::copy(std::begin(kFactoryTwoColours), std::end(kFactoryTwoColours), settings + kTwoColours);
  uint8_t* maps = memory_.data() + kMapsAddress;
  for (size_t j = 0; j < kMapCount; ++j)
    for (uint8_t code : kFactoryBlueKeys)
      maps[kMapSize * j + 2 * kMapPlane + code / 8 + kColumns * (code % 8)] = 255;
  for (size_t k = 0; k < kBlockCount; ++k) {
    AssignmentBlock b = *TemplateBlock(kFactoryKeyFunctions[k]);
    std::copy(b.begin(), b.end(), memory_.begin() + kBlocksAddress + kBlockSize * k);
  }
  // Sealing comes last so every checksum covers the factory content written above.
  SealAll();
  previewActive_ = false;
  inBracket_ = false;
}

void EmulatedKeyboard::SealAll() {
  emulated::SealArea(kChecksumStart, Area(kSettingsAddress, kSettingsSize));
  emulated::SealArea(kChecksumStart, Area(kMapsAddress, kMapsSize));
  for (size_t k = 0; k < kBlockCount; ++k) emulated::SealArea(kChecksumStart, Area(kBlocksAddress + kBlockSize * k, kBlockSize));
}

// A writable view into memory_ itself, so sealing through it changes memory.
std::span<uint8_t> EmulatedKeyboard::Area(size_t address, size_t size) { return {memory_.data() + address, size}; }

void EmulatedKeyboard::SetSettings(std::span<const uint8_t> settings, bool seal) {
  std::copy_n(settings.begin(), std::min(settings.size(), kSettingsSize), memory_.begin() + kSettingsAddress);
  if (seal) emulated::SealArea(kChecksumStart, Area(kSettingsAddress, kSettingsSize));
}

void EmulatedKeyboard::SetMaps(std::span<const uint8_t> maps, bool seal) {
  std::copy_n(maps.begin(), std::min(maps.size(), kMapsSize), memory_.begin() + kMapsAddress);
  if (seal) emulated::SealArea(kChecksumStart, Area(kMapsAddress, kMapsSize));
}

void EmulatedKeyboard::SetBlock(size_t k, std::span<const uint8_t> block, bool seal) {
  // A block index past kBlockCount is ignored.
  if (k >= kBlockCount) return;
  size_t at = kBlocksAddress + kBlockSize * k;
  std::copy_n(block.begin(), std::min(block.size(), kBlockSize), memory_.begin() + at);
  if (seal) emulated::SealArea(kChecksumStart, Area(at, kBlockSize));
}

void EmulatedKeyboard::CheckWrittenAreas() {
  auto before = [this](size_t address, size_t size) { return std::span<const uint8_t>(beforeWrite_.data() + address, size); };
  // Each area is checked on its own against the same range of the snapshot, so settings, maps and
  // every block are decided separately.
  KeepIfSealed(kChecksumStart, Area(kSettingsAddress, kSettingsSize), before(kSettingsAddress, kSettingsSize));
  KeepIfSealed(kChecksumStart, Area(kMapsAddress, kMapsSize), before(kMapsAddress, kMapsSize));
  for (size_t k = 0; k < kBlockCount; ++k) {
    size_t at = kBlocksAddress + kBlockSize * k;
    KeepIfSealed(kChecksumStart, Area(at, kBlockSize), before(at, kBlockSize));
  }
}

std::span<const uint8_t> EmulatedKeyboard::EffectiveSettings() const {
  // The preview copies drive the LEDs both while the bracket is open and after it closed into an
  // active preview.
  return previewActive_ || inBracket_ ? std::span<const uint8_t>(previewSettings_) : Settings();
}

std::span<const uint8_t> EmulatedKeyboard::EffectiveMaps() const {
  return previewActive_ || inBracket_ ? std::span<const uint8_t>(previewMaps_) : Maps();
}

size_t EmulatedKeyboard::LedReportSize() const {
  const size_t rows = std::min<uint8_t>(matrixDescription[2], 8), columns = std::min<uint8_t>(matrixDescription[3], 32);
  // Rows are capped at 8 and columns at 32; the default 7 × 18 gives 390 and the cap gives at most
  // 780.
  return rows * columns * 3 + 12;
}

std::vector<uint8_t> EmulatedKeyboard::LiveLeds() const {
  std::vector<uint8_t> out(LedReportSize(), 0);
  auto s = EffectiveSettings();
  auto maps = EffectiveMaps();
  // A slot byte of 4 or more falls back to slot 0.
  size_t slot = s[kSlot] < 4 ? s[kSlot] : 0;
  uint8_t effect = s[SlotEffect(slot)];
  uint8_t brightness = std::clamp<uint8_t>(s[kBrightness], 1, 4);
  // Brightness is clamped to 1..4, so the level is 63, 127, 191 or 255.
  unsigned level = 64u * brightness - 1;  // 63..255
  // Every LED position the description reports; the colour maps only reach the first 18 × 7.
  const uint8_t rows = std::min<uint8_t>(matrixDescription[2], 8), columns = std::min<uint8_t>(matrixDescription[3], 32);
  const size_t plane = static_cast<size_t>(rows) * columns;
  unsigned step = Tick() / 50u;
  for (uint8_t row = 0; row < rows; ++row) {
    for (uint8_t column = 0; column < columns; ++column) {
      // Output is three planes of rows × columns (red, then green, then blue); the colour maps use
      // their own fixed 18-column stride.
      const size_t at = column + static_cast<size_t>(columns) * row;
      const bool inMap = column < kColumns && row < kRows;
      const size_t mapAt = column + kColumns * static_cast<size_t>(row);
      std::array<uint8_t, 3> c{};
      if (effect == kCustomiseEffect) {
        const uint8_t* m = maps.data() + kMapSize * slot;
        // Positions outside the 18 × 7 map stay black in the customise effect.
        if (inMap) c = {m[mapAt], m[kMapPlane + mapAt], m[2 * kMapPlane + mapAt]};
      } else if (effect == kTwoColourEffect) {
        const uint8_t* two = s.data() + kTwoColours + 3 * (row % 2);
        // Even rows take the first colour and odd rows the second.
        c = {two[0], two[1], two[2]};
      } else if (size_t pal = PaletteAt(effect)) {
        // The colour index wraps at 7, the number of colours in a palette.
        uint8_t index = s[EffectColourIndex(effect)] % 7;
        const uint8_t* col = s.data() + pal + 3 * index;
        c = {col[0], col[1], col[2]};
      } else {
        // Effects without a palette run the wheel across the columns; e.g. column 2 at tick 100
        // (step 2) is position 2 * 40 + 2 * 8 = 96.
        c = Wheel(column * 40u + step * 8u);
      }
      for (size_t k = 0; k < 3; ++k) out[k * plane + at] = static_cast<uint8_t>(c[k] * level / 255);
    }
  }
  // The four lock indicators follow the three colour planes; the other eight trailing bytes stay
  // 0.
  for (size_t i = 0; i < 4; ++i) out[3 * plane + i] = locks_[i] ? 1 : 0;
  return out;
}

void EmulatedKeyboard::ChangeOnKeyboard(size_t offset, uint8_t value, uint32_t delayMs) {
  // Offsets from kSettingsSumAt on are ignored, so this cannot write the checksum bytes directly.
  if (offset >= kSettingsSumAt) return;
  memory_[kSettingsAddress + offset] = value;
  // Resealing keeps the settings area valid after the one-byte change.
  emulated::SealArea(kChecksumStart, Area(kSettingsAddress, kSettingsSize));
  std::vector<uint8_t> report(64, 0);
  report[0] = ReportId();
  report[1] = kEvtChangedOnKeyboard;
  SendUnsolicited(std::move(report), delayMs);
}

void EmulatedKeyboard::StatusAnswer(std::vector<uint8_t>& answer) const {
  // The stored settings are sent, not the preview copies, starting at answer byte 2.
  std::copy_n(Settings().begin(), kStatusBytes, answer.begin() + 2);
}

void EmulatedKeyboard::SendStatus(uint32_t delayMs) {
  std::vector<uint8_t> report(64, 0);
  report[0] = ReportId();
  report[1] = cmd::kGetStatus;
  StatusAnswer(report);
  SendUnsolicited(std::move(report), delayMs);
}

void EmulatedKeyboard::CorruptIfAsked(uint8_t* bytes, uint32_t address, size_t n) {
  if (!Faults().corruptChecksum) return;
  // Each address in the range is tested; the last two bytes of settings, maps and each block count
  // as checksum.
  for (uint32_t a = address; a < address + n; ++a) {
    bool checksum = a == kSettingsAddress + kSettingsSize - 2 || a == kSettingsAddress + kSettingsSize - 1 ||
                    a == kMapsAddress + kMapsSize - 2 || a == kMapsAddress + kMapsSize - 1 ||
                    (a >= kBlocksAddress && a < kMemorySize && (a - kBlocksAddress) % kBlockSize >= kBlockSize - 2);
    if (checksum) {
      bytes[a - address] ^= 0xFF;
      Faults().corruptChecksum = false;
      // Only the first checksum byte found is flipped and the flag is cleared, so one read absorbs
      // the fault.
      return;
    }
  }
}

bool EmulatedKeyboard::HandleCommand(uint8_t command, uint16_t param, const uint8_t* data, uint8_t length,
                                     std::vector<uint8_t>& answer) {
  // The hook runs before the switch, so a test can change faults or state that this very command
  // then sees.
  if (onCommand) onCommand(command);
  switch (command) {
    case cmd::kGetStatus:
      StatusAnswer(answer);
      break;
    case cmd::kBeginWrite:
      // Only the first begin takes the snapshot, so a repeated begin keeps memory as the bracket
      // found it.
      if (!writing_) beforeWrite_ = memory_;
      writing_ = true;
      break;
    case cmd::kReadMemory: {
      uint8_t n = std::min<uint8_t>(length, cmd::kPieceMax);
      for (uint8_t i = 0; i < n; ++i) {
        uint32_t a = static_cast<uint32_t>(param) + i;
        // Addresses at or past kMemorySize read as 0.
        answer[5 + i] = a < kMemorySize ? memory_[a] : 0;
      }
      CorruptIfAsked(&answer[5], param, n);
      PutU16(&answer[2], param);
      answer[4] = n;
      break;
    }
    case cmd::kWriteButtons:
      // Button writes must lie wholly between kBlocksAddress and the end of memory and only land
      // inside a bracket.
      if (writing_ && length <= cmd::kPieceMax && param >= kBlocksAddress && param + length <= kMemorySize)
        std::memcpy(memory_.data() + param, data, length);
      break;
    case cmd::kWriteSettings: {
      // A piece must fit wholly inside settings or wholly inside maps; one spanning both is
      // dropped.
      if (length > cmd::kPieceMax) break;
      bool inSettings = param >= kSettingsAddress && param + length <= kSettingsAddress + kSettingsSize;
      bool inMaps = param >= kMapsAddress && param + length <= kMapsAddress + kMapsSize;
      if (inBracket_) {
        // Inside the preview bracket the data drive the LEDs only.
        if (inSettings) std::memcpy(previewSettings_.data() + (param - kSettingsAddress), data, length);
        else if (inMaps) std::memcpy(previewMaps_.data() + (param - kMapsAddress), data, length);
      } else if (writing_ && (inSettings || inMaps)) {
        // Outside the preview bracket a write reaches memory only inside a write bracket.
        std::memcpy(memory_.data() + param, data, length);
      }
      break;
    }
    case cmd::kEndWrite:
      if (writing_) {
        ++writeBrackets_;
        CheckWrittenAreas();
      }
      writing_ = false;
      // Writing memory ends an active preview, so the LEDs follow memory again; an open preview
      // bracket stays open.
      previewActive_ = false;
      break;
    case kCmdBeginPreview:
      // Copies memory only when no preview is active, so a new bracket builds on the preview still
      // showing.
      if (!previewActive_) {
        std::copy_n(memory_.begin() + kSettingsAddress, kSettingsSize, previewSettings_.begin());
        std::copy_n(memory_.begin() + kMapsAddress, kMapsSize, previewMaps_.begin());
      }
      inBracket_ = true;
      break;
    case kCmdEndPreview:
      // The bracket closes with exactly two zero bytes; anything else leaves it open.
      if (!inBracket_ || length != 2 || data[0] != 0 || data[1] != 0) break;
      inBracket_ = false;
      previewActive_ = true;
      break;
    case kCmdCancelPreview:
      inBracket_ = false;
      previewActive_ = false;
      break;
    case kCmdResetDefaults:
      // FactoryReset also clears the preview and the bracket, but an open write bracket stays
      // open.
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
  // Each id from kColourMapReportId on selects one of the kMapCount maps.
  if (id >= kColourMapReportId && id < kColourMapReportId + kMapCount) {
    if (size != kMapSize + 1) return false;
    // Seeds both preview copies from memory first, so the maps not sent and the settings show
    // stored values.
    if (!inBracket_ && !previewActive_) {
      std::copy_n(memory_.begin() + kSettingsAddress, kSettingsSize, previewSettings_.begin());
      std::copy_n(memory_.begin() + kMapsAddress, kMapsSize, previewMaps_.begin());
    }
    // Only the preview copy changes; memory is untouched, and the LEDs show it only while a
    // preview or the bracket is active.
    std::copy_n(buf + 1, kMapSize, previewMaps_.begin() + kMapSize * (id - kColourMapReportId));
    // Each map restarts the ready countdown polled through kMapReadyReportId.
    readyPollsLeft_ = mapReadyAfterPolls;
    return true;
  }
  return CommandDevice::HandleSetFeature(buf, size);
}

bool EmulatedKeyboard::HandleGetFeature(uint8_t* buf, size_t size) {
  uint8_t* out = buf + 1;
  // n counts the bytes after the report id; each report below needs an exact size.
  const size_t n = size - 1;
  switch (buf[0]) {
    case kMatrixReportId:
      if (n != matrixDescription.size()) return false;
      std::copy(matrixDescription.begin(), matrixDescription.end(), out);
      return true;
    case kElementMapReportId:
      if (n != 256) return false;
      std::copy(elementMap.begin(), elementMap.end(), out);
      return true;
    case kKeyTableReportId:
      if (n != static_cast<size_t>(kTableRows) * kTableColumns) return false;
      // Scan codes by position; what the host keeps without using.
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i + 4);
      return true;
    case kLiveLedReportId: {
      // The size follows matrixDescription, so a test that changes the description changes what
      // this accepts.
      if (n != LedReportSize()) return false;
      auto leds = LiveLeds();
      std::copy(leds.begin(), leds.end(), out);
      return true;
    }
    case kSettingsReportId:
      if (n != kSettingsSize) return false;
      std::copy_n(memory_.begin() + kSettingsAddress, kSettingsSize, out);
      // Area reads share the one-shot checksum fault with memory reads.
      CorruptIfAsked(out, kSettingsAddress, kSettingsSize);
      return true;
    case kMapsReportId:
      if (n != kMapsSize) return false;
      std::copy_n(memory_.begin() + kMapsAddress, kMapsSize, out);
      CorruptIfAsked(out, kMapsAddress, kMapsSize);
      return true;
    case kMapReadyReportId:
      if (n != 1) return false;
      // With the default of 1, the first poll after a map reads 0 and the next reads 1.
      out[0] = readyPollsLeft_ > 0 ? 0 : 1;
      if (readyPollsLeft_ > 0) --readyPollsLeft_;
      return true;
    default:
      return CommandDevice::HandleGetFeature(buf, size);
  }
}

}  // namespace merovane
