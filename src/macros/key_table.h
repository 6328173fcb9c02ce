// The fixed key table: for each scan code 0x00..0x7F of scan-code set 1, up to three variants
// (plain, extended with the E0 prefix, media keys) with a display name and a HID usage; and the
// reverse tables from usages back to scan codes and names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace merovane {

// A key code: below 0x100 a keyboard-page usage; with bit 15 set a consumer-page usage in bits
// 14..0 (below 0x400); 0 no key.
inline constexpr uint16_t kConsumerKeyBit = 0x8000;
inline constexpr uint16_t kMaxConsumerKeyUsage = 0x400;

enum class KeyVariant : uint8_t { kPlain = 0, kExtended = 1, kMedia = 2 };

struct KeyTableEntry {
  std::u16string_view name;
  uint16_t usage = 0;  // keyboard usage (plain, extended) or consumer usage (media)
};

// The table's entry for a scan code below 0x80 and a variant; nothing for an empty variant.
std::optional<KeyTableEntry> KeyTableLookup(uint16_t scanCode, KeyVariant variant);
// The key code an entry stands for in its variant.
uint16_t KeyCodeOf(const KeyTableEntry& entry, KeyVariant variant);

struct ReverseKeyEntry {
  std::u16string_view name;
  uint16_t scanCode = 0;
  KeyVariant variant = KeyVariant::kPlain;
};
// Usage → where the key sits in the table. The language keys (usages 0x91 and 0x90) point at the
// scan codes 0xF1 and 0xF2 with the extended flag, the way those keys arrive; usage 0x32 (the
// non-US hash key) borrows the entry of usage 0x31.
std::optional<ReverseKeyEntry> ReverseKeyboardUsage(uint16_t usage);
std::optional<ReverseKeyEntry> ReverseConsumerUsage(uint16_t usage);

// Linux key codes (the kernel's evdev codes; X11 key codes are these plus 8) mapped to the scan
// code and flags the table expects: E0 keys extended, media keys extended and injected, the two
// language keys as 0xF1 and 0xF2 extended.
struct ScanCodeEvent {
  uint16_t scanCode = 0;
  bool extended = false;
  bool injected = false;
  friend bool operator==(const ScanCodeEvent&, const ScanCodeEvent&) = default;
};
std::optional<ScanCodeEvent> ScanCodeFromLinuxKey(uint16_t linuxKeyCode);
// The other way, for layouts that name keys by Linux key code.
std::optional<uint16_t> LinuxKeyFromScanCode(uint16_t scanCode, bool extended);
inline constexpr uint16_t kX11KeycodeOffset = 8;

}  // namespace merovane
