// The mouse's exchanges end to end against the emulated PX-2201: the traffic it saw, its memory
// afterwards and the profile files.
#include <gtest/gtest.h>

#include "macros/macro_library.h"

#include "core/bytes.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "device/function_menu.h"
#include "mouse_fakes.h"

namespace merovane {
namespace {

using testing::MouseRig;
using Kind = TrafficEntry::Kind;
namespace ts = tavik_settings;

// A summary of one command report: byte 1 is the code, bytes 2–3 are the little-endian address
// read by GetU16, and byte 4 is the length.
struct Cmd {
  uint8_t code;
  uint16_t address;
  uint8_t length;
  bool operator==(const Cmd&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cmd& c) {
  return os << "{" << int(c.code) << ", 0x" << std::hex << c.address << std::dec << ", " << int(c.length) << "}";
}

std::vector<Cmd> Summary(const std::vector<std::vector<uint8_t>>& commands) {
  std::vector<Cmd> out;
  for (auto& r : commands) out.push_back({r[1], GetU16(&r[2]), r[4]});
  return out;
}

// The attach read is a status request, the 49 settings bytes at 0, and then the 4096 button bytes
// from 0x0100 in 59-byte pieces. That makes 69 full pieces plus one of 4096 − 69 × 59 = 25 bytes,
// so 2 + 70 = 72 commands.
std::vector<Cmd> FullRead() {
  std::vector<Cmd> c{{1, 0, 0}, {3, 0x0000, 49}};
  for (uint16_t a = 0x0100; a < 0x1100; a = static_cast<uint16_t>(a + 59))
    c.push_back({3, a, static_cast<uint8_t>(std::min(59, 0x1100 - a))});
  return c;
}

// A button block is 512 bytes at 0x0100 + 512k, written with code 4 in 59-byte pieces. That is 8
// full pieces (472 bytes) and one of 40, so nine writes per block.
std::vector<Cmd> ButtonWrite(size_t k) {
  std::vector<Cmd> c;
  for (size_t done = 0; done < 512; done += 59)
    c.push_back({4, static_cast<uint16_t>(0x0100 + 512 * k + done), static_cast<uint8_t>(std::min<size_t>(59, 512 - done))});
  return c;
}

std::vector<Cmd> Join(std::initializer_list<std::vector<Cmd>> parts) {
  std::vector<Cmd> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every write sequence is enclosed in a begin command (2) and an end command (7). The settings are
// written whole, 49 bytes, with code 5.
const std::vector<Cmd> kBegin{{2, 0, 0}}, kEnd{{7, 0, 0}}, kSettings{{5, 0, 49}};
// The first arrival opens the window, which reloads the mouse: one more status request.
const std::vector<Cmd> kReload{{1, 0, 0}};

AssignmentBlock Template(MenuItem item) { return *TemplateBlock(item); }

// The primary assignment sits at offset 0 and the Mouse FN assignment at 254; the remaining bytes
// stay zero.
std::array<uint8_t, 512> ButtonBlockOf(const AssignmentBlock& primary, const AssignmentBlock& fn) {
  std::array<uint8_t, 512> b{};
  std::copy(primary.begin(), primary.end(), b.begin());
  std::copy(fn.begin(), fn.end(), b.begin() + 254);
  return b;
}

bool DeviceMatchesProfile(MouseRig& r, int profile) {
  const TavikProfile& p = r.mouse().Profile(profile);
  auto s = p.Settings();
  auto mem = r.device().Memory();
  // The settings must match the mouse's memory from address 0, and the profile's button blocks
  // must match it from 0x100.
  return std::equal(s.begin(), s.end(), mem.begin()) &&
         std::equal(p.ButtonBlocks().begin(), p.ButtonBlocks().end(), mem.begin() + 0x100);
}

TEST(MouseAttach, FullReadIs72CommandsAndAdoptsTheMouseMemory) {
  MouseRig r;
  // The mouse's own memory differs from the host's defaults in a setting and a button.
  auto settings = DefaultTavikSettings();
  settings[ts::DpiValue(0)] = 11;  // 1200 DPI
  settings[ts::kEffect] = 0x81;    // "All light" with bit 7 set
  r.device().SetSettings(settings);
  r.device().SetButtonBlock(3, ButtonBlockOf(Template(MenuItem::kMute), Template(MenuItem::kMouseBtn4B)));
  r.Plug();

  // The mouse's own memory is adopted, so after the 72 reads comes only the reload's status
  // request and no write bracket.
  EXPECT_EQ(Summary(r.Commands()), Join({FullRead(), kReload}));
  EXPECT_EQ(FullRead().size(), 72u);
  EXPECT_EQ(r.mouse().Ready, 1);
  EXPECT_EQ(r.device().WriteBrackets(), 0) << "a healthy mouse is not written";

  const TavikProfile& active = r.mouse().Profile(r.mouse().ActiveProfile);
  EXPECT_EQ(active.Setting(ts::DpiValue(0)), 11);
  EXPECT_EQ(active.Setting(ts::kEffect), 0x81);
  EXPECT_EQ(EntryBlock(active.GetEntry(3)), Template(MenuItem::kMute));
  // Entry 11 is the Mouse FN layer of button 3, the half stored at offset 254 of its block.
  EXPECT_EQ(EntryBlock(active.GetEntry(11)), Template(MenuItem::kMouseBtn4B));
  EXPECT_TRUE(DeviceMatchesProfile(r, r.mouse().ActiveProfile));
  // The adopted profile is saved at once.
  auto file = ReadFileBytes(r.mouse().ProfileFilePath(0));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), TavikProfile::kSize);
  EXPECT_TRUE(std::equal(active.bytes.begin(), active.bytes.end(), file->begin()));
  // The clock follows the read; the program's Light Sync broadcast sends it twice more (after the
  // arrival and once the window opened).
  EXPECT_EQ(r.device().ClockCount(), 3);
}

TEST(MouseAttach, MacrosFoundInTheMouseJoinTheProgramsLibrary) {
  testing::Rig rig;
  ASSERT_TRUE(rig.program.Start());
  ASSERT_EQ(rig.program.Macros().Count(), 0);
  auto device = std::make_unique<EmulatedMouse>(0x10001);
  // A two-event macro placed in button 6's primary half; the FN half is left empty.
  AssignmentBlock macro{};
  macro[kBlockKindOffset] = kKindMacro;
  macro[kBlockCodeOffset] = 0x07;
  macro[kBlockRepeatOffset] = 1;
  macro[kBlockCountOffset] = 2;
  PutU16(&macro[4], 0x0004);
  PutU16(&macro[6], 0x4004);
  AssignmentBlock none{};
  device->SetButtonBlock(6, ButtonBlockOf(macro, none));
  rig.DeviceOf(EmulatedModel::Px2201) = std::move(device);
  rig.Plug(EmulatedModel::Px2201);
  ASSERT_EQ(rig.program.Macros().Count(), 1);
  // The library names the macro "[00000]" and it sits at index 0. A library loaded from the same
  // directory finds it, which shows the file was written.
  EXPECT_EQ(rig.program.Macros().FindMacroByName(u"[00000]"), 0);
  // The library file holds it too, so the next start finds it.
  MacroLibrary again(rig.dir.path());
  again.LoadMacroLibrary(true);
  EXPECT_EQ(again.Count(), 1);
}

// settings chooses which area is damaged. inTransit corrupts a checksum in the answer rather than
// in the mouse's memory; only the settings are covered in that mode.
struct DamageCase {
  const char* name;
  bool settings;      // damage the settings block, else button block 4
  bool inTransit;     // a checksum corrupted in the answer instead of in memory
};

class MouseAttachDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MouseAttachDamaged, HostProfileIsWrittenOverTheDamagedArea) {
  const DamageCase& c = GetParam();
  MouseRig r;
  if (c.inTransit) {
    if (!c.settings) GTEST_SKIP() << "the fault strikes the first checksum read, which is the settings'";
    r.device().Faults().corruptChecksum = true;
  } else if (c.settings) {
    auto s = DefaultTavikSettings();
    s[ts::kSpeed] = 1;  // changed without a new checksum
    // false stores the changed settings without a fresh checksum, so the block fails validation on
    // read.
    r.device().SetSettings(s, false);
  } else {
    auto b = r.device().ButtonBlock(4);
    std::array<uint8_t, 512> block{};
    std::copy(b.begin(), b.end(), block.begin());
    // One bit of button block 4 is flipped and the block is stored without a fresh checksum.
    block[20] ^= 0x40;
    r.device().SetButtonBlock(4, block, false);
  }
  r.Plug();
  // After the full read, only the damaged area is rewritten from the host profile, inside one
  // begin/end bracket.
  auto expected = Join({FullRead(), kBegin, c.settings ? kSettings : ButtonWrite(4), kEnd, kReload});
  EXPECT_EQ(Summary(r.Commands()), expected);
  EXPECT_EQ(r.mouse().Ready, 1);
  EXPECT_TRUE(DeviceMatchesProfile(r, 0));
  EXPECT_TRUE(SettingsBlockValid(r.device().Settings()));
  EXPECT_TRUE(ButtonBlockValid(r.device().ButtonBlock(4)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseAttachDamaged,
                         ::testing::Values(DamageCase{"settings_in_memory", true, false},
                                           DamageCase{"button_block_in_memory", false, false},
                                           DamageCase{"checksum_in_transit", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MouseAttach, BlocksWithoutFunctionCodeAreRepairedAndWrittenBack) {
  MouseRig r;
  AssignmentBlock middle = Template(MenuItem::kMouseBtnMid);
  // The primary half has lost its function code and the FN half matches no template. Both are
  // repaired, to the middle-click and key-disabled templates, and button block 2 alone is written
  // back.
  middle[kBlockCodeOffset] = 0;  // a middle click the mouse stored without its code
  AssignmentBlock unknown{};
  unknown[kBlockKindOffset] = kKindMouseAction;
  unknown[kBlockCountOffset] = 1;
  PutU16(&unknown[kBlockEventsOffset], 0x2077);  // matches no template
  r.device().SetButtonBlock(2, ButtonBlockOf(middle, unknown));
  r.Plug();

  EXPECT_EQ(Summary(r.Commands()), Join({FullRead(), kBegin, ButtonWrite(2), kEnd, kReload}));
  const TavikProfile& active = r.mouse().Profile(0);
  EXPECT_EQ(EntryBlock(active.GetEntry(2)), Template(MenuItem::kMouseBtnMid));
  EXPECT_EQ(EntryBlock(active.GetEntry(10)), Template(MenuItem::kKeyDisabled));
  auto block = r.device().ButtonBlock(2);
  // Bytes 1 and 255, byte 1 of each half, must carry the repaired codes, and the block must pass
  // validation again.
  EXPECT_EQ(block[1], 0x0F);
  EXPECT_EQ(block[254 + 1], 0x4D);
  EXPECT_TRUE(ButtonBlockValid(block));
}

TEST(MouseAttach, MacrosAndShortcutsFoundInTheMouseAreHandedToTheLibrary) {
  MouseRig r;
  AssignmentBlock macro{};
  macro[kBlockKindOffset] = kKindMacro;
  macro[kBlockCodeOffset] = 0x07;
  macro[kBlockRepeatOffset] = 1;
  macro[kBlockCountOffset] = 2;
  PutU16(&macro[4], 0x0004);
  PutU16(&macro[6], 0x4004);
  AssignmentBlock shortcut{};
  shortcut[kBlockKindOffset] = kKindShortcut;
  shortcut[kBlockCodeOffset] = 0x13;
  shortcut[kBlockCountOffset] = 5;
  PutU16(&shortcut[4], 0x0100);
  r.device().SetButtonBlock(6, ButtonBlockOf(macro, shortcut));
  r.Plug();

  // The adopter is called once per host-side find, in block order: 'M' with the macro's code 0x07,
  // then 'S' with the shortcut's code 0x13.
  ASSERT_EQ(r.adopter.calls.size(), 2u);
  EXPECT_EQ(r.adopter.calls[0], std::make_pair('M', uint8_t{0x07}));
  EXPECT_EQ(r.adopter.calls[1], std::make_pair('S', uint8_t{0x13}));
  const TavikProfile& active = r.mouse().Profile(0);
  EXPECT_EQ(EntryName(active.GetEntry(6)), u"[00000]") << "the name the library gave is kept in the entry";
  EXPECT_EQ(active.GetEntry(14)[42], 1);
  // Entries only gain host-side data here, so the mouse's memory is not written.
  EXPECT_EQ(r.device().WriteBrackets(), 0) << "host parts never reach the mouse";
}

TEST(MouseAttach, FailedReadAdoptsAndWritesNothing) {
  MouseRig r;
  // Files of a user who set the lighting speed to 0.
  r.mouse().LoadProfiles(-1);
  r.mouse().Profile(0).Setting(ts::kSpeed) = 0;
  r.mouse().SaveProfiles(0);
  auto before = ReadFileBytes(r.mouse().ProfileFilePath(0));
  // The status answer is lost, so the read stops after its first command. Ready still becomes 1,
  // but neither the profile nor its file takes anything from the mouse.
  r.device().Faults().dropAnswers = 1;  // the status answer never comes
  r.Plug();
  EXPECT_EQ(Summary(r.Commands()), Join({{{1, 0, 0}}, kReload}));
  EXPECT_EQ(r.mouse().Ready, 1);
  EXPECT_EQ(ReadFileBytes(r.mouse().ProfileFilePath(0)), before);
  EXPECT_EQ(r.mouse().Profile(0).Setting(ts::kSpeed), 0);
}

// The mouse echoes a read but its data are lost (an answer announcing an address outside its
// memory is dropped): that read did not complete, so nothing of it may reach the user's profile.
TEST(MouseAttach, ReadWhoseDataWereLostAdoptsAndWritesNothing) {
  MouseRig r;
  r.mouse().LoadProfiles(-1);
  r.mouse().Profile(0).Setting(ts::DpiValue(0)) = 5;
  r.mouse().SaveProfiles(0);
  auto before = ReadFileBytes(r.mouse().ProfileFilePath(0));
  auto settings = DefaultTavikSettings();
  settings[ts::DpiValue(0)] = 11;
  r.device().SetSettings(settings);
  r.device().SetButtonBlock(3, ButtonBlockOf(Template(MenuItem::kMute), Template(MenuItem::kMouseBtn4B)));
  // The settings answer announces an address outside the memory and is dropped. Neither the DPI
  // value of 11 nor the mute button may reach profile 0 or its file.
  r.device().announceAddressOnce = 0xF000;  // the settings answer goes astray
  r.Plug();
  EXPECT_EQ(r.mouse().Ready, 1);
  EXPECT_EQ(r.device().WriteBrackets(), 0);
  EXPECT_EQ(ReadFileBytes(r.mouse().ProfileFilePath(0)), before);
  EXPECT_EQ(r.mouse().Profile(0).Setting(ts::DpiValue(0)), 5);
  EXPECT_NE(EntryBlock(r.mouse().Profile(0).GetEntry(3)), Template(MenuItem::kMute));
}

// Like LiveTavik: plugs the mouse, requires Ready == 1 and clears the traffic before each test.
class AttachedTavik : public ::testing::Test {
 protected:
  void SetUp() override {
    r.Plug();
    ASSERT_EQ(r.mouse().Ready, 1);
    r.device().ClearTraffic();
  }
  TClassDeviceTavik& mouse() { return r.mouse(); }
  MouseRig r;
};

TEST_F(AttachedTavik, ApplyWritesOnlyWhatChanged) {
  // The lighting speed alone: three commands.
  mouse().Profile(-1).Setting(ts::kSpeed) = 1;
  mouse().ApplyEdits(true);
  auto commands = r.Commands();
  EXPECT_EQ(Summary(commands), Join({kBegin, kSettings, kEnd}));
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(r.device().Settings()[ts::kSpeed], 1);
  EXPECT_TRUE(SettingsBlockValid(r.device().Settings()));
  EXPECT_EQ(r.window.busyDepth, 0);
  EXPECT_GE(r.window.busyEntries, 1);

  // Two buttons: nine writes each, the settings untouched.
  r.device().ClearTraffic();
  AssignmentEntry e = mouse().Profile(-1).GetEntry(1);
  ASSERT_TRUE(AssignFromMenu(e, MenuItem::kMute));
  mouse().Profile(-1).SetEntry(1, e);
  e = mouse().Profile(-1).GetEntry(15);
  ASSERT_TRUE(AssignFromMenu(e, MenuItem::kScrollUp));
  mouse().Profile(-1).SetEntry(15, e);
  mouse().ApplyEdits(true);
  // Entry 15 is the Mouse FN layer of button 7, so buttons 1 and 7 are written, nine pieces each,
  // and the settings are not written.
  EXPECT_EQ(Summary(r.Commands()), Join({kBegin, ButtonWrite(1), ButtonWrite(7), kEnd}));
  EXPECT_TRUE(DeviceMatchesProfile(r, mouse().CurrentProfile));

  // Nothing changed: only the bracket.
  r.device().ClearTraffic();
  mouse().ApplyEdits(true);
  // With no changes the begin/end bracket is still sent, with nothing inside it.
  EXPECT_EQ(Summary(r.Commands()), Join({kBegin, kEnd}));
}

TEST_F(AttachedTavik, ResetToDefaultsWritesEverything) {
  mouse().ResetProfileToDefaults();
  std::vector<Cmd> expected = Join({kBegin, kSettings});
  for (size_t k = 0; k < 8; ++k) expected = Join({expected, ButtonWrite(k)});
  expected = Join({expected, kEnd});
  EXPECT_EQ(Summary(r.Commands()), expected);
  // Resetting to defaults writes begin, the settings, all 8 blocks of 9 pieces and end: 1 + 1 + 72
  // + 1 = 75 commands.
  EXPECT_EQ(expected.size(), 75u);
}

TEST_F(AttachedTavik, MouseFnButtonsSetTheMask) {
  for (size_t k : {2u, 5u}) {
    AssignmentEntry e = mouse().Profile(-1).GetEntry(k);
    ASSERT_TRUE(AssignFromMenu(e, MenuItem::kShift));
    mouse().Profile(-1).SetEntry(k, e);
  }
  mouse().ApplyEdits(true);
  // Shift on buttons 2 and 5 sets bits 2 and 5 of the mask, 0x04 | 0x20 = 0x24, both in the mouse
  // and in the profile.
  EXPECT_EQ(r.device().Settings()[ts::kMouseFnMask], 0x24);
  EXPECT_EQ(mouse().Profile(-1).Setting(ts::kMouseFnMask), 0x24);
  EXPECT_TRUE(SettingsBlockValid(r.device().Settings()));
}

TEST_F(AttachedTavik, ApplyMakesTheShownProfileActive) {
  mouse().SelectProfile(3);
  // A committing apply makes profile 3 both active and committed, and stores it in the ini file.
  mouse().ApplyEdits(true);
  EXPECT_EQ(mouse().ActiveProfile, 3);
  EXPECT_EQ(mouse().CommittedProfile, 3);
  EXPECT_EQ(ReadIniInt(r.rig.dir.path() / "Config_Tavik.ini", "Setting", "ActiveProfile", -1), 3);
  // An automatic switch does not commit.
  mouse().SelectProfile(1);
  // A non-committing apply activates profile 1 but leaves the committed profile at 3.
  mouse().ApplyEdits(false);
  EXPECT_EQ(mouse().ActiveProfile, 1);
  EXPECT_EQ(mouse().CommittedProfile, 3);
}

// Each case makes the mouse stay silent on one command code. After the settings or a button write
// fails, no further writes follow but the end command is still sent. A failed begin sends nothing
// further.
TEST_F(AttachedTavik, FailedWritesEndTheSequenceButStillCloseIt) {
  struct Case {
    const char* name;
    uint8_t silentCommand;
    std::vector<Cmd> expected;
  };
  std::vector<Cmd> firstButtonPiece{ButtonWrite(0)[0]};
  Case cases[] = {
      {"settings write fails: no buttons", 5, Join({kBegin, kSettings, kEnd})},
      {"button write fails: the loop ends there", 4, Join({kBegin, kSettings, firstButtonPiece, kEnd})},
      {"begin-write fails: nothing more", 2, kBegin},
  };
  uint8_t brightness = 1;
  for (const Case& c : cases) {
    r.device().ClearTraffic();
    // Brightness goes up by one per case and entry 0 alternates between copy and paste, so each
    // case has a setting and a button that really changed.
    mouse().Profile(-1).Setting(ts::kBrightness) = ++brightness;
    AssignmentEntry e = mouse().Profile(-1).GetEntry(0);
    ASSERT_TRUE(AssignFromMenu(e, brightness % 2 ? MenuItem::kCopy : MenuItem::kPaste));
    mouse().Profile(-1).SetEntry(0, e);
    r.device().silentOnCommand = c.silentCommand;
    EXPECT_FALSE(mouse().WriteProfileToDevice(true, false)) << c.name;
    EXPECT_EQ(Summary(r.Commands()), c.expected) << c.name;
    auto s = mouse().Profile(-1).Settings();
    bool imageTookProfile = std::equal(s.begin(), s.end(), mouse().DeviceImage().begin());
    // The device image takes the profile's settings in every case except the one where the begin
    // command failed.
    EXPECT_EQ(imageTookProfile, c.silentCommand != 2) << c.name;
    r.device().silentOnCommand = -1;
  }
}

}  // namespace
}  // namespace merovane
