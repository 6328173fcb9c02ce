/*
 * Tests the key table that links scan codes, Linux key codes and virtual keys to key codes and
 * display names, in both directions. TranslateKeyEvent and TranslateLinuxKeyEvent go from an input
 * event to a code and name; KeyCodeName goes from a code back to a name, scan code and variant.
 * KeyNamesMacroDescriber builds an entry's description from these names. TableOnlyLayout supplies
 * only the table's own names, while FakeLayout shows which layout names override them.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "core/wide_text.h"
#include "device/assignment.h"
#include "macros/key_names.h"
#include "macros/key_table.h"

namespace merovane {
namespace {

// A layout that names a few keys its own way.
class FakeLayout : public KeyboardLayout {
 public:
  // An empty result means the layout has no name of its own, and the table's name is used instead.
  std::u16string KeyName(uint16_t scan, bool extended) const override {
    auto it = names.find({scan, extended});
    return it == names.end() ? std::u16string() : it->second;
  }
  // Only virtual key 0xAF resolves, to scan 0x30; every other key gets 0.
  uint16_t ScanCodeOfVirtualKey(uint32_t vk) const override { return vk == 0xAF ? 0x30 : 0; }
  std::map<std::pair<uint16_t, bool>, std::u16string> names;
};

TEST(KeyTable, TranslateKeyEvent) {
  TableOnlyLayout table;
  struct Case {
    const char* what;
    uint32_t vk;
    uint16_t scan;
    KeyEventFlags flags;
    uint16_t code;
    std::u16string name;
  };
  // The flags are {extended, injected}, as the round-trip test below builds them. Scan 0x1D
  // becomes L-CTRL or R-CTRL depending on the extended flag, and a combination the table lacks
  // gives code 0 and an empty name.
  const Case cases[] = {
      {"A", 0, 0x1E, {false, false}, 0x04, u"A"},
      {"left ctrl", 0, 0x1D, {false, false}, 0xE0, u"L-CTRL"},
      {"right ctrl", 0, 0x1D, {true, false}, 0xE4, u"R-CTRL"},
      {"injected without extended", 0, 0x1E, {false, true}, 0, u""},
      {"volume up", 0, 0x30, {true, true}, 0x80E9, u"Volume+"},
      {"empty variant", 0, 0x54, {false, false}, 0, u""},
      {"extended without entry", 0, 0x1E, {true, false}, 0, u""},
      {"language key 1", 0, 0xF1, {true, false}, 0x91, u"HANJA/KANJI"},
      {"language key 2", 0, 0xF2, {true, false}, 0x90, u"KANA/HANGUL"},
      {"language key without prefix", 0, 0xF1, {false, false}, 0, u""},
      {"beyond the table", 0, 0x90, {true, false}, 0, u""},
      {"apostrophe", 0, 0x28, {false, false}, 0x34, u"'\""},
  };
  for (const auto& c : cases) {
    TranslatedKey k = TranslateKeyEvent(table, c.vk, c.scan, c.flags);
    EXPECT_EQ(k.code, c.code) << c.what;
    EXPECT_EQ(k.name, c.name) << c.what;
  }
}

TEST(KeyTable, LayoutNamesWinExceptForMediaKeys) {
  FakeLayout layout;
  layout.names[{0x1D, true}] = u"Ctrl right";
  layout.names[{0x30, true}] = u"not a media name";
  layout.names[{0xF1, true}] = u"Eisu";
  layout.names[{0x2B, false}] = u"#";
  // Layout names override table names for ordinary keys, but not for media keys: scan 0x30 with
  // both flags stays Volume+.
  EXPECT_EQ(TranslateKeyEvent(layout, 0, 0x1D, {true, false}).name, u"Ctrl right");
  // A media key injected without a scan code is found through its virtual key.
  TranslatedKey fromVk = TranslateKeyEvent(layout, 0xAF, 0, {true, true});
  // Scan 0 falls back to the virtual key. 0xAF resolves to scan 0x30, and with both flags set that
  // is the media key with code 0x80E9.
  EXPECT_EQ(fromVk.code, 0x80E9);
  EXPECT_EQ(fromVk.name, u"Volume+");
  // Plain 0x1D has no layout name, so the table's L-CTRL stays.
  EXPECT_EQ(TranslateKeyEvent(layout, 0, 0x1D, {false, false}).name, u"L-CTRL");
  EXPECT_EQ(TranslateKeyEvent(layout, 0, 0x30, {true, true}).name, u"Volume+");
  EXPECT_EQ(TranslateKeyEvent(layout, 0, 0xF1, {true, false}).name, u"Eisu");
  EXPECT_EQ(KeyCodeName(layout, 0x31).name, u"#");
  // Codes 0x31 and 0x32 both resolve to plain scan 0x2B, so both take the layout's "#".
  EXPECT_EQ(KeyCodeName(layout, 0x32).name, u"#");
  // 0x91 resolves to extended scan 0xF1, whose layout name is Eisu.
  EXPECT_EQ(KeyCodeName(layout, 0x91).name, u"Eisu");
  EXPECT_EQ(KeyCodeName(layout, 0x80E9).name, u"Volume+");
}

TEST(KeyTable, KeyCodeNameAndReverseCorrections) {
  TableOnlyLayout table;
  struct Case {
    uint16_t code;
    std::u16string name;
    uint16_t scan;
    KeyVariant variant;
  };
  // Some codes share a scan code: 0x31 and 0x32 both use plain 0x2B, and Pause and NumLock both
  // use 0x45, separated only by the variant.
  const Case cases[] = {
      {0x31, u"\\|", 0x2B, KeyVariant::kPlain},
      {0x32, u"\\|", 0x2B, KeyVariant::kPlain},  // usage 0x32 named as 0x31
      {0x64, u"\\|", 0x56, KeyVariant::kPlain},
      {0x91, u"HANJA/KANJI", 0xF1, KeyVariant::kExtended},
      {0x90, u"KANA/HANGUL", 0xF2, KeyVariant::kExtended},
      {0xE4, u"R-CTRL", 0x1D, KeyVariant::kExtended},
      {0x48, u"Pause", 0x45, KeyVariant::kPlain},
      {0x53, u"NumLock", 0x45, KeyVariant::kExtended},
      {0x80E9, u"Volume+", 0x30, KeyVariant::kMedia},
      {0x8183, u"MediaSelect", 0x6D, KeyVariant::kMedia},
  };
  for (const auto& c : cases) {
    auto r = KeyCodeName(table, c.code);
    EXPECT_EQ(r.name, c.name) << std::hex << c.code;
    EXPECT_EQ(r.scanCode, c.scan) << std::hex << c.code;
    EXPECT_EQ(r.variant, c.variant) << std::hex << c.code;
  }
  // Unknown codes, including 0 and 0xFFFF, give an empty name.
  for (uint16_t unknown : {0x0000, 0x0001, 0x00FF, 0x0123, 0x80CC, 0x8500, 0xFFFF})
    EXPECT_EQ(KeyCodeName(table, unknown).name, u"") << std::hex << unknown;
}

TEST(KeyTable, EveryKeyNamedBackFromItsCode) {
  TableOnlyLayout table;
  size_t keys = 0;
  // Round trip for every table entry below scan 0x80 in all three variants: entry to code, code
  // back to name, scan and variant, and the matching event back to the same code.
  for (uint16_t scan = 0; scan < 0x80; ++scan) {
    for (KeyVariant v : {KeyVariant::kPlain, KeyVariant::kExtended, KeyVariant::kMedia}) {
      auto e = KeyTableLookup(scan, v);
      if (!e) continue;
      ++keys;
      uint16_t code = KeyCodeOf(*e, v);
      auto r = KeyCodeName(table, code);
      EXPECT_EQ(r.name, e->name) << std::hex << scan;
      if (code == 0x91 || code == 0x90) continue;  // the language keys point at 0xF1 / 0xF2
      EXPECT_EQ(r.scanCode, scan) << std::hex << scan;
      EXPECT_EQ(r.variant, v) << std::hex << scan;
      // The event that key makes translates back to the same code.
      KeyEventFlags flags{v != KeyVariant::kPlain, v == KeyVariant::kMedia};
      EXPECT_EQ(TranslateKeyEvent(table, 0, scan, flags).code, code) << std::hex << scan;
    }
  }
  // Any entry added to or removed from the table changes this total.
  EXPECT_EQ(keys, 104u + 20u + 18u);
}

TEST(KeyTable, LinuxKeyCodes) {
  TableOnlyLayout table;
  struct Case {
    uint16_t linux;
    uint16_t code;
    std::u16string name;
  };
  // Linux codes 0, 84 and 240 have no mapping and give code 0 and an empty name.
  const Case cases[] = {
      {1, 0x29, u"Esc"},         {30, 0x04, u"A"},          {97, 0xE4, u"R-CTRL"},
      {29, 0xE0, u"L-CTRL"},     {54, 0xE5, u"R-SHIFT"},    {42, 0xE1, u"L-SHIFT"},     {100, 0xE6, u"R-ALT"},      {103, 0x52, u"Up"},
      {105, 0x50, u"Left"},      {106, 0x4F, u"Right"},      {108, 0x51, u"Down"},
      {96, 0x58, u"NPAD Enter"}, {98, 0x54, u"NPAD /"},      {99, 0x46, u"PrintScreen"},
      {69, 0x53, u"NumLock"},    {119, 0x48, u"Pause"},      {70, 0x47, u"ScrollLock"},
      {111, 0x4C, u"Delete"},    {125, 0xE3, u"L-WIN"},      {127, 0x65, u"Menu"},
      {86, 0x64, u"\\|"},        {89, 0x87, u"\\"},          {124, 0x89, u"Yen"},
      {92, 0x8A, u"Convert"},    {94, 0x8B, u"NonConvert"},  {93, 0x88, u"KANA"},
      {122, 0x90, u"KANA/HANGUL"}, {123, 0x91, u"HANJA/KANJI"},
      {183, 0x68, u"F13"},       {194, 0x73, u"F24"},        {88, 0x45, u"F12"},
      {115, 0x80E9, u"Volume+"}, {114, 0x80EA, u"Volume-"},  {113, 0x80E2, u"Mute"},
      {164, 0x80CD, u"Play/Pause"}, {172, 0x8223, u"WWW Home"}, {140, 0x8192, u"Calculator"},
      {0, 0, u""},               {84, 0, u""},               {240, 0, u""},
  };
  for (const auto& c : cases) {
    TranslatedKey k = TranslateLinuxKeyEvent(table, c.linux);
    EXPECT_EQ(k.code, c.code) << c.linux;
    EXPECT_EQ(k.name, c.name) << c.linux;
  }
  // Every mapped Linux key is a key of the table, and plain and extended ones map back.
  for (uint16_t code = 0; code < 256; ++code) {
    auto ev = ScanCodeFromLinuxKey(code);
    if (!ev) continue;
    EXPECT_NE(TranslateLinuxKeyEvent(table, code).code, 0) << code;
    // Only non-injected events are required to map back to the same Linux code.
    if (!ev->injected) {
      auto back = LinuxKeyFromScanCode(ev->scanCode, ev->extended);
      ASSERT_TRUE(back) << code;
      EXPECT_EQ(ScanCodeFromLinuxKey(*back), ev) << code;
    }
  }
  // Extended 0x1D maps to Linux 97, which the cases above translate to R-CTRL.
  EXPECT_EQ(LinuxKeyFromScanCode(0x1D, true), 97);
  EXPECT_EQ(LinuxKeyFromScanCode(0x29, false), 41);
}

TEST(KeyTable, DefaultMacroDescription) {
  TableOnlyLayout table;
  KeyNamesMacroDescriber describer(table);
  AssignmentEntry e{};
  SetEntryName(e, u"Combo");
  AssignmentBlock b{};
  b[0] = kKindShortcut;
  b[3] = 4;
  // Modifier press, S press, S release, modifier release: the describer turns these into the
  // "L-CTRL+L-SHIFT+S" shortcut text.
  SetBlockEventWord(b, 0, PressWord(EventSource::kKeyboard, KeyboardPayload(kModifierCtrl | kModifierShift, 0)));
  SetBlockEventWord(b, 1, PressWord(EventSource::kKeyboard, KeyboardPayload(kModifierCtrl | kModifierShift, 0x16)));
  SetBlockEventWord(b, 2, ReleaseWord(EventSource::kKeyboard, KeyboardPayload(0, 0x16)));
  SetBlockEventWord(b, 3, ReleaseWord(EventSource::kKeyboard, KeyboardPayload(kModifierCtrl | kModifierShift, 0)));
  // Describe reads the entry, so each change to `b` is stored again with SetEntryBlock before the
  // call.
  SetEntryBlock(e, b);
  EXPECT_EQ(describer.Describe(e), u"L-CTRL+L-SHIFT+S");
  // A macro kind, even with the repeat bit set, is described by the entry name, as is the
  // mouse-fire kind below.
  b[0] = kKindMacro | kRepeatUntilPressedBit;
  SetEntryBlock(e, b);
  EXPECT_EQ(describer.Describe(e), u"Combo");
  b[0] = kKindMouseFire;
  b[3] = 0;
  SetEntryBlock(e, b);
  EXPECT_EQ(describer.Describe(e), u"Combo");
}

}  // namespace
}  // namespace merovane
