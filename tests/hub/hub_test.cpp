// The hub's exchanges end to end against the emulated PX-2203, its record and files, Light Sync
// and the page's value rules.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "hub/hub_device.h"
#include "hub/hub_rules.h"
#include "mouse/mouse_fakes.h"
#include "sim/emulated_hub.h"

namespace merovane {
namespace {

using Kind = TrafficEntry::Kind;
namespace hb = brisel_block;

// Counts page refreshes and keeps every LED paint's nine colours with its intensity, in call
// order.
struct FakeHubPage : HubPageView {
  int refreshes = 0;
  std::vector<std::pair<std::array<uint32_t, 9>, int>> leds;
  void RefreshPage() override { ++refreshes; }
  void PaintLedSims(const std::array<uint32_t, 9>& colours, int intensity) override {
    leds.emplace_back(colours, intensity);
  }
};

struct HubRig {
  // The emulated hub replaces the rig's Px2203 device before any plug, so a test can shape its
  // block and faults first; Plug then attaches it.
  HubRig() {
    rig.program.Start();
    hub().SetWindowServices(&window);
    hub().SetPageView(&page);
    rig.DeviceOf(EmulatedModel::Px2203) = std::make_unique<EmulatedHub>(0x10002);
  }
  TClassDeviceBrisel& hub() { return static_cast<TClassDeviceBrisel&>(rig.Model(EmulatedModel::Px2203)); }
  EmulatedHub& device() { return static_cast<EmulatedHub&>(*rig.DeviceOf(EmulatedModel::Px2203)); }
  void Plug() { rig.Plug(EmulatedModel::Px2203); }
  std::vector<std::vector<uint8_t>> OfKind(Kind kind) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& e : device().Traffic())
      if (e.kind == kind) out.push_back(e.bytes);
    return out;
  }
  // (command, address, length) of every command the hub received.
  std::vector<std::array<int, 3>> Commands() {
    std::vector<std::array<int, 3>> out;
    // The same layout as the main window tests: byte 1 is the command, bytes 2 and 3 the address,
    // byte 4 the length.
    for (auto& r : OfKind(Kind::Output)) out.push_back({r[1], GetU16(&r[2]), r[4]});
    return out;
  }
  testing::FakeWindow window;
  FakeHubPage page;
  testing::Rig rig;
};

// Bytes after the first eight stay zero; SealBriselBlock then seals the block.
BriselBlock Block(std::initializer_list<uint8_t> first8) {
  BriselBlock b{};
  std::copy(first8.begin(), first8.end(), b.begin());
  SealBriselBlock(b);
  return b;
}

TEST(HubAttach, ReadsTheBlockAndAdoptsItWithoutWriting) {
  HubRig r;
  r.device().SetBlock(Block({1, 0x82, 1, 2, 1, 10, 20, 30}));
  r.Plug();
  // An attach reads with command 1 and then command 3 at 0x7E00 for ten bytes; a valid block is
  // adopted into profile 0 and its file with no write bracket.
  auto cmds = r.Commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(cmds[1], (std::array<int, 3>{3, 0x7E00, 10}));
  EXPECT_EQ(r.device().WriteBrackets(), 0);
  EXPECT_EQ(r.hub().Ready, 1);
  const BriselProfile& active = r.hub().Profile(0);
  EXPECT_TRUE(std::equal(active.Block().begin(), active.Block().end(), r.device().Block().begin()));
  auto file = ReadFileBytes(r.hub().ProfileFilePath(0));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), BriselProfile::kSize);
  // The block sits at byte 1084 of the kSize-byte profile file.
  EXPECT_TRUE(std::equal(active.Block().begin(), active.Block().end(), file->begin() + 1084));
  EXPECT_TRUE(RecordValid(BriselProfile::kFormat, *file));
}

TEST(HubAttach, DamagedBlockIsOverwrittenByTheHostProfile) {
  // There are two ways to a bad block: a fault corrupting the checksum on the way, or a byte
  // changed in the device without resealing, which SetBlock with false allows. Either way, the two
  // reads are followed by commands 2, 5 and 7 writing the host's default profile.
  for (bool inTransit : {false, true}) {
    SCOPED_TRACE(inTransit ? "in transit" : "in memory");
    HubRig r;
    if (inTransit) {
      r.device().Faults().corruptChecksum = true;
    } else {
      BriselBlock b = DefaultBriselBlock();
      b[hb::kSpeed] = 0;  // changed without a new checksum
      r.device().SetBlock(b, false);
    }
    r.Plug();
    auto cmds = r.Commands();
    ASSERT_GE(cmds.size(), 5u);
    EXPECT_EQ(cmds[2], (std::array<int, 3>{2, 0, 0}));
    EXPECT_EQ(cmds[3], (std::array<int, 3>{5, 0x7E00, 10}));
    EXPECT_EQ(cmds[4], (std::array<int, 3>{7, 0, 0}));
    EXPECT_TRUE(BriselBlockValid(r.device().Block()));
    EXPECT_TRUE(std::equal(r.device().Block().begin(), r.device().Block().end(), DefaultBriselBlock().begin()));
  }
}

// The hub echoes its read but the data answer is lost: the image still holds what it held before
// (factory values at the first attach), which must never be adopted over the user's profile.
TEST(HubAttach, ReadWhoseDataWereLostNeverOverwritesTheProfile) {
  // 0x7E08 and 0x1234 are two addresses the hub announces once in place of the one read.
  for (uint16_t astray : {uint16_t{0x7E08}, uint16_t{0x1234}}) {
    SCOPED_TRACE(astray);
    HubRig r;
    r.hub().LoadProfiles(-1);
    BriselProfile& own = r.hub().Profile(0);
    const BriselBlock mine = Block({1, 2, 0, 1, 0, 0x11, 0x22, 0x33});  // on and effect as the hub reports them
    std::copy(mine.begin(), mine.end(), own.Block().begin());
    // Saved first, so the file can be compared byte for byte after the attach.
    ASSERT_TRUE(r.hub().SaveProfiles(0));
    auto before = ReadFileBytes(r.hub().ProfileFilePath(0));
    r.device().SetBlock(Block({1, 2, 3, 3, 1, 0x44, 0x55, 0x66}));
    r.device().announceAddressOnce = astray;
    r.Plug();
    EXPECT_EQ(r.hub().Ready, 1);
    EXPECT_EQ(r.device().WriteBrackets(), 0);
    // Neither the file nor profile 0 takes the hub's block, and nothing is written.
    EXPECT_EQ(ReadFileBytes(r.hub().ProfileFilePath(0)), before);
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), r.hub().Profile(0).Block().begin()));
  }
}

class AttachedBrisel : public ::testing::Test {
 protected:
  void SetUp() override {
    r.Plug();
    // Each test starts attached, with the traffic cleared.
    ASSERT_EQ(r.hub().Ready, 1);
    r.device().ClearTraffic();
  }
  TClassDeviceBrisel& hub() { return r.hub(); }
  HubRig r;
};

TEST_F(AttachedBrisel, ApplyWritesTheBlockOnlyWhenItChanged) {
  hub().SelectProfile(2);
  hub().Profile(-1).Field(hb::kEffect) = 7;
  r.device().ClearTraffic();
  hub().ApplyEdits(true);
  // A changed block is written between commands 2 and 7; the second apply below, with nothing
  // changed, sends only 2 and 7.
  EXPECT_EQ(r.Commands(), (std::vector<std::array<int, 3>>{{2, 0, 0}, {5, 0x7E00, 10}, {7, 0, 0}}));
  EXPECT_EQ(r.device().Block()[hb::kEffect], 7);
  EXPECT_TRUE(BriselBlockValid(r.device().Block()));
  EXPECT_EQ(hub().ActiveProfile, 2);
  EXPECT_EQ(ReadIniInt(r.rig.dir.path() / "Config_Brisel.ini", "Setting", "ActiveProfile", -1), 2);
  EXPECT_EQ(r.window.busyDepth, 0);
  // The LEDs are read after the write.
  EXPECT_EQ(r.OfKind(Kind::GetFeature).size(), 1u);

  r.device().ClearTraffic();
  hub().ApplyEdits(true);
  EXPECT_EQ(r.Commands(), (std::vector<std::array<int, 3>>{{2, 0, 0}, {7, 0, 0}}));
}

TEST_F(AttachedBrisel, PreviewCarriesEightBytesAndItsMarker) {
  hub().Profile(-1).Field(hb::kEffect) = 5;
  hub().Profile(-1).SetEffectColour(0x123456);
  ASSERT_TRUE(hub().SendPreview(false, false));
  hub().CancelEdits(false);
  auto sets = r.OfKind(Kind::SetFeature);
  ASSERT_GE(sets.size(), 2u);
  const auto& preview = sets.front();
  // The preview is an 11-byte feature report: the effect at byte 2, colour 0x123456 with 0x56 at
  // byte 6 and 0x12 at byte 8, and 0x32 at bytes 9 and 10; the cancel's last report has zeros
  // there.
  ASSERT_EQ(preview.size(), 11u);
  EXPECT_EQ(preview[0], 0x20);
  EXPECT_EQ(preview[2], 5);
  EXPECT_EQ(preview[6], 0x56);
  EXPECT_EQ(preview[8], 0x12);
  EXPECT_EQ(preview[9], 0x32);
  EXPECT_EQ(preview[10], 0x32);
  const auto& end = sets.back();
  EXPECT_EQ(end[9], 0);
  EXPECT_EQ(end[10], 0);
  EXPECT_FALSE(r.device().PreviewActive());
  // Cancel reloaded the files: the unsaved effect is gone.
  EXPECT_EQ(hub().Profile(-1).Field(hb::kEffect), 0);
}

TEST_F(AttachedBrisel, StatusAnswerSevenTurnsLightingOn) {
  BriselBlock off = DefaultBriselBlock();
  off[hb::kOn] = 0;
  off[hb::kEffect] = 2;
  r.device().SetBlock(off);
  hub().Profile(0).Field(hb::kOn) = 0;
  // Status byte 7 from the hub is the trigger under test.
  r.device().statusOnByte = 7;
  ASSERT_TRUE(hub().SendPreview(true, false));  // the hub reports its own state again
  r.device().ClearTraffic();
  ASSERT_TRUE(hub().SendCommand(kCmdGetStatus, 0, nullptr, 0));
  // The on flag turns to 1, while the effect reads 2, the hub's value.
  EXPECT_EQ(hub().Profile(0).Field(hb::kOn), 1);
  EXPECT_EQ(hub().Profile(0).Field(hb::kEffect), 2);
  // The shown profile is the active one: the page follows and the hub previews it.
  auto sets = r.OfKind(Kind::SetFeature);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0][1], 1);
  EXPECT_GE(r.page.refreshes, 1);
}

TEST_F(AttachedBrisel, MemoryAnswersOutsideTheBlockAreDropped) {
  // The block spans ten bytes from 0x7E00: 0x7E08 with 4 bytes runs to 0x7E0C and is dropped,
  // 0x7E08 with 2 bytes ends at 0x7E0A and is kept, and 0x7DFF starts below the block.
  struct Case {
    uint16_t address;
    uint8_t count;
    bool stored;
  } cases[] = {{0x7E08, 4, false}, {0x7E08, 2, true}, {0x7DFF, 2, false}, {0x7E00, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    BriselBlock before = hub().DeviceImage();
    uint8_t answer[63] = {3};
    PutU16(answer + 1, c.address);
    answer[3] = c.count;
    std::fill(answer + 4, answer + 4 + c.count, 0xAB);
    // The handler takes the answer as report id 4 with 63 bytes; id 9, or 62 bytes, is refused.
    EXPECT_TRUE(hub().HandleInputReport(4, answer, 63));
    EXPECT_EQ(hub().DeviceImage() != before, c.stored);
    if (c.stored) {
      EXPECT_EQ(hub().DeviceImage()[c.address - 0x7E00], 0xAB);
    }
  }
  uint8_t answer[63] = {3};
  EXPECT_FALSE(hub().HandleInputReport(9, answer, 63)) << "another report id is not the hub's";
  EXPECT_FALSE(hub().HandleInputReport(4, answer, 62));
}

TEST_F(AttachedBrisel, NineLedsAtTheBrightnessIntensityAndGreenOnFailure) {
  BriselBlock b = DefaultBriselBlock();
  b[hb::kEffect] = 7;  // static: every LED the effect colour
  b[hb::kBrightness] = 3;
  r.device().SetBlock(b);
  ASSERT_TRUE(hub().SendPreview(true, false));
  // The intensity follows the profile's brightness 1, not the hub's 3, giving 80, between
  // HubLedIntensity's 60 for 0 and 100 for 2.
  hub().Profile(-1).Field(hb::kBrightness) = 1;
  hub().ReadLedColour();
  ASSERT_FALSE(r.page.leds.empty());
  EXPECT_EQ(r.page.leds.back().second, 80);
  for (uint32_t c : r.page.leds.back().first) EXPECT_EQ(c, 0xFF0000u);  // blue in host form

  // With feature report 0x13 refused, the read fails and all nine LEDs show green.
  r.device().Faults().refuseFeatureIds.insert(0x13);
  hub().ReadLedColour();
  for (uint32_t c : r.page.leds.back().first) EXPECT_EQ(c, 0x00FF00u);
}

TEST_F(AttachedBrisel, LightSyncTakesBrightnessAsItIsAndGivesTheBlockBack) {
  BriselProfile& p = hub().Profile(-1);
  p.Field(hb::kOn) = 0;
  BriselBlock own;
  std::copy(p.Block().begin(), p.Block().end(), own.begin());
  struct Case {
    uint8_t effect;
    uint8_t expected;
  } cases[] = {{0, 7}, {1, 5}, {2, 3}, {3, 1}};
  // Light Sync effects 0 to 3 map to hub effects 7, 5, 3 and 1; brightness passes unchanged and
  // the lighting is switched on.
  for (const Case& c : cases) {
    LightSyncValues v{c.effect, 1, 2, 0x00FFFF};
    hub().ApplyLightSyncValues(&v, false);
    EXPECT_EQ(p.Field(hb::kEffect), c.expected);
    EXPECT_EQ(p.Field(hb::kBrightness), 2) << "not raised by one as the mouse does";
    EXPECT_EQ(p.Field(hb::kSpeed), 1);
    EXPECT_EQ(p.Field(hb::kOn), 1);
    EXPECT_EQ(p.EffectColour(), 0x00FFFFu);
    EXPECT_EQ(p.BasicColour(static_cast<size_t>(p.SelectedColour())), 0x00FFFFu);
  }
  LightSyncValues unknown{9, 0, 0, 0};
  hub().ApplyLightSyncValues(&unknown, false);
  // Effect 9 has no mapping, so the effect keeps 1 from the last case and the preview stays
  // active.
  EXPECT_EQ(p.Field(hb::kEffect), 1) << "an unknown Light Sync effect leaves the effect";
  EXPECT_TRUE(r.device().PreviewActive());
  // A null value set ends Light Sync and restores the block copied before the first case.
  hub().ApplyLightSyncValues(nullptr, false);
  EXPECT_TRUE(std::equal(own.begin(), own.end(), p.Block().begin()));
}

TEST_F(AttachedBrisel, ColourPanelPreviewsAtOnceAndAgainAfterItsTimer) {
  hub().Profile(-1).Field(hb::kEffect) = 7;
  hub().Profile(-1).SetSelectedColour(2);
  hub().OnColourPanelChanged(0x204080);
  EXPECT_EQ(hub().Profile(-1).BasicColour(2), 0x204080u);
  EXPECT_EQ(hub().Profile(-1).EffectColour(), 0x204080u);
  EXPECT_EQ(r.OfKind(Kind::SetFeature).size(), 1u);
  // The panel's first preview is immediate; the second comes from a timer due after 150 ms and by
  // 250 ms of virtual time.
  r.rig.runtime.RunFor(150);
  EXPECT_EQ(r.OfKind(Kind::SetFeature).size(), 1u);
  r.rig.runtime.RunFor(100);
  auto sets = r.OfKind(Kind::SetFeature);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1][6], 0x80);  // red of the effect colour
  EXPECT_EQ(sets[1][9], 0x32);
}

TEST(HubFiles, DamagedFilesAreReplacedAndBadImportsChangeNothing) {
  HubRig r;
  std::filesystem::create_directories(r.rig.dir.path());
  // A file of the right size but with junk content is replaced on load by a valid record named
  // PROFILE4.
  std::vector<uint8_t> junk(BriselProfile::kSize, 0x11);
  ASSERT_TRUE(WriteFileAtomic(r.hub().ProfileFilePath(3), junk));
  r.hub().LoadProfiles(-1);
  EXPECT_EQ(r.hub().Profile(3).Name(), u"PROFILE4");
  auto rewritten = ReadFileBytes(r.hub().ProfileFilePath(3));
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(RecordValid(BriselProfile::kFormat, *rewritten));

  // Export profile 1 after an edit, import it into profile 2.
  r.hub().Profile(1).Field(hb::kDirection) = 1;
  // Resealed after the edit, before the export.
  r.hub().Profile(1).SealChecksums();
  auto exported = r.rig.dir.path() / "x.Brisel";
  ASSERT_TRUE(r.hub().TransferProfileFile(false, 1, exported));
  ASSERT_TRUE(r.hub().TransferProfileFile(true, 2, exported));
  EXPECT_EQ(r.hub().Profile(2).Field(hb::kDirection), 1);

  auto before = r.hub().Profile(4).bytes;
  auto shortFile = ReadFileBytes(exported);
  shortFile->pop_back();
  ASSERT_TRUE(WriteFileAtomic(exported, *shortFile));
  // The record is 1128 bytes; the shortened import fails and profile 4 stays as it was.
  EXPECT_FALSE(r.hub().TransferProfileFile(true, 4, exported)) << "a 1127-byte file";
  EXPECT_EQ(r.hub().Profile(4).bytes, before);
  EXPECT_FALSE(r.hub().IsForeignFile(r.hub().ProfileFilePath(0)));
  // The hub's own profile path is not foreign; the exported copy is.
  EXPECT_TRUE(r.hub().IsForeignFile(exported));
}

TEST(HubRecord, DefaultsAndLayout) {
  BriselProfile p;
  p.Reset(0);
  EXPECT_EQ(p.bytes.size(), 1128u);
  EXPECT_EQ(p.Name(), u"PROFILE1");
  EXPECT_EQ(p.Field(hb::kOn), 1);
  EXPECT_EQ(p.Field(hb::kSpeed), 3);
  EXPECT_EQ(p.Field(hb::kBrightness), 3);
  EXPECT_EQ(p.EffectColour(), 0xFF0000u);
  EXPECT_EQ(p.BasicColour(1), 0x007FFFu);
  // The block's checksum at 1092 covers its eight bytes from 1084, and the record's checksum at
  // 1126 covers all bytes before it; both are seeded with 0xC54A.
  EXPECT_EQ(GetU16(&p.bytes[1092]), Checksum16(0xC54A, {p.bytes.data() + 1084, 8}));
  EXPECT_EQ(GetU16(&p.bytes[1126]), Checksum16(0xC54A, {p.bytes.data(), 1126}));
}

// With lighting off, every control is disabled; the rows list, for each effect, what the menu,
// brightness, speed, direction and colours allow.
TEST(HubRules, WhatEachEffectEnables) {
  struct Case {
    uint8_t on, effect;
    bool menu, speed, direction, colours;
  } cases[] = {
      {1, 0, true, true, true, false},   {1, 1, true, true, true, true},   {1, 3, true, true, false, false},
      {1, 5, true, true, false, true},   {1, 6, true, false, false, true}, {1, 0x87, true, false, false, true},
      {0, 1, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.effect) + 100 * c.on);
    BriselProfile p;
    p.Reset(0);
    p.Field(hb::kOn) = c.on;
    p.Field(hb::kEffect) = c.effect;
    EXPECT_EQ(HubEffectMenuEnabled(p), c.menu);
    EXPECT_EQ(HubBrightnessSliderEnabled(p), c.menu);
    EXPECT_EQ(HubSpeedSliderEnabled(p), c.speed);
    EXPECT_EQ(HubDirectionEnabled(p), c.direction);
    EXPECT_EQ(HubColoursEnabled(p), c.colours);
    if (!c.direction) {
      EXPECT_EQ(HubDirectionShown(p), -1);
    }
  }
  EXPECT_EQ(HubEffectOf(7)->text, 293);
  EXPECT_FALSE(HubEffectOf(8));
  BriselProfile p;
  p.Reset(0);
  p.Field(hb::kEffect) = 0x81;
  // Choosing effect 7 over 0x81 keeps the 0x80 bit, giving 0x87.
  ChooseHubEffect(p, 7);
  EXPECT_EQ(p.Field(hb::kEffect), 0x87);
  EXPECT_EQ(HubLedIntensity(0), 60);
  EXPECT_EQ(HubLedIntensity(2), 100);
  EXPECT_EQ(HubLedIntensity(9), 120);
  ChooseHubBasicColour(p, 4);
  // A component value of 300 still leaves basic colour 4 and the effect colour at 0xFFFF00.
  SetHubColourComponent(p, 1, 300);
  EXPECT_EQ(p.EffectColour(), 0xFFFF00u);
  EXPECT_EQ(p.BasicColour(4), 0xFFFF00u);
}

}  // namespace
}  // namespace merovane
