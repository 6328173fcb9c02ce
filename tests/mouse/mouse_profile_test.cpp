// The mouse's profile record, its files, import and export, and the pointer settings it applies.
#include <gtest/gtest.h>

#include <fstream>

#include "core/bytes.h"
#include "core/files.h"
#include "device/function_menu.h"
#include "mouse_fakes.h"

namespace merovane {
namespace {

using testing::MouseRig;
namespace ts = tavik_settings;

TEST(TavikProfileRecord, DefaultsOfEveryProfile) {
  TavikProfile r;
  // Reset(p) names the profile PROFILE followed by p + 1, so profile 2 is named PROFILE3.
  r.Reset(2);
  EXPECT_EQ(r.Name(), u"PROFILE3");
  EXPECT_TRUE(r.FileChecksumValid());
  EXPECT_TRUE(SettingsBlockValid(r.Settings()));
  auto s = r.Settings();
  const uint8_t expected[47] = {1, 1, 4, 3, 4,
                                1, 7, 255, 0, 0,   1, 15, 0, 0, 255,   1, 29, 0, 255, 0,
                                1, 39, 255, 0, 255,   1, 49, 255, 255, 0,   0, 99, 255, 255, 255,
                                0x00, 0x0A, 0x0A, 0, 0x00, 0x00, 0x14, 255, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), s.begin()));
  const MenuItem functions[8] = {MenuItem::kMouseBtnLeft, MenuItem::kMouseBtnRight, MenuItem::kMouseBtnMid,
                                 MenuItem::kMouseBtn4B,   MenuItem::kMouseBtn5F,    MenuItem::kDpiInc,
                                 MenuItem::kDpiDec,       MenuItem::kKeyDisabled};
  // Each of the 8 buttons defaults to one template, in both entry k and its Mouse FN entry k + 8.
  // In the 512-byte button block the primary template sits at offset 0 and the FN template at
  // offset 254. The host part of each entry is all zero.
  for (size_t k = 0; k < 8; ++k) {
    AssignmentBlock t = *TemplateBlock(functions[k]);
    EXPECT_EQ(EntryBlock(r.GetEntry(k)), t) << k;
    EXPECT_EQ(EntryBlock(r.GetEntry(k + 8)), t) << k;
    auto block = r.ButtonBlock(k);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), block.begin())) << k;
    EXPECT_TRUE(std::equal(t.begin(), t.end(), block.begin() + 254)) << k;
    EXPECT_TRUE(ButtonBlockValid(block)) << k;
    for (size_t i = 0; i < kAssignmentHostPartSize; ++i) ASSERT_EQ(r.GetEntry(k)[i], 0) << k;
  }
  EXPECT_EQ(r.PointerSpeed(), 10);
  EXPECT_FALSE(r.PointerAcceleration());
  EXPECT_EQ(r.DoubleClickTime(), 550);
  EXPECT_EQ(GetI32(&r.bytes[TavikProfile::kCarriedIntOffset]), 3);
  EXPECT_EQ(r.BasicColour(1), 0x007FFFu);
  EXPECT_EQ(r.BasicColour(6), 0xFF00FFu);
  EXPECT_EQ(r.SelectedColour(), 0);
  EXPECT_TRUE(r.ProgramPath().empty());
}

TEST(TavikProfileRecord, EntriesInterleavePerButton) {
  // Entries start at offset 1084 and each button takes 600 bytes: primary entry k is at 1084 +
  // 600k and its FN entry k + 8 is 300 bytes further on. For example, entry 9 is at 1084 + 600 +
  // 300 = 1984, and entry 15 is at 1084 + 4200 + 300 = 5584.
  EXPECT_EQ(TavikProfile::EntryOffset(0), 1084u);
  EXPECT_EQ(TavikProfile::EntryOffset(8), 1384u);
  EXPECT_EQ(TavikProfile::EntryOffset(1), 1684u);
  EXPECT_EQ(TavikProfile::EntryOffset(9), 1084u + 600 + 300);
  EXPECT_EQ(TavikProfile::EntryOffset(15), 1084u + 600 * 7 + 300);
}

class TavikFiles : public ::testing::Test {
 protected:
  // Loading every profile (−1) also writes any profile file that is missing, which the next test
  // relies on.
  void SetUp() override { mouse().LoadProfiles(-1); }
  TClassDeviceTavik& mouse() { return r.mouse(); }
  std::filesystem::path File(int p) { return mouse().ProfileFilePath(p); }
  MouseRig r;
};

TEST_F(TavikFiles, MissingFilesAreWrittenWithDefaults) {
  for (int p = 0; p < 5; ++p) {
    auto bytes = ReadFileBytes(File(p));
    ASSERT_TRUE(bytes) << p;
    // Each file is exactly one 43421-byte record, and profile p is stored as Default{p + 1}.Tavik.
    EXPECT_EQ(bytes->size(), 43421u);
    TavikProfile expected;
    expected.Reset(p);
    EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), bytes->begin())) << p;
  }
  EXPECT_EQ(File(2).filename(), "Default3.Tavik");
}

TEST_F(TavikFiles, DamagedFilesAreResetAloneAndRewritten) {
  // Profile 1 gets a name, then its file is damaged in three ways; profile 3 keeps its own edits.
  mouse().Profile(3).SetName(u"Mine");
  mouse().Profile(1).SetName(u"Other");
  mouse().SaveProfiles(-1);
  auto good = *ReadFileBytes(File(1));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one byte longer", [&] { auto b = good; b.push_back(0); return b; }()},
      {"one byte shorter", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"byte changed", [&] { auto b = good; b[100] ^= 0x11; return b; }()},
  };
  for (auto& c : cases) {
    // After each reload the damaged file must be rewritten at full size with a valid checksum.
    ASSERT_TRUE(WriteFileAtomic(File(1), c.bytes));
    mouse().LoadProfiles(-1);
    EXPECT_EQ(mouse().Profile(1).Name(), u"PROFILE2") << c.name;
    EXPECT_EQ(ReadFileBytes(File(1))->size(), 43421u) << c.name;
    EXPECT_TRUE(mouse().Profile(1).FileChecksumValid()) << c.name;
    EXPECT_EQ(mouse().Profile(3).Name(), u"Mine") << c.name;
  }
}

TEST_F(TavikFiles, ForeignFilesAndDeletion) {
  EXPECT_FALSE(mouse().IsForeignFile(File(2)));
  // A file with the same name, but outside the program's own profile directory, counts as foreign.
  std::filesystem::path copy = r.rig.dir.path() / "elsewhere" / "Default3.Tavik";
  EXPECT_TRUE(mouse().IsForeignFile(copy));
  WriteActiveProfileSetting(r.rig.dir.path() / "Config_Tavik.ini", 2);
  // Deleting the settings removes all five profile files and the configuration ini file.
  mouse().DeleteSettingsFiles();
  for (int p = 0; p < 5; ++p) EXPECT_FALSE(std::filesystem::exists(File(p)));
  EXPECT_FALSE(std::filesystem::exists(r.rig.dir.path() / "Config_Tavik.ini"));
}

TEST_F(TavikFiles, ExportImportAndCancel) {
  std::filesystem::path out = r.rig.dir.path() / "export" / "mine.Tavik";
  mouse().Profile(0).SetName(u"Exported");
  mouse().Profile(0).SetProgramPath(u"/usr/bin/game");
  ASSERT_TRUE(mouse().TransferProfileFile(false, 0, out));
  auto bytes = ReadFileBytes(out);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(std::equal(mouse().Profile(0).bytes.begin(), mouse().Profile(0).bytes.end(), bytes->begin()));

  // A damaged import changes nothing.
  auto damaged = *bytes;
  // Flipping one bit of the exported record makes the import fail. Profile 4 and the page refresh
  // count must both stay as they were.
  damaged[5000] ^= 1;
  std::filesystem::path bad = r.rig.dir.path() / "bad.Tavik";
  WriteFileAtomic(bad, damaged);
  auto before = mouse().Profile(4).bytes;
  int refreshes = r.pages.refreshes;
  EXPECT_FALSE(mouse().TransferProfileFile(true, 4, bad));
  EXPECT_EQ(mouse().Profile(4).bytes, before);
  EXPECT_EQ(r.pages.refreshes, refreshes);

  // A good import takes the record whole, in memory only.
  EXPECT_TRUE(mouse().TransferProfileFile(true, 4, out));
  EXPECT_EQ(mouse().Profile(4).Name(), u"Exported");
  EXPECT_EQ(mouse().ProgramPaths[4].Str(), u"/usr/bin/game");
  EXPECT_GT(r.pages.refreshes, refreshes);
  TavikProfile onDisk;
  ASSERT_TRUE(ReadRecordFile(File(4), TavikProfile::kFormat, onDisk.bytes));
  EXPECT_EQ(onDisk.Name(), u"PROFILE5") << "nothing is saved before Apply";

  // Cancelling the edits restores profile 4 from its file.
  mouse().CancelEdits(false);
  EXPECT_EQ(mouse().Profile(4).Name(), u"PROFILE5");
  EXPECT_TRUE(mouse().ProgramPaths[4].Str().empty());
}

TEST_F(TavikFiles, RecordAccessThroughTheModelSlots) {
  mouse().Profile(2).SetLaunchPath(9, u"/opt/tool");
  mouse().Profile(2).SetSendString(3, u"gg wp");
  const uint8_t* entry = mouse().GetAssignment(9, 2);
  // GetAssignment returns a pointer into the record itself, at entry 9's offset of 1984. An entry
  // of 16 or more, or a profile of 5, gives null.
  EXPECT_EQ(entry, mouse().Profile(2).bytes.data() + 1084 + 600 + 300);
  EXPECT_EQ(mouse().GetAssignment(16, 2), nullptr);
  EXPECT_EQ(mouse().GetAssignment(0, 5), nullptr);
  int32_t index = -1;
  // GetLaunchPath also writes the slot it found into index, 9 here.
  const std::u16string* path = mouse().GetLaunchPath(9, &index, 2);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(*path, u"/opt/tool");
  EXPECT_EQ(index, 9);
  ASSERT_NE(mouse().GetSendString(3, &index, 2), nullptr);
  EXPECT_EQ(*mouse().GetSendString(3, &index, 2), u"gg wp");
  EXPECT_EQ(mouse().GetSendString(-1, &index, 2), nullptr);
  std::u16string program;
  mouse().Profile(1).SetProgramPath(u"C:/game.exe");
  // GetProfileRecord returns the name and writes the program path into its out-parameter. Profile
  // 7 does not exist, so it yields nothing.
  auto name = mouse().GetProfileRecord(1, &program);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, u"PROFILE2");
  EXPECT_EQ(program, u"C:/game.exe");
  EXPECT_FALSE(mouse().GetProfileRecord(7, &program));
}

// The cases run in order on one desktop, so whether a value is different depends on the case
// before it. A value is applied only when it differs from the desktop's and is in range. The speed
// accepts 1 to 20 (0 and 21 are skipped), and the double-click time accepts 900 and 700 but not
// 150 or 950. Calls come in the order acceleration, speed, double-click.
TEST(TavikPointerSettings, AppliedOnlyInRangeAndWhenDifferent) {
  MouseRig r;
  r.Plug();
  TClassDeviceTavik& mouse = r.mouse();
  struct Case {
    const char* name;
    int speed;
    bool acceleration;
    int doubleClick;
    std::vector<std::string> calls;
  } cases[] = {
      {"all differ", 14, true, 700, {"acceleration=1", "speed=14", "doubleclick=700"}},
      {"all equal", 14, true, 700, {}},
      {"out of range", 21, true, 950, {}},
      {"below range", 0, false, 150, {"acceleration=0"}},
      {"edges", 1, false, 900, {"speed=1", "doubleclick=900"}},
  };
  for (auto& c : cases) {
    r.desktop.calls.clear();
    TavikProfile& p = mouse.Profile(mouse.ActiveProfile);
    p.SetPointerSpeed(c.speed);
    p.SetPointerAcceleration(c.acceleration);
    p.SetDoubleClickTime(c.doubleClick);
    mouse.ApplyPointerSettings(mouse.ActiveProfile);
    EXPECT_EQ(r.desktop.calls, c.calls) << c.name;
  }
  // Without a connected mouse nothing is applied.
  r.Unplug();
  r.desktop.calls.clear();
  // After unplugging, even a changed speed produces no call.
  mouse.Profile(0).SetPointerSpeed(3);
  mouse.ApplyPointerSettings(0);
  EXPECT_TRUE(r.desktop.calls.empty());
}

TEST(TavikPointerSettings, AttachAppliesTheActiveProfile) {
  MouseRig r;
  r.mouse().LoadProfiles(-1);
  // The speed is saved to profile 0's file before plugging in, so the attach must apply it from
  // the active profile. The double-click time stays at its default of 550.
  r.mouse().Profile(0).SetPointerSpeed(16);
  r.mouse().SaveProfiles(0);
  r.Plug();
  EXPECT_EQ(r.desktop.speed, 16);
  EXPECT_EQ(r.desktop.doubleClick, 550);
}

}  // namespace
}  // namespace merovane
