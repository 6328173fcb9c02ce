#include "macros/key_table.h"

#include <array>

namespace merovane {
namespace {

using V = KeyVariant;

struct Row {
  uint8_t scan;
  V variant;
  const char16_t* name;
  uint16_t usage;
};

constexpr Row kRows[] = {
    // Plain: the ordinary keys.
    {0x01, V::kPlain, u"Esc", 0x29},
    {0x02, V::kPlain, u"1", 0x1E}, {0x03, V::kPlain, u"2", 0x1F}, {0x04, V::kPlain, u"3", 0x20},
    {0x05, V::kPlain, u"4", 0x21}, {0x06, V::kPlain, u"5", 0x22}, {0x07, V::kPlain, u"6", 0x23},
    {0x08, V::kPlain, u"7", 0x24}, {0x09, V::kPlain, u"8", 0x25}, {0x0A, V::kPlain, u"9", 0x26},
    {0x0B, V::kPlain, u"0", 0x27},
    {0x0C, V::kPlain, u"-_", 0x2D}, {0x0D, V::kPlain, u"=+", 0x2E}, {0x0E, V::kPlain, u"Backspace", 0x2A},
    {0x0F, V::kPlain, u"TAB", 0x2B},
    {0x10, V::kPlain, u"Q", 0x14}, {0x11, V::kPlain, u"W", 0x1A}, {0x12, V::kPlain, u"E", 0x08},
    {0x13, V::kPlain, u"R", 0x15}, {0x14, V::kPlain, u"T", 0x17}, {0x15, V::kPlain, u"Y", 0x1C},
    {0x16, V::kPlain, u"U", 0x18}, {0x17, V::kPlain, u"I", 0x0C}, {0x18, V::kPlain, u"O", 0x12},
    {0x19, V::kPlain, u"P", 0x13},
    {0x1A, V::kPlain, u"[{", 0x2F}, {0x1B, V::kPlain, u"]}", 0x30}, {0x1C, V::kPlain, u"Enter", 0x28},
    {0x1D, V::kPlain, u"L-CTRL", 0xE0},
    {0x1E, V::kPlain, u"A", 0x04}, {0x1F, V::kPlain, u"S", 0x16}, {0x20, V::kPlain, u"D", 0x07},
    {0x21, V::kPlain, u"F", 0x09}, {0x22, V::kPlain, u"G", 0x0A}, {0x23, V::kPlain, u"H", 0x0B},
    {0x24, V::kPlain, u"J", 0x0D}, {0x25, V::kPlain, u"K", 0x0E}, {0x26, V::kPlain, u"L", 0x0F},
    {0x27, V::kPlain, u";:", 0x33}, {0x28, V::kPlain, u"'\"", 0x34}, {0x29, V::kPlain, u"`~", 0x35},
    {0x2A, V::kPlain, u"L-SHIFT", 0xE1}, {0x2B, V::kPlain, u"\\|", 0x31},
    {0x2C, V::kPlain, u"Z", 0x1D}, {0x2D, V::kPlain, u"X", 0x1B}, {0x2E, V::kPlain, u"C", 0x06},
    {0x2F, V::kPlain, u"V", 0x19}, {0x30, V::kPlain, u"B", 0x05}, {0x31, V::kPlain, u"N", 0x11},
    {0x32, V::kPlain, u"M", 0x10},
    {0x33, V::kPlain, u",<", 0x36}, {0x34, V::kPlain, u".>", 0x37}, {0x35, V::kPlain, u"/?", 0x38},
    {0x37, V::kPlain, u"NPAD *", 0x55}, {0x38, V::kPlain, u"L-ALT", 0xE2}, {0x39, V::kPlain, u"Spacebar", 0x2C},
    {0x3A, V::kPlain, u"CapsLock", 0x39},
    {0x3B, V::kPlain, u"F1", 0x3A}, {0x3C, V::kPlain, u"F2", 0x3B}, {0x3D, V::kPlain, u"F3", 0x3C},
    {0x3E, V::kPlain, u"F4", 0x3D}, {0x3F, V::kPlain, u"F5", 0x3E}, {0x40, V::kPlain, u"F6", 0x3F},
    {0x41, V::kPlain, u"F7", 0x40}, {0x42, V::kPlain, u"F8", 0x41}, {0x43, V::kPlain, u"F9", 0x42},
    {0x44, V::kPlain, u"F10", 0x43},
    {0x45, V::kPlain, u"Pause", 0x48}, {0x46, V::kPlain, u"ScrollLock", 0x47},
    {0x47, V::kPlain, u"NPAD 7", 0x5F}, {0x48, V::kPlain, u"NPAD 8", 0x60}, {0x49, V::kPlain, u"NPAD 9", 0x61},
    {0x4A, V::kPlain, u"NPAD -", 0x56}, {0x4B, V::kPlain, u"NPAD 4", 0x5C}, {0x4C, V::kPlain, u"NPAD 5", 0x5D},
    {0x4D, V::kPlain, u"NPAD 6", 0x5E}, {0x4E, V::kPlain, u"NPAD +", 0x57}, {0x4F, V::kPlain, u"NPAD 1", 0x59},
    {0x50, V::kPlain, u"NPAD 2", 0x5A}, {0x51, V::kPlain, u"NPAD 3", 0x5B}, {0x52, V::kPlain, u"NPAD 0", 0x62},
    {0x53, V::kPlain, u"NPAD .", 0x63}, {0x56, V::kPlain, u"\\|", 0x64},
    {0x57, V::kPlain, u"F11", 0x44}, {0x58, V::kPlain, u"F12", 0x45},
    {0x64, V::kPlain, u"F13", 0x68}, {0x65, V::kPlain, u"F14", 0x69}, {0x66, V::kPlain, u"F15", 0x6A},
    {0x67, V::kPlain, u"F16", 0x6B}, {0x68, V::kPlain, u"F17", 0x6C}, {0x69, V::kPlain, u"F18", 0x6D},
    {0x6A, V::kPlain, u"F19", 0x6E}, {0x6B, V::kPlain, u"F20", 0x6F}, {0x6C, V::kPlain, u"F21", 0x70},
    {0x6D, V::kPlain, u"F22", 0x71}, {0x6E, V::kPlain, u"F23", 0x72},
    {0x70, V::kPlain, u"KANA", 0x88}, {0x71, V::kPlain, u"HANJA/KANJI", 0x91},
    {0x72, V::kPlain, u"KANA/HANGUL", 0x90}, {0x73, V::kPlain, u"\\", 0x87}, {0x76, V::kPlain, u"F24", 0x73},
    {0x79, V::kPlain, u"Convert", 0x8A}, {0x7B, V::kPlain, u"NonConvert", 0x8B}, {0x7D, V::kPlain, u"Yen", 0x89},
    // Extended: the keys with the E0 prefix.
    {0x1C, V::kExtended, u"NPAD Enter", 0x58}, {0x1D, V::kExtended, u"R-CTRL", 0xE4},
    {0x35, V::kExtended, u"NPAD /", 0x54}, {0x36, V::kExtended, u"R-SHIFT", 0xE5},
    {0x37, V::kExtended, u"PrintScreen", 0x46}, {0x38, V::kExtended, u"R-ALT", 0xE6},
    {0x45, V::kExtended, u"NumLock", 0x53}, {0x47, V::kExtended, u"Home", 0x4A},
    {0x48, V::kExtended, u"Up", 0x52}, {0x49, V::kExtended, u"PageUp", 0x4B},
    {0x4B, V::kExtended, u"Left", 0x50}, {0x4D, V::kExtended, u"Right", 0x4F},
    {0x4F, V::kExtended, u"End", 0x4D}, {0x50, V::kExtended, u"Down", 0x51},
    {0x51, V::kExtended, u"PageDown", 0x4E}, {0x52, V::kExtended, u"Insert", 0x49},
    {0x53, V::kExtended, u"Delete", 0x4C}, {0x5B, V::kExtended, u"L-WIN", 0xE3},
    {0x5C, V::kExtended, u"R-WIN", 0xE7}, {0x5D, V::kExtended, u"Menu", 0x65},
    // Media: consumer-page usages.
    {0x10, V::kMedia, u"Prev Track", 0x0B6}, {0x19, V::kMedia, u"Next Track", 0x0B5},
    {0x20, V::kMedia, u"Mute", 0x0E2}, {0x21, V::kMedia, u"Calculator", 0x192},
    {0x22, V::kMedia, u"Play/Pause", 0x0CD}, {0x24, V::kMedia, u"Stop", 0x0B7},
    {0x2E, V::kMedia, u"Volume-", 0x0EA}, {0x30, V::kMedia, u"Volume+", 0x0E9},
    {0x32, V::kMedia, u"WWW Home", 0x223}, {0x65, V::kMedia, u"WWW Search", 0x221},
    {0x66, V::kMedia, u"WWW Favorites", 0x22A}, {0x67, V::kMedia, u"WWW Refresh", 0x227},
    {0x68, V::kMedia, u"WWW Stop", 0x226}, {0x69, V::kMedia, u"WWW Forward", 0x225},
    {0x6A, V::kMedia, u"WWW Back", 0x224}, {0x6B, V::kMedia, u"MyComputer", 0x194},
    {0x6C, V::kMedia, u"E-Mail", 0x18A}, {0x6D, V::kMedia, u"MediaSelect", 0x183},
};

// Row index + 1 per scan code and variant (0: empty).
constexpr auto BuildIndex() {
  std::array<std::array<uint8_t, 3>, 128> index{};
  for (size_t i = 0; i < std::size(kRows); ++i)
    index[kRows[i].scan][static_cast<size_t>(kRows[i].variant)] = static_cast<uint8_t>(i + 1);
  return index;
}
constexpr auto kIndex = BuildIndex();
static_assert(std::size(kRows) < 255);

struct ReverseTables {
  std::array<std::optional<ReverseKeyEntry>, 0x100> keyboard;
  std::array<std::optional<ReverseKeyEntry>, kMaxConsumerKeyUsage> consumer;
};

ReverseTables BuildReverse() {
  ReverseTables t;
  // Walk scan codes, then variants; a later entry for the same usage replaces an earlier one.
  for (uint16_t scan = 0; scan < 0x80; ++scan) {
    for (V v : {V::kPlain, V::kExtended, V::kMedia}) {
      auto e = KeyTableLookup(scan, v);
      if (!e) continue;
      ReverseKeyEntry r{e->name, scan, v};
      if (v == V::kMedia) {
        if (e->usage < kMaxConsumerKeyUsage) t.consumer[e->usage] = r;
      } else if (e->usage < 0x100) {
        t.keyboard[e->usage] = r;
      }
    }
  }
  if (!t.keyboard[0x32]) t.keyboard[0x32] = t.keyboard[0x31];
  // The language keys arrive as 0xF1 and 0xF2 with the E0 prefix, not as their table rows.
  if (t.keyboard[0x91] && t.keyboard[0x91]->scanCode == 0x71) {
    t.keyboard[0x91]->scanCode = 0xF1;
    t.keyboard[0x91]->variant = V::kExtended;
  }
  if (t.keyboard[0x90] && t.keyboard[0x90]->scanCode == 0x72) {
    t.keyboard[0x90]->scanCode = 0xF2;
    t.keyboard[0x90]->variant = V::kExtended;
  }
  return t;
}

const ReverseTables& Reverse() {
  static const ReverseTables tables = BuildReverse();  // immutable once built
  return tables;
}

struct LinuxRow {
  uint16_t code;
  ScanCodeEvent event;
};

constexpr ScanCodeEvent Plain(uint16_t s) { return {s, false, false}; }
constexpr ScanCodeEvent Ext(uint16_t s) { return {s, true, false}; }
constexpr ScanCodeEvent Media(uint16_t s) { return {s, true, true}; }

// Linux key codes outside the main block, where they differ from scan-code set 1.
constexpr LinuxRow kLinuxRows[] = {
    {54, Ext(0x36)},     // right Shift: the table keeps it with the E0 prefix
    {69, Ext(0x45)},     // Num Lock carries the E0 prefix in the table; 0x45 plain is Pause
    {85, Plain(0x29)},   // Zenkaku/Hankaku sits where the grave key is
    {86, Plain(0x56)},   // the key between left Shift and Z on ISO keyboards
    {87, Plain(0x57)}, {88, Plain(0x58)},  // F11, F12
    {89, Plain(0x73)},   // Ro
    {92, Plain(0x79)},   // Henkan (Convert)
    {93, Plain(0x70)},   // Katakana/Hiragana
    {94, Plain(0x7B)},   // Muhenkan (NonConvert)
    {96, Ext(0x1C)},     // keypad Enter
    {97, Ext(0x1D)},     // right Ctrl
    {98, Ext(0x35)},     // keypad /
    {99, Ext(0x37)},     // Print Screen / SysRq
    {100, Ext(0x38)},    // right Alt
    {102, Ext(0x47)}, {103, Ext(0x48)}, {104, Ext(0x49)}, {105, Ext(0x4B)}, {106, Ext(0x4D)},
    {107, Ext(0x4F)}, {108, Ext(0x50)}, {109, Ext(0x51)}, {110, Ext(0x52)}, {111, Ext(0x53)},
    {113, Media(0x20)},  // Mute
    {114, Media(0x2E)},  // Volume down
    {115, Media(0x30)},  // Volume up
    {119, Plain(0x45)},  // Pause
    {122, Ext(0xF2)},    // Hangul / Kana (language key 1)
    {123, Ext(0xF1)},    // Hanja / Eisu (language key 2)
    {124, Plain(0x7D)},  // Yen
    {125, Ext(0x5B)}, {126, Ext(0x5C)},  // left and right Windows keys
    {127, Ext(0x5D)},    // Menu
    {128, Media(0x68)},  // WWW Stop
    {140, Media(0x21)},  // Calculator
    {155, Media(0x6C)},  // E-Mail
    {156, Media(0x66)},  // WWW Favorites
    {157, Media(0x6B)},  // My Computer
    {158, Media(0x6A)},  // WWW Back
    {159, Media(0x69)},  // WWW Forward
    {163, Media(0x19)},  // Next Track
    {164, Media(0x22)},  // Play/Pause
    {165, Media(0x10)},  // Previous Track
    {166, Media(0x24)},  // Stop
    {171, Media(0x6D)},  // media player (consumer control configuration)
    {172, Media(0x32)},  // WWW Home
    {173, Media(0x67)},  // WWW Refresh
    {183, Plain(0x64)}, {184, Plain(0x65)}, {185, Plain(0x66)}, {186, Plain(0x67)},  // F13..F16
    {187, Plain(0x68)}, {188, Plain(0x69)}, {189, Plain(0x6A)}, {190, Plain(0x6B)},  // F17..F20
    {191, Plain(0x6C)}, {192, Plain(0x6D)}, {193, Plain(0x6E)}, {194, Plain(0x76)},  // F21..F24
    {217, Media(0x65)},  // WWW Search
    {226, Media(0x6D)},  // Media
};

}  // namespace

std::optional<KeyTableEntry> KeyTableLookup(uint16_t scanCode, KeyVariant variant) {
  if (scanCode >= 0x80 || static_cast<size_t>(variant) > 2) return std::nullopt;
  uint8_t i = kIndex[scanCode][static_cast<size_t>(variant)];
  if (i == 0) return std::nullopt;
  return KeyTableEntry{kRows[i - 1].name, kRows[i - 1].usage};
}

uint16_t KeyCodeOf(const KeyTableEntry& entry, KeyVariant variant) {
  return variant == KeyVariant::kMedia ? static_cast<uint16_t>(kConsumerKeyBit | entry.usage) : entry.usage;
}

std::optional<ReverseKeyEntry> ReverseKeyboardUsage(uint16_t usage) {
  if (usage >= 0x100) return std::nullopt;
  return Reverse().keyboard[usage];
}

std::optional<ReverseKeyEntry> ReverseConsumerUsage(uint16_t usage) {
  if (usage >= kMaxConsumerKeyUsage) return std::nullopt;
  return Reverse().consumer[usage];
}

std::optional<ScanCodeEvent> ScanCodeFromLinuxKey(uint16_t code) {
  // The main block (Esc .. keypad '.') carries the set-1 scan codes as Linux key codes, except
  // right Shift and Num Lock, which the table keeps with the E0 prefix.
  if (code >= 1 && code <= 83 && code != 54 && code != 69) return Plain(code);
  for (const auto& r : kLinuxRows)
    if (r.code == code) return r.event;
  return std::nullopt;
}

std::optional<uint16_t> LinuxKeyFromScanCode(uint16_t scanCode, bool extended) {
  if (!extended && scanCode >= 1 && scanCode <= 83 && scanCode != 0x36 && scanCode != 0x45) return scanCode;
  for (const auto& r : kLinuxRows)
    if (r.event.scanCode == scanCode && r.event.extended == extended && !r.event.injected) return r.code;
  return std::nullopt;
}

}  // namespace merovane
