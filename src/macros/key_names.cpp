/*
 * Turns key events into the key table's key codes and names, turns key codes back into names, and
 * describes assignment entries with those names. TranslateKeyEvent picks the table variant from
 * the event's flags. TranslateLinuxKeyEvent first maps an evdev code through ScanCodeFromLinuxKey.
 * KeyCodeName goes through the reverse tables. All three name a key through NameOf.
 */
#include "macros/key_names.h"

#include <vector>

namespace merovane {
namespace {

constexpr uint16_t kLanguageKey1 = 0xF1;
constexpr uint16_t kLanguageKey2 = 0xF2;

// Step 5 of naming: the layout's name for plain and extended keys when it has one, else the table's.
std::u16string NameOf(const KeyboardLayout& layout, uint16_t scan, KeyVariant variant, std::u16string_view tableName) {
  // Media keys always take the table's name. For other keys a layout name wins; it is cut to
  // kMaxLayoutKeyName units, and an empty one falls back to the table.
  if (variant != KeyVariant::kMedia) {
    std::u16string own = layout.KeyName(scan, variant == KeyVariant::kExtended);
    if (own.size() > kMaxLayoutKeyName) own.resize(kMaxLayoutKeyName);
    if (!own.empty()) return own;
  }
  return std::u16string(tableName);
}

}  // namespace

TranslatedKey TranslateKeyEvent(const KeyboardLayout& layout, uint32_t virtualKey, uint16_t scanCode,
                                KeyEventFlags flags) {
  // An injected extended event without a scan code takes the layout's scan code for its virtual
  // key; when that is 0 too, the lookup of row 0 finds nothing and no key results.
  if (scanCode == 0 && flags.extended && flags.injected) scanCode = layout.ScanCodeOfVirtualKey(virtualKey);
  // Neither flag gives plain, extended alone gives extended, and both give media. For example,
  // 0x48 extended finds the Up row and returns code 0x52.
  if (scanCode < 0x80) {
    KeyVariant variant;
    if (!flags.extended && !flags.injected) variant = KeyVariant::kPlain;
    else if (flags.extended && !flags.injected) variant = KeyVariant::kExtended;
    else if (flags.extended && flags.injected) variant = KeyVariant::kMedia;
    else return {};  // injected without the extended flag: another program's key
    auto entry = KeyTableLookup(scanCode, variant);
    if (!entry) return {};
    return {NameOf(layout, scanCode, variant, entry->name), KeyCodeOf(*entry, variant)};
  }
  if ((scanCode == kLanguageKey1 || scanCode == kLanguageKey2) && flags.extended) {
    auto entry = KeyTableLookup(scanCode == kLanguageKey1 ? 0x71 : 0x72, KeyVariant::kPlain);
    if (!entry) return {};
    // The layout names these keys; the table's name stands in when it does not.
    return {NameOf(layout, scanCode, KeyVariant::kExtended, entry->name), entry->usage};
  }
  return {};
}

TranslatedKey TranslateLinuxKeyEvent(const KeyboardLayout& layout, uint16_t linuxKeyCode) {
  auto ev = ScanCodeFromLinuxKey(linuxKeyCode);
  if (!ev) return {};
  return TranslateKeyEvent(layout, 0, ev->scanCode, {ev->extended, ev->injected});
}

KeyCodeNameResult KeyCodeName(const KeyboardLayout& layout, uint16_t keyCode) {
  // Code 0 gives an empty name. With kConsumerKeyBit set, the low bits are a consumer usage named
  // only by the table: 0x80E2 finds usage 0xE2, Mute.
  if (keyCode == 0) return {};
  if (keyCode & kConsumerKeyBit) {
    auto r = ReverseConsumerUsage(keyCode & ~kConsumerKeyBit);
    if (!r) return {};
    return {std::u16string(r->name), r->scanCode, r->variant};
  }
  auto r = ReverseKeyboardUsage(keyCode);
  if (!r) return {};
  return {NameOf(layout, r->scanCode, r->variant, r->name), r->scanCode, r->variant};
}

std::u16string KeyNamesMacroDescriber::Describe(const AssignmentEntry& entry) const {
  const AssignmentBlock block = EntryBlock(entry);
  std::u16string name = EntryName(entry);
  if ((block[kBlockKindOffset] & 0x0F) == kKindMacro) return name;
  // Modifier keys by their left-hand names, then the pressed keys, each once, in order.
  static constexpr uint16_t kModifierKeys[] = {0xE0, 0xE1, 0xE2, 0xE3};
  uint8_t modifiers = 0;
  std::vector<uint16_t> keys;
  for (size_t i = 0; i < BlockEventCount(block); ++i) {
    uint16_t w = BlockEventWord(block, i);
    if (WordAction(w) != EventAction::kPress) continue;
    if (WordSource(w) == EventSource::kKeyboard) {
      modifiers |= WordModifiers(w);
      if (WordUsage(w) != 0) keys.push_back(WordUsage(w));
    } else if (WordSource(w) == EventSource::kConsumer) {
      keys.push_back(static_cast<uint16_t>(kConsumerKeyBit | WordPayload(w)));
    }
  }
  // Bits 0..3 become 0xE0..0xE3, which are L-CTRL, L-SHIFT, L-ALT and L-WIN in the table. Keys
  // already in the list are skipped, so modifier bit 0 with key 0x06 reads L-CTRL+C when the table
  // names them.
  std::vector<uint16_t> all;
  for (int bit = 0; bit < 4; ++bit)
    if (modifiers & (1 << bit)) all.push_back(kModifierKeys[bit]);
  for (uint16_t k : keys) {
    bool seen = false;
    for (uint16_t a : all) seen = seen || a == k;
    if (!seen) all.push_back(k);
  }
  std::u16string text;
  for (uint16_t k : all) {
    std::u16string n = KeyCodeName(layout_, k).name;
    // Unnamed keys are dropped; if none is named, the entry's own name is returned.
    if (n.empty()) continue;
    if (!text.empty()) text += u"+";
    text += n;
  }
  return text.empty() ? name : text;
}

}  // namespace merovane
