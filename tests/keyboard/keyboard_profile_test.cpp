// The keyboard's profile record, its files, and the value rules of its pages.
#include <gtest/gtest.h>

#include "core/files.h"
#include "core/ini_file.h"
#include "device/function_templates.h"
#include "keyboard/keyboard_rules.h"
#include "keyboard_fakes.h"

namespace merovane {
namespace {

using testing::KeyboardRig;
namespace qs = quorl_settings;

// In host form red is 0x0000FF, as in the palette below.
constexpr uint32_t kBlue = 0xFF0000;  // host form

TEST(QuorlRecord, DefaultsOfANewProfile) {
  QuorlProfile p;
  // The index is zero-based while the default name counts from one: index 2 gives "PROFILE3".
  p.Reset(2);
  EXPECT_EQ(p.bytes.size(), 13530u);
  EXPECT_EQ(p.Name(), u"PROFILE3");
  EXPECT_EQ(p.RepeatDelay(), 1);
  EXPECT_EQ(p.RepeatSpeed(), 31);
  EXPECT_EQ(p.Setting(qs::kSlot), 3);
  EXPECT_EQ(p.Setting(qs::kBrightness), 4);
  EXPECT_EQ(p.Setting(qs::kRollover), 1);
  for (size_t j = 0; j < 4; ++j) EXPECT_EQ(p.SlotEffect(j), (std::array<uint8_t, 4>{0, 8, 2, 5}[j]));
  // Slot 3: "Wave" with speed 3; slot 1: "Customize" with four blue keys.
  EXPECT_EQ(p.Setting(qs::EffectSpeed(5)), 3);
  EXPECT_EQ(p.Setting(qs::EffectColourIndex(8)), 4);
  for (size_t j = 0; j < 4; ++j) {
    int blue = 0;
    // Every code is scanned. Any nonzero colour must be blue, and each map must have exactly four
    // of them: the codes 18, 11, 19 and 27.
    for (uint8_t code = 0; code < 254; ++code) {
      uint32_t c = 0;
      if (p.MapColour(j, code, &c) && c != 0) {
        EXPECT_EQ(c, kBlue);
        ++blue;
      }
    }
    EXPECT_EQ(blue, 4);
    for (uint8_t code : {18, 11, 19, 27}) {
      uint32_t c = 0;
      EXPECT_TRUE(p.MapColour(j, code, &c));
      EXPECT_EQ(c, kBlue);
    }
  }
  // Palettes: blue, magenta, red, yellow, green, cyan, white — settings and "Customize" alike.
  const uint32_t palette[7] = {kBlue, 0xFF00FF, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFFFFFF};
  for (uint8_t effect : {0, 1, 2, 3, 6, 10, 11, 12, 14, 15, 8})
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(p.PaletteColour(effect, 1, i), palette[i]) << int(effect);
  // 0x80000000 is what an effect without a palette returns.
  EXPECT_EQ(p.PaletteColour(5, 0, 0), 0x80000000u) << "Wave has no palette";
  EXPECT_EQ(p.bytes[QuorlProfile::kSettingsOffset + 262], 255);
  EXPECT_EQ(p.bytes[QuorlProfile::kSettingsOffset + 266], 127);
  // Macro keys: www Home, E-Mail, Open player, Calculator.
  const MenuItem keys[4] = {MenuItem::kACHome, MenuItem::kEmail, MenuItem::kMediaCenter, MenuItem::kCalculator};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(EntryBlock(p.GetEntry(k)), *TemplateBlock(keys[k]));
    EXPECT_TRUE(std::equal(p.Block(k).begin(), p.Block(k).begin() + 254, TemplateBlock(keys[k])->begin()));
    EXPECT_TRUE(QuorlAreaValid(p.Block(k)));
  }
  EXPECT_TRUE(QuorlAreaValid(p.Settings()));
  EXPECT_TRUE(QuorlAreaValid(p.Maps()));
  // Two checksums are checked here. The area check is seeded 0x8032 over the 268 bytes at 11644
  // and stored right after them. The record check is seeded 0xC4B7 over the first 13528 bytes and
  // stored in the last two of the 13530.
  EXPECT_EQ(GetU16(&p.bytes[11644 + 268]), Checksum16(0x8032, {p.bytes.data() + 11644, 268}));
  EXPECT_EQ(GetU16(&p.bytes[13528]), Checksum16(0xC4B7, {p.bytes.data(), 13528}));
}

TEST(QuorlRecord, MapPlacesFollowTheMatrixCode) {
  struct Case {
    uint8_t code;
    int index;
  } cases[] = {{18, 2 + 36}, {0, 0}, {8 * 17 + 6, 17 + 108}, {8 * 18, -1}, {7, -1}, {254, -1}, {255, -1}};
  for (const Case& c : cases) EXPECT_EQ(MapIndexOfCode(c.code), c.index) << int(c.code);
  QuorlProfile p;
  p.Reset(0);
  // A map holds three planes of 126 entries, taking the colour's bytes lowest first: 0x030201 puts
  // 1 at 125, 2 at 251 and 3 at 377.
  ASSERT_TRUE(p.SetMapColour(3, 8 * 17 + 6, 0x030201));
  EXPECT_EQ(p.Map(3)[125], 1);
  EXPECT_EQ(p.Map(3)[126 + 125], 2);
  EXPECT_EQ(p.Map(3)[252 + 125], 3);
  EXPECT_FALSE(p.SetMapColour(3, 7, 0x030201)) << "row 7 lies outside the maps";
}

TEST(QuorlFiles, NamesDamagedFilesImportAndExport) {
  KeyboardRig r;
  const auto dir = r.rig.dir.path();
  std::filesystem::create_directories(dir);
  // A 13530-byte record of all sevens fails its checksum. Loading replaces it with the defaults,
  // so the name becomes PROFILE2, and writes it back as a valid record; the other Default files
  // are created as well.
  ASSERT_TRUE(WriteFileAtomic(r.keyboard().ProfileFilePath(1), std::vector<uint8_t>(13530, 7)));
  r.keyboard().LoadProfiles(-1);
  for (int p = 1; p <= 5; ++p) EXPECT_TRUE(std::filesystem::exists(dir / ("Default" + std::to_string(p) + ".Quorl")));
  EXPECT_EQ(r.keyboard().Profile(1).Name(), u"PROFILE2");
  auto rewritten = ReadFileBytes(r.keyboard().ProfileFilePath(1));
  EXPECT_TRUE(RecordValid(QuorlProfile::kFormat, *rewritten));

  r.keyboard().SetActiveProfile(3);
  EXPECT_TRUE(std::filesystem::exists(dir / "config_Quorl.ini"));
  EXPECT_EQ(ReadIniInt(dir / "config_Quorl.ini", "Setting", "ActiveProfile", -1), 3);

  r.keyboard().Profile(0).SetRepeatSpeed(9);
  // The file checksum is sealed after the edit so that the exported file passes the import check
  // into profile 4.
  r.keyboard().Profile(0).SealFileChecksum();
  auto out = dir / "mine.Quorl";
  ASSERT_TRUE(r.keyboard().TransferProfileFile(false, 0, out));
  ASSERT_TRUE(r.keyboard().TransferProfileFile(true, 4, out));
  EXPECT_EQ(r.keyboard().Profile(4).RepeatSpeed(), 9);

  auto bytes = *ReadFileBytes(out);
  // A flipped bit makes the import fail, and profile 2 keeps its bytes.
  bytes[100] ^= 1;  // checksum no longer matches
  ASSERT_TRUE(WriteFileAtomic(out, bytes));
  auto before = r.keyboard().Profile(2).bytes;
  EXPECT_FALSE(r.keyboard().TransferProfileFile(true, 2, out));
  EXPECT_EQ(r.keyboard().Profile(2).bytes, before);
  EXPECT_FALSE(r.keyboard().IsForeignFile(r.keyboard().ProfileFilePath(4)));

  r.keyboard().DeleteSettingsFiles();
  EXPECT_FALSE(std::filesystem::exists(dir / "config_Quorl.ini"));
  EXPECT_FALSE(std::filesystem::exists(r.keyboard().ProfileFilePath(0)));
}

TEST(QuorlFiles, ReloadKeepsEditsAndCancelReadsTheFiles) {
  KeyboardRig r;
  r.Plug();
  r.keyboard().Profile(0).Setting(qs::kBrightness) = 1;
  r.keyboard().Profile(0).SetName(u"Edited");
  // Reload keeps unsaved edits in memory, while `CancelEdits(false)` reads the files again, so
  // both the name and the brightness return to the defaults.
  r.keyboard().Reload();
  EXPECT_EQ(r.keyboard().Profile(0).Name(), u"Edited");
  r.keyboard().CancelEdits(false);
  EXPECT_EQ(r.keyboard().Profile(0).Name(), u"PROFILE1");
  EXPECT_EQ(r.keyboard().Profile(0).Setting(qs::kBrightness), 4);
}

TEST(QuorlRules, RepeatCaptions) {
  EXPECT_EQ(RepeatDelaySuffix(0), u"0.25 Sec.");
  EXPECT_EQ(RepeatDelaySuffix(2), u"0.75 Sec.");
  EXPECT_EQ(RepeatDelaySuffix(3), u"1.00 Sec.");
  // Speed captions run linearly from 2.50 to 30.00 over 31 steps: 2.5 + 15 × 27.5 / 31 ≈ 15.81.
  // Delay captions are 0.25 s per step plus 0.25.
  EXPECT_EQ(RepeatSpeedSuffix(0), u"2.50 T/S.");
  EXPECT_EQ(RepeatSpeedSuffix(31), u"30.00 T/S.");
  EXPECT_EQ(RepeatSpeedSuffix(15), u"15.81 T/S.");
}

TEST(QuorlRules, WhatEachEffectEnables) {
  struct Case {
    uint8_t effect;
    bool speed, colours, sevenSwatches, picture;
  } cases[] = {{5, true, false, true, false},  {2, false, true, true, false}, {7, false, true, false, false},
               {8, false, true, true, true},   {0, true, true, true, false},  {20, true, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.effect));
    EXPECT_EQ(QuorlSpeedSliderEnabled(c.effect), c.speed);
    EXPECT_EQ(QuorlColoursEnabled(c.effect), c.colours);
    EXPECT_EQ(QuorlSevenSwatchesShown(c.effect), c.sevenSwatches);
    EXPECT_EQ(QuorlKeyboardPictureEnabled(c.effect), c.picture);
  }
  // Effects 0–20 exist, so 21 has no entry.
  EXPECT_EQ(QuorlEffects().size(), 21u);
  EXPECT_EQ(QuorlEffectOf(9)->text, 262);
  EXPECT_FALSE(QuorlEffectOf(21));
  QuorlProfile p;
  p.Reset(0);
  p.Setting(qs::kSlot) = 2;  // "All light": its speed shows 0
  EXPECT_EQ(QuorlSpeedShown(p), 0);
  p.Setting(qs::kChangedByHost) = 0;
  ChooseQuorlEffect(p, 3);
  SetQuorlEffectSpeed(p, 1);
  EXPECT_EQ(p.Setting(qs::EffectSpeed(3)), 1);
  EXPECT_EQ(QuorlSpeedShown(p), 1);
  // Choosing an effect and a speed sets the changed-by-host flag back to 1.
  EXPECT_EQ(p.Setting(qs::kChangedByHost), 1);
  // Brightness 0 and 1 give 60, 2 gives 80, and 4 or more gives 120.
  for (auto [b, level] : {std::pair{0, 60}, {1, 60}, {2, 80}, {4, 120}, {9, 120}}) EXPECT_EQ(QuorlLedIntensity(b), level);
}

TEST(QuorlRules, PaintingTheCustomizeMap) {
  QuorlProfile p;
  p.Reset(0);
  p.Setting(qs::kSlot) = 1;  // "Customize", colour index 0 of the slot's palette: blue
  p.SetColourIndex(8, 1, 2);  // red
  uint32_t c = 0;
  // A lit key goes off; clicked again it takes the current colour.
  EXPECT_EQ(PaintKeyClick(p, 18), 1 << 2);
  ASSERT_TRUE(p.MapColour(1, 18, &c));
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(PaintKeyClick(p, 18), 1 << 2);
  p.MapColour(1, 18, &c);
  EXPECT_EQ(c, 0x0000FFu);
  EXPECT_EQ(PaintKeyClick(p, 7), 0) << "a code outside the maps is not painted";
  // Three checked keys take a swatch; Ctrl on the swatch turns them off; none checked sends nothing.
  const uint8_t checked[] = {0, 9, 26};
  // Colour 3 of that palette is yellow, 0x00FFFF in host form.
  EXPECT_EQ(PaintCheckedKeys(p, checked, p.PaletteColour(8, 1, 3), false), 1 << 2);
  for (uint8_t code : checked) {
    p.MapColour(1, code, &c);
    EXPECT_EQ(c, 0x00FFFFu);
  }
  // With Ctrl the keys go off whatever colour is passed.
  EXPECT_EQ(PaintCheckedKeys(p, checked, 0x123456, true), 1 << 2);
  p.MapColour(1, 9, &c);
  EXPECT_EQ(c, 0u);
  // With no keys checked the mask is 0, so nothing is sent.
  EXPECT_EQ(PaintCheckedKeys(p, {}, 0x123456, false), 0);
  // Other maps are untouched.
  EXPECT_TRUE(std::equal(p.Map(0).begin(), p.Map(0).end(), DefaultQuorlMaps().begin()));
}

}  // namespace
}  // namespace merovane
