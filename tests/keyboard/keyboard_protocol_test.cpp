// The keyboard's exchanges end to end against the emulated PX-2202: the traffic it saw, its memory
// and LEDs afterwards, and the profile files.
#include <gtest/gtest.h>

#include "core/files.h"
#include "device/function_menu.h"
#include "device/function_templates.h"
#include "keyboard_fakes.h"

namespace merovane {
namespace {

using testing::Cmd;
using testing::Join;
using testing::KeyboardRig;
using testing::Pieces;
using Kind = TrafficEntry::Kind;
namespace qs = quorl_settings;

// Each of the commands named here is a single command with address 0. Only end-preview carries a
// length, 2.
const std::vector<Cmd> kStatus{{1, 0, 0}}, kBegin{{2, 0, 0}}, kEnd{{7, 0, 0}};
const std::vector<Cmd> kBeginPreview{{0x21, 0, 0}}, kEndPreview{{0x22, 0, 2}}, kCancelPreview{{0x23, 0, 0}};
// Each area includes its trailing two-byte checksum: settings are 270 bytes and give 5 pieces, the
// maps 1514 bytes give 26 pieces with the last of 39, and each block of 256 gives 5.
std::vector<Cmd> SettingsWrite() { return Pieces(5, 0x0000, 270); }
std::vector<Cmd> MapsWrite() { return Pieces(5, 0x0200, 1514); }
std::vector<Cmd> BlockWrite(size_t k) { return Pieces(4, static_cast<uint16_t>(0x0A00 + 256 * k), 256); }
// All four blocks are read as one 1024-byte run with command 3: 18 pieces, the last of 21 bytes.
std::vector<Cmd> BlocksRead() { return Pieces(3, 0x0A00, 1024); }

template <typename A, typename B>
bool Same(const A& a, const B& b) {
  // Sizes are compared first, so `std::equal` never reads past the end of `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool DeviceMatchesProfile(KeyboardRig& r, int profile) {
  const QuorlProfile& p = r.keyboard().Profile(profile);
  for (size_t k = 0; k < 4; ++k)
    if (!Same(p.Block(k), r.device().Block(k))) return false;
  return Same(p.Settings(), r.device().Settings()) && Same(p.Maps(), r.device().Maps());
}

TEST(KeyboardAttach, ReadsDescriptionAndMemoryAndAdoptsThem) {
  KeyboardRig r;
  QuorlSettings s = DefaultQuorlSettings();
  s[qs::kBrightness] = 2;
  s[qs::SlotEffect(0)] = 11;
  r.device().SetSettings(s);
  QuorlMaps maps = DefaultQuorlMaps();
  // Map 1 starts at 378, one map's length into the maps.
  maps[378 + 5] = 200;  // map 1, red plane
  r.device().SetMaps(maps);
  AssignmentBlock mute = *TemplateBlock(MenuItem::kMute);
  r.device().SetBlock(2, mute);
  r.Plug();

  auto cmds = r.Commands();
  // Settings and maps arrive through the feature reports 0x14 and 0x15, so only the blocks are
  // read with command 3.
  auto expected = Join({kStatus, kCancelPreview, kStatus, BlocksRead()});
  ASSERT_GE(cmds.size(), expected.size());
  EXPECT_EQ(std::vector<Cmd>(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // Description first (0x10, 0x11, 0x13, 0x12), then the two fast area reads.
  auto gets = r.Features(Kind::GetFeature);
  ASSERT_GE(gets.size(), 6u);
  EXPECT_EQ(std::vector<int>(gets.begin(), gets.begin() + 6), (std::vector<int>{0x10, 0x11, 0x13, 0x12, 0x14, 0x15}));
  // The memory read back was valid, so no write bracket was opened.
  EXPECT_EQ(r.device().WriteBrackets(), 0);
  EXPECT_EQ(r.keyboard().Ready, 1);

  const QuorlProfile& active = r.keyboard().Profile(0);
  EXPECT_EQ(active.Setting(qs::kBrightness), 2);
  EXPECT_EQ(active.SlotEffect(0), 11);
  EXPECT_EQ(active.Map(1)[5], 200);
  EXPECT_EQ(EntryBlock(active.GetEntry(2)), mute);
  auto file = ReadFileBytes(r.keyboard().ProfileFilePath(0));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), QuorlProfile::kSize);
  EXPECT_TRUE(RecordValid(QuorlProfile::kFormat, *file));
  EXPECT_EQ((*file)[QuorlProfile::kSettingsOffset + qs::kBrightness], 2);

  const QuorlMatrix& m = r.keyboard().Matrix();
  EXPECT_EQ(m.rows, 7);
  EXPECT_EQ(m.columns, 18);
  // Element 39 maps to column 2, row 2: 18 × 2 + 2 = 38, stored plus one. A zero entry means the
  // element has no key.
  EXPECT_EQ(m.elementMap[39], 18 + 1) << "W at column 2, row 2";
  EXPECT_EQ(m.keyTable.size(), 8u * 18u);
  int present = 0;
  for (int e = 0; e < kQuorlKeyElementCount; ++e) present += m.elementMap[static_cast<size_t>(e)] != 0;
  EXPECT_EQ(present, 104);
}

TEST(KeyboardAttach, FeatureReadsFallBackToMemoryReads) {
  KeyboardRig r;
  r.device().Faults().refuseFeatureIds = {0x14, 0x15};
  r.Plug();
  auto cmds = r.Commands();
  // With 0x14 and 0x15 refused, settings and maps are read with command 3 before the blocks.
  auto expected = Join({kStatus, kCancelPreview, kStatus, Pieces(3, 0, 270), Pieces(3, 0x200, 1514), BlocksRead()});
  ASSERT_GE(cmds.size(), expected.size());
  EXPECT_EQ(std::vector<Cmd>(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(r.device().WriteBrackets(), 0) << "what the memory reads brought back is healthy";
}

struct DamageCase {
  const char* name;
  int area;  // 0 settings, 1 maps, 2 block 3
};

class KeyboardAttachDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(KeyboardAttachDamaged, OnlyTheDamagedAreaIsWrittenBack) {
  KeyboardRig r;
  // A `false` second argument stores an area whose checksum does not hold, and the flipped bit in
  // block 3 does the same. Afterwards exactly one area is invalid, and the write that follows the
  // reads must carry only that area.
  if (GetParam().area == 0) {
    QuorlSettings s = DefaultQuorlSettings();
    s[qs::kRollover] = 0;
    r.device().SetSettings(s, false);
  } else if (GetParam().area == 1) {
    QuorlMaps m = DefaultQuorlMaps();
    m[7] = 1;
    r.device().SetMaps(m, false);
  } else {
    std::array<uint8_t, 256> b{};
    std::copy(r.device().Block(3).begin(), r.device().Block(3).end(), b.begin());
    b[10] ^= 1;
    r.device().SetBlock(3, b, false);
  }
  r.Plug();
  std::vector<Cmd> area = GetParam().area == 0 ? SettingsWrite() : GetParam().area == 1 ? MapsWrite() : BlockWrite(3);
  auto expected = Join({kStatus, kCancelPreview, kStatus, BlocksRead(), kStatus, kBegin, area, kEnd, kStatus});
  auto cmds = r.Commands();
  ASSERT_GE(cmds.size(), expected.size());
  EXPECT_EQ(std::vector<Cmd>(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_TRUE(QuorlAreaValid(r.device().Settings()));
  EXPECT_TRUE(QuorlAreaValid(r.device().Maps()));
  EXPECT_TRUE(QuorlAreaValid(r.device().Block(3)));
  EXPECT_TRUE(DeviceMatchesProfile(r, 0));
}

INSTANTIATE_TEST_SUITE_P(Areas, KeyboardAttachDamaged,
                         ::testing::Values(DamageCase{"settings", 0}, DamageCase{"colour_maps", 1},
                                           DamageCase{"macro_key_block", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyboardAttach, MatrixDescriptionWithoutRowsLeavesThePictureDark) {
  struct Case {
    const char* name;
    // Zeroing description byte 2 or 4, or refusing report 0x11 or 0x12, leaves the keyboard ready
    // but its matrix invalid. The live LED read then paints nothing.
    int row;             // description byte set to 0, −1 none
    int refusedReport;   // a report that fails, 0 none
  } cases[] = {{"no rows", 2, 0}, {"no key table", 4, 0}, {"element map fails", -1, 0x11}, {"key table fails", -1, 0x12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardRig r;
    if (c.row >= 0) r.device().matrixDescription[static_cast<size_t>(c.row)] = 0;
    if (c.refusedReport) r.device().Faults().refuseFeatureIds.insert(static_cast<uint8_t>(c.refusedReport));
    r.Plug();
    EXPECT_EQ(r.keyboard().Ready, 1);
    EXPECT_FALSE(r.keyboard().Matrix().Valid());
    EXPECT_EQ(r.keyboard().Matrix().elementMap[39], 0);
    r.keyboard().ReadLiveLeds();
    EXPECT_EQ(r.pages.paints, 0);
  }
}

TEST(KeyboardAttach, UnplugInTheMiddleLeavesFilesAndReadiness) {
  // The emulator drops off at the first memory read (command 3) or at the preview cancel (0x23).
  // Readiness stays 0, and the file saved before plugging is left byte for byte.
  for (uint8_t command : {uint8_t{3}, uint8_t{0x23}}) {
    SCOPED_TRACE(int(command));
    KeyboardRig r;
    r.keyboard().LoadProfiles(-1);
    r.keyboard().Profile(0).Setting(qs::kBrightness) = 1;
    r.keyboard().SaveProfiles(0);
    auto before = ReadFileBytes(r.keyboard().ProfileFilePath(0));
    r.device().Faults().unplugOnCommand = command;
    r.Plug();
    EXPECT_EQ(r.keyboard().Ready, 0);
    EXPECT_EQ(ReadFileBytes(r.keyboard().ProfileFilePath(0)), before);
  }
}

TEST(KeyboardAttach, UnsupportedFirmwareIsListedButNeverAsked) {
  KeyboardRig r;
  // With firmware newer than the newest supported version there is no traffic at all: reads,
  // adoption and previews fail or send nothing, and key repeat is never set.
  r.device().MutableIdentity().version = 0x009A;  // one above the newest supported
  r.Plug();
  EXPECT_EQ(r.keyboard().Ready, 1);
  EXPECT_EQ(r.keyboard().FirmwareSupported, 0);
  EXPECT_TRUE(r.device().Traffic().empty());
  EXPECT_FALSE(r.keyboard().ReadDeviceImage());
  EXPECT_FALSE(r.keyboard().AdoptDeviceImage());
  r.keyboard().SendPreview();
  EXPECT_TRUE(r.device().Traffic().empty());
  EXPECT_TRUE(r.desktop.repeatCalls.empty()) << "key repeat follows only a supported keyboard";
}

class AttachedQuorl : public ::testing::Test {
 protected:
  void SetUp() override {
    r.Plug();
    ASSERT_EQ(r.keyboard().Ready, 1);
    // Cleared after attach, so each test sees only the traffic it causes itself.
    r.device().ClearTraffic();
  }
  TClassDeviceQuorl& kb() { return r.keyboard(); }
  KeyboardRig r;
};

TEST_F(AttachedQuorl, MemoryAnswersAreStoredOnlyInsideAnArea) {
  struct Case {
    uint16_t address;
    uint8_t count;
    int imageOffset;  // −1 dropped
  } cases[] = {{0x01FF, 1, -1},   {0x010D, 1, 269},  {0x010D, 2, -1},   {0x0200, 2, 270},
               {0x07E9, 1, 1783}, {0x07EA, 1, -1},   {0x0A00, 59, 1784}, {0x0DFF, 1, 2807},
               {0x0DFF, 2, -1},   {0x0E00, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    QuorlImage before = kb().DeviceImage();
    // Byte 0 is the read command 3, bytes 1–2 the address, byte 3 the count, and the data starts
    // at byte 4.
    uint8_t answer[63] = {3};
    PutU16(answer + 1, c.address);
    answer[3] = c.count;
    std::fill(answer + 4, answer + 4 + c.count, 0xA5);
    EXPECT_TRUE(kb().HandleInputReport(9, answer, 63));
    if (c.imageOffset < 0) {
      EXPECT_EQ(kb().DeviceImage(), before);
    } else {
      EXPECT_EQ(kb().DeviceImage()[static_cast<size_t>(c.imageOffset)], 0xA5);
    }
  }
}

TEST_F(AttachedQuorl, WriteSendsOnlyChangedAreasInsideStatusRequests) {
  // Index −1 is the current profile. Only a setting changed, so only the settings go out, inside
  // status, begin, end and status. `busyDepth` back at 0 shows the busy marks were paired.
  kb().Profile(-1).Setting(qs::kGMode) = 1;
  kb().ApplyEdits(true);
  EXPECT_EQ(r.Commands(), Join({kStatus, kBegin, SettingsWrite(), kEnd, kStatus}));
  EXPECT_TRUE(DeviceMatchesProfile(r, kb().CurrentProfile));
  EXPECT_EQ(r.window.busyDepth, 0);

  r.device().ClearTraffic();
  // A map change and a block 1 change go in one bracket, maps first.
  kb().Profile(-1).SetMapColour(2, 27, 0x00FF00);
  AssignmentEntry e = kb().Profile(-1).GetEntry(1);
  ASSERT_TRUE(AssignFromMenu(e, MenuItem::kVolInc));
  kb().Profile(-1).SetEntry(1, e);
  kb().ApplyEdits(true);
  EXPECT_EQ(r.Commands(), Join({kStatus, kBegin, MapsWrite(), BlockWrite(1), kEnd, kStatus}));
  EXPECT_TRUE(DeviceMatchesProfile(r, kb().CurrentProfile));
  EXPECT_FALSE(kb().PreviewActive());
}

TEST_F(AttachedQuorl, StatusThatDiffersDuringAWriteCausesOneMoreSettingsWrite) {
  // The keyboard's G mode was switched on its own keys; its status arrives while the host writes.
  QuorlSettings s = DefaultQuorlSettings();
  s[qs::kGMode] = 1;
  r.device().SetSettings(s);
  bool sent = false;
  r.device().onCommand = [&](uint8_t command) {
    if (command == kCmdWriteSettings && !sent) {
      sent = true;
      r.device().SendStatus();
    }
  };
  kb().Profile(-1).Setting(qs::kRollover) = 0;
  kb().ApplyEdits(true);
  EXPECT_EQ(r.Commands(), Join({kStatus, kBegin, SettingsWrite(), SettingsWrite(), kEnd, kStatus}));
  EXPECT_EQ(r.device().Settings()[qs::kGMode], 0) << "the profile's settings win";
  EXPECT_EQ(kb().Profile(-1).Setting(qs::kGMode), 0);
}

TEST_F(AttachedQuorl, ChangeOnTheKeyboardDuringAWriteIsReReadAfterIt) {
  // The brightness changes when the write begins. No command-3 reads may appear before the
  // end-write (code 7); the re-read comes after it and finds the host's value, 4.
  r.device().Faults().answerDelayMs = 10;  // a slow write outlasts the re-read timer
  r.device().onCommand = [&](uint8_t command) {
    if (command == kCmdBeginWrite) r.device().ChangeOnKeyboard(qs::kBrightness, 1);
  };
  ASSERT_TRUE(kb().WriteProfileToDevice(true, true));
  r.device().onCommand = nullptr;
  r.rig.runtime.RunFor(1000);
  auto cmds = r.Commands();
  auto end = std::find(cmds.begin(), cmds.end(), Cmd{7, 0, 0});
  ASSERT_NE(end, cmds.end());
  EXPECT_EQ(std::count_if(cmds.begin(), end, [](const Cmd& c) { return c.code == 3; }), 0)
      << "nothing is read while the write runs";
  EXPECT_GT(std::count_if(end, cmds.end(), [](const Cmd& c) { return c.code == 3; }), 0);
  // The keyboard's memory held the host's settings again after the write; the re-read found them.
  EXPECT_EQ(kb().Profile(-1).Setting(qs::kBrightness), 4);
  EXPECT_FALSE(kb().RereadPending());
}

TEST_F(AttachedQuorl, ChangeOnTheKeyboardIsReReadAndShown) {
  int refreshes = r.pages.refreshes;
  // The re-read is delayed. At 100 ms it is still pending with the old value, and by 500 ms it has
  // brought in 2, refreshed the pages, written nothing to the keyboard and updated the file.
  r.device().ChangeOnKeyboard(qs::kBrightness, 2);
  r.rig.runtime.RunFor(100);
  EXPECT_TRUE(kb().RereadPending());
  EXPECT_EQ(kb().Profile(0).Setting(qs::kBrightness), 4);
  r.rig.runtime.RunFor(400);
  EXPECT_EQ(kb().Profile(0).Setting(qs::kBrightness), 2);
  EXPECT_GT(r.pages.refreshes, refreshes);
  EXPECT_EQ(r.device().WriteBrackets(), 0);
  auto file = ReadFileBytes(kb().ProfileFilePath(0));
  EXPECT_EQ((*file)[QuorlProfile::kSettingsOffset + qs::kBrightness], 2);
}

TEST_F(AttachedQuorl, ChangingOnlyMapTwoPreviewsOneFeatureReport) {
  kb().Profile(-1).SetMapColour(2, 18, 0x0000FF);
  // Mask bit 3 selects map 2 only. It goes as one 0x22 feature report of 379 bytes, the report id
  // plus one 378-byte map, and report 0x16 is polled twice. The keyboard's memory still differs
  // from the profile.
  kb().SendPreview(1 << 3);
  EXPECT_EQ(r.Commands(), Join({kBeginPreview, kEndPreview}));
  auto sets = r.OfKind(Kind::SetFeature);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].bytes[0], 0x22);
  EXPECT_EQ(sets[0].bytes.size(), 379u);
  // The ready byte is polled until the keyboard took the map.
  auto gets = r.Features(Kind::GetFeature);
  EXPECT_EQ(std::count(gets.begin(), gets.end(), 0x16), 2);
  EXPECT_TRUE(r.device().PreviewActive());
  EXPECT_TRUE(Same(std::span<const uint8_t>(r.device().EffectiveMaps().data() + 2 * 378, 378), kb().Profile(-1).Map(2)));
  EXPECT_FALSE(Same(r.device().Maps(), kb().Profile(-1).Maps())) << "memory is not written by a preview";
  EXPECT_EQ(kb().PreviewPending, 0);
}

TEST_F(AttachedQuorl, SettingsPreviewInsideTheBracketAndEndPreviewCarriesTwoZeros) {
  kb().Profile(-1).Setting(qs::kBrightness) = 1;
  kb().SendPreview();
  // Both calls produce the same bracket around a settings write, which changes what the keyboard
  // shows but not its memory.
  kb().SendPreview(1 | 1 << 1);
  EXPECT_EQ(r.Commands(), Join({kBeginPreview, SettingsWrite(), kEndPreview, kBeginPreview, SettingsWrite(), kEndPreview}));
  for (auto& e : r.OfKind(Kind::Output))
    if (e.bytes[1] == 0x22) {
      EXPECT_EQ(e.bytes[4], 2);
      EXPECT_EQ(e.bytes[5], 0);
      EXPECT_EQ(e.bytes[6], 0);
    }
  EXPECT_EQ(r.device().EffectiveSettings()[qs::kBrightness], 1);
  EXPECT_EQ(r.device().Settings()[qs::kBrightness], 4);
}

TEST_F(AttachedQuorl, PreviewWaitsForARunningExchange) {
  // A preview asked for while a command waits for its answer goes through the PreviewTimer.
  r.device().onCommand = [&](uint8_t command) {
    if (command == kCmdGetStatus) kb().SendPreview();
  };
  ASSERT_TRUE(kb().SendCommand(kCmdGetStatus, 0, nullptr, 0));
  r.device().onCommand = nullptr;
  EXPECT_EQ(r.Commands(), kStatus);
  r.rig.runtime.RunFor(150);
  EXPECT_EQ(r.Commands(), Join({kStatus, kBeginPreview, SettingsWrite(), kEndPreview}));
}

TEST_F(AttachedQuorl, CancelEditsEndsThePreviewAndRestoresFilesAndRepeat) {
  kb().Profile(-1).Setting(qs::kBrightness) = 1;
  kb().SendPreview();
  r.desktop.repeatCalls.clear();
  r.desktop.delay = 3;  // the page tried other repeat values
  r.device().ClearTraffic();
  // With a preview active, cancelling sends cancel-preview (0x23) and then status. It restores the
  // profile and sets the key repeat back to 1/31 as a temporary value.
  kb().CancelEdits(false);
  auto cmds = r.Commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (Cmd{0x23, 0, 0}));
  EXPECT_EQ(cmds[1], (Cmd{1, 0, 0}));
  EXPECT_FALSE(r.device().PreviewActive());
  EXPECT_FALSE(kb().PreviewActive());
  EXPECT_EQ(kb().Profile(-1).Setting(qs::kBrightness), 4);
  ASSERT_FALSE(r.desktop.repeatCalls.empty());
  EXPECT_EQ(r.desktop.repeatCalls[0], "1/31 temporary");
  // Without an active preview there is nothing to cancel on the keyboard.
  r.device().ClearTraffic();
  kb().CancelEdits(false);
  EXPECT_TRUE(r.Commands().empty());
}

TEST_F(AttachedQuorl, ResetToDefaultsUsesTheKeyboardsOwnReset) {
  kb().Profile(-1).Setting(qs::kSlot) = 0;
  kb().Profile(-1).SetName(u"Mine");
  QuorlSettings s = DefaultQuorlSettings();
  s[qs::kSlot] = 2;
  r.device().SetSettings(s);
  // The keyboard's own reset (0x71) is followed by a status command; the profile then takes the
  // device's slot 3 and the default name.
  kb().ResetProfileToDefaults();
  auto cmds = r.Commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (Cmd{0x71, 0, 0}));
  EXPECT_EQ(cmds[1], (Cmd{1, 0, 0}));
  EXPECT_EQ(r.device().ResetCount(), 1);
  EXPECT_EQ(r.device().Settings()[qs::kSlot], 3);
  EXPECT_EQ(kb().Profile(-1).Setting(qs::kSlot), 3);
  EXPECT_EQ(kb().Profile(-1).Name(), u"PROFILE1");
  EXPECT_GT(r.pages.refreshes, 0);
}

TEST_F(AttachedQuorl, LiveLedsPaintKeysAndLockIndicators) {
  kb().Profile(-1).Setting(qs::kSlot) = 1;  // "Customize" with the default map
  kb().Profile(-1).Setting(qs::kBrightness) = 3;
  r.device().SetLocks(true, false, true, true);
  kb().SendPreview();
  ASSERT_EQ(r.pages.keys.size(), 104u);
  // Blue 0xFF at brightness 3 of 4 becomes 0xBF (255 × 3 / 4 = 191) at intensity 100. Lock
  // indicators are white or black, and scroll lock stays black even when it is set.
  for (int e : {39, 59, 60, 61}) EXPECT_EQ(r.pages.keys[e].first, 0xBF0000u) << e;  // blue at brightness 3 of 4
  EXPECT_EQ(r.pages.keys[38].first, 0u);
  EXPECT_EQ(r.pages.keys[39].second, 100);
  EXPECT_EQ(r.pages.indicators["STATE_LED_NUM_LOCK"], 0xFFFFFFu);
  EXPECT_EQ(r.pages.indicators["STATE_LED_CAPS_LOCK"], 0u);
  EXPECT_EQ(r.pages.indicators["STATE_LED_SCROLL_LOCK"], 0u) << "always black";
  EXPECT_EQ(r.pages.indicators["STATE_LED_WIN_LOCK"], 0xFFFFFFu);
  r.pages.picture = false;
  r.pages.paints = 0;
  kb().ReadLiveLeds();
  EXPECT_EQ(r.pages.paints, 0) << "no picture, no report";
}

TEST_F(AttachedQuorl, LightSyncDrivesTheCurrentSlotAndGivesItBack) {
  QuorlProfile& p = kb().Profile(-1);
  QuorlSettings own;
  std::copy(p.Settings().begin(), p.Settings().end(), own.begin());
  struct Case {
    uint8_t effect, expected;
  } cases[] = {{0, 2}, {1, 3}, {2, 4}, {3, 0}};
  for (const Case& c : cases) {
    // Light-sync effects 0–3 drive slot 3 with effects 2, 3, 4 and 0. A palette colour is set only
    // for effects that have a palette.
    LightSyncValues v{c.effect, 2, 1, 0x00FF00};
    kb().ApplyLightSyncValues(&v, false, false);
    EXPECT_EQ(p.SlotEffect(3), c.expected);
    EXPECT_EQ(p.Setting(qs::EffectSpeed(c.expected)), 2);
    EXPECT_EQ(p.Setting(qs::kBrightness), 2) << "one above the record's";
    EXPECT_EQ(p.Setting(qs::kChangedByHost), 1);
    if (qs::PaletteOffset(c.expected)) {
      EXPECT_EQ(p.PaletteColour(c.expected, 3, p.ColourIndex(c.expected, 3)), 0x00FF00u);
    }
  }
  EXPECT_TRUE(r.device().PreviewActive());
  // Deferred: the preview waits for the PreviewTimer.
  r.device().ClearTraffic();
  LightSyncValues v{1, 0, 0, 0};
  // With the last argument true the preview waits for the timer. A null value then gives the
  // profile its own settings back.
  kb().ApplyLightSyncValues(&v, false, true);
  EXPECT_TRUE(r.Commands().empty());
  r.rig.runtime.RunFor(150);
  EXPECT_EQ(r.Commands().front(), (Cmd{0x21, 0, 0}));
  kb().ApplyLightSyncValues(nullptr, false, false);
  EXPECT_TRUE(Same(own, p.Settings()));
}

TEST_F(AttachedQuorl, ButtonFunctionAnswerGoesToTheWindow) {
  uint8_t answer[63] = {17, 0x83};
  // Report 17 hands function 0x83 to the window; the same bytes under report id 4 are not handled.
  EXPECT_TRUE(kb().HandleInputReport(9, answer, 63));
  ASSERT_EQ(r.window.hostFunctions.size(), 1u);
  EXPECT_EQ(r.window.hostFunctions[0], 0x83u);
  EXPECT_FALSE(kb().HandleInputReport(4, answer, 63));
}

TEST_F(AttachedQuorl, LedPollReadsOnlyWhileTheWindowAllowsIt) {
  struct Case {
    const char* name;
    bool held;        // primary mouse button held
    bool current;     // the keyboard is the shown device
    bool expectReads;
  } cases[] = {{"shown and idle", false, true, true}, {"button held", true, true, false}, {"other device", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.window.state = WindowState{};
    r.window.state.visible = r.window.state.foreground = true;
    r.window.state.isCurrentDevice = c.current;
    r.window.state.primaryButtonHeld = c.held;
    kb().BeforeShowPage(1);
    EXPECT_TRUE(kb().LedPollRunning());
    r.device().ClearTraffic();
    r.rig.runtime.RunFor(260);
    auto gets = r.Features(Kind::GetFeature);
    long reads = std::count(gets.begin(), gets.end(), 0x13);
    if (c.expectReads) {
      EXPECT_GE(reads, 4);
      EXPECT_LE(reads, 5);
    } else {
      EXPECT_EQ(reads, 0);
    }
    EXPECT_TRUE(kb().LedPollRunning()) << "the poll only restarts itself";
    kb().StopLedPoll();
  }
}

TEST(KeyboardRepeat, AttachAppliesTheActiveProfilesRepeatOnce) {
  KeyboardRig r;
  r.Plug();
  ASSERT_FALSE(r.desktop.repeatCalls.empty());
  // Attach applies the profile's repeat as a persistent value, and setting equal values again
  // makes no call.
  EXPECT_EQ(r.desktop.repeatCalls.front(), "1/31 persist");
  EXPECT_EQ(r.desktop.delay, 1);
  EXPECT_EQ(r.desktop.rate, 31);
  // Equal values are not set again.
  size_t calls = r.desktop.repeatCalls.size();
  r.keyboard().ApplyKeyRepeat(1, 31, true);
  EXPECT_EQ(r.desktop.repeatCalls.size(), calls);
}

}  // namespace
}  // namespace merovane
