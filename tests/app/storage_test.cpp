// Files the program could not store: failed exports say so, applied edits stay in memory for the
// run, and the user hears of it once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "device/profile_files.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "macros/macro_record.h"
#include "mouse/mouse_device.h"
#include "support/rig.h"

namespace merovane {
namespace {

using testing::Rig;
using M = EmulatedModel;
namespace fs = std::filesystem;

// A folder that can never be created: its parent is a file (holds for root too).
fs::path BlockedFolder(const testing::TempDir& dir) {
  std::ofstream(dir.path() / "blocker") << "x";
  return dir.path() / "blocker" / "config";
}

struct ModelCase {
  const char* name;
  M model;
  std::function<void(TClassDevice&, int profile, std::u16string_view name)> rename;
};

const std::vector<ModelCase>& Models() {
  static const std::vector<ModelCase> cases = {
      {"keyboard", M::Px2202,
       [](TClassDevice& m, int p, std::u16string_view n) { static_cast<TClassDeviceQuorl&>(m).Profile(p).SetName(n); }},
      {"mouse", M::Px2201,
       [](TClassDevice& m, int p, std::u16string_view n) { static_cast<TClassDeviceTavik&>(m).Profile(p).SetName(n); }},
      {"hub", M::Px2203,
       [](TClassDevice& m, int p, std::u16string_view n) { static_cast<TClassDeviceBrisel&>(m).Profile(p).SetName(n); }},
  };
  return cases;
}

TEST(ProfileExport, ReportsWhetherTheFileWasWritten) {
  for (const auto& c : Models()) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.program.Start());
    rig.Plug(c.model);
    TClassDevice& model = rig.Model(c.model);
    const fs::path good = rig.dir.path() / ("export" + model.GetProfileFileExt());
    const fs::path unwritable = BlockedFolder(rig.dir) / ("export" + model.GetProfileFileExt());
    EXPECT_TRUE(model.TransferProfileFile(false, 1, good));
    EXPECT_TRUE(fs::is_regular_file(good));
    EXPECT_FALSE(model.TransferProfileFile(false, 1, unwritable));
    EXPECT_FALSE(fs::exists(unwritable));
  }
}

TEST(ProfileSave, UnwritableFolderKeepsAppliedEditsAndIsSaidOnce) {
  for (const auto& c : Models()) {
    SCOPED_TRACE(c.name);
    testing::TempDir outside;
    Rig rig(BlockedFolder(outside));
    std::vector<StorageProblem> problems;
    rig.program.Storage().OnProblem = [&](const StorageProblem& p) { problems.push_back(p); };
    ASSERT_TRUE(rig.program.Start());
    rig.Plug(c.model);
    TClassDevice& model = rig.Model(c.model);
    ASSERT_EQ(model.Ready, 1);

    model.SelectProfile(2);
    c.rename(model, 2, u"Applied");
    model.ApplyEdits(true);
    EXPECT_EQ(model.ActiveProfile, 2);
    // Cancel reads the profiles again: the applied edit is what the file should have held.
    model.CancelEdits(false);
    EXPECT_EQ(model.GetProfileRecord(2, nullptr), std::u16string(u"Applied"));
    model.Reload();
    EXPECT_EQ(model.GetProfileRecord(2, nullptr), std::u16string(u"Applied"));
    model.ApplyEdits(true);

    // One word for the whole run: the folder, before anything was written.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, StorageProblem::Kind::FolderUnusable);
    EXPECT_NE(problems[0].message.find("cannot be created or written"), std::string::npos);
    EXPECT_TRUE(rig.program.Storage().HasProblem());
  }
}

TEST(ProfileSave, FailedWriteIsSaidOnceAndRetriedUntilItSucceeds) {
  Rig rig;
  std::vector<StorageProblem> problems;
  rig.program.Storage().OnProblem = [&](const StorageProblem& p) { problems.push_back(p); };
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2201);
  auto& mouse = static_cast<TClassDeviceTavik&>(rig.Model(M::Px2201));
  ASSERT_TRUE(problems.empty());

  // The profile's file cannot be replaced: a folder stands where the file goes.
  const fs::path file = mouse.ProfileFilePath(3);
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  mouse.Profile(3).SetName(u"Kept");
  EXPECT_FALSE(mouse.SaveProfiles(3));
  EXPECT_FALSE(mouse.SaveProfiles(-1));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, StorageProblem::Kind::WriteFailed);
  EXPECT_EQ(problems[0].path, file);
  mouse.LoadProfiles(-1);
  EXPECT_EQ(mouse.Profile(3).Name(), u"Kept");

  // Once the way is clear the next read writes what was kept, and a later failure is news again.
  fs::remove_all(file);
  mouse.LoadProfiles(-1);
  EXPECT_FALSE(rig.program.Storage().HasProblem());
  auto bytes = ReadFileBytes(file);
  ASSERT_TRUE(bytes.has_value());
  TavikProfile onDisk;
  ASSERT_TRUE(ReadRecordFile(file, TavikProfile::kFormat, onDisk.bytes));
  EXPECT_EQ(onDisk.Name(), u"Kept");
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  EXPECT_FALSE(mouse.SaveProfiles(3));
  EXPECT_EQ(problems.size(), 2u);
}

TEST(ActiveProfileSetting, ReportsWhetherItWasStored) {
  testing::TempDir outside;
  Rig rig(BlockedFolder(outside));
  int problems = 0;
  rig.program.Storage().OnProblem = [&](const StorageProblem&) { ++problems; };
  ASSERT_TRUE(rig.program.Start());
  auto& hub = static_cast<TClassDeviceBrisel&>(rig.Model(M::Px2203));
  EXPECT_FALSE(hub.SetActiveProfile(4));
  EXPECT_EQ(hub.ActiveProfile, 4);
  EXPECT_EQ(problems, 1);

  Rig writable;
  ASSERT_TRUE(writable.program.Start());
  auto& other = static_cast<TClassDeviceBrisel&>(writable.Model(M::Px2203));
  EXPECT_TRUE(other.SetActiveProfile(4));
  EXPECT_FALSE(writable.program.Storage().HasProblem());
}

MacroRecord Macro(std::u16string_view name, std::vector<uint16_t> words) {
  MacroRecord r = NewMacroRecord();
  SetRecordName(r, name);
  AssignmentBlock b = RecordBlock(r);
  b[kBlockCountOffset] = static_cast<uint8_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) SetBlockEventWord(b, i, words[i]);
  SetRecordBlock(r, b);
  return r;
}

// A profile file from another computer carries macros: importing it takes them into the library,
// keeping their names where the library has room for them.
TEST(ProfileImport, MacrosOfTheImportedProfileJoinTheLibrary) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  MacroLibrary& library = rig.program.Macros();
  library.AppendMacroWithBlock(u"Jump", Macro(u"", {0x002C, 0x402C}));
  ASSERT_TRUE(library.SaveMacroLibrary());

  TavikProfile other;
  other.Reset(0);
  AssignmentEntry jump = Macro(u"Jump", {0x0004, 0x4004});  // same name, other events
  AssignmentEntry dash = Macro(u"Dash", {0x0007, 0x4007});
  other.SetEntry(2, jump);
  other.SetEntry(13, dash);
  const fs::path file = rig.dir.path() / "from-a-friend.Tavik";
  ASSERT_TRUE(WriteRecordFile(file, TavikProfile::kFormat, other.bytes));
  std::ofstream(rig.dir.path() / "broken.Tavik") << "not a profile";

  auto& mouse = static_cast<TClassDeviceTavik&>(rig.Model(M::Px2201));
  EXPECT_FALSE(rig.program.ImportProfile(mouse, 1, rig.dir.path() / "broken.Tavik"));
  EXPECT_EQ(library.Count(), 1);
  ASSERT_TRUE(rig.program.ImportProfile(mouse, 1, file));
  EXPECT_EQ(library.ListNames(), (std::vector<std::u16string>{u"Jump", u"Jump#1", u"Dash"}));
  EXPECT_EQ(EntryName(mouse.Profile(1).GetEntry(2)), u"Jump#1");
  EXPECT_EQ(EntryName(mouse.Profile(1).GetEntry(13)), u"Dash");
  MacroLibrary reread(rig.dir.path());
  reread.LoadMacroLibrary(true);
  EXPECT_EQ(reread.Count(), 3);
}

// Something that is not a file where a data file belongs (a FIFO nobody writes) is treated as a
// missing file: the program starts, the devices attach, and real files take its place.
TEST(DataFiles, FifoInPlaceOfADataFileNeverBlocks) {
  Rig rig;
  const char* names[] = {"lightSyncData.bin", "macro.yor", "Config_Tavik.ini", "Default1.Tavik", "Default1.Brisel"};
  for (const char* name : names) ASSERT_EQ(::mkfifo((rig.dir.path() / name).c_str(), 0600), 0) << name;
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2201);
  rig.Plug(M::Px2203);
  EXPECT_EQ(rig.Model(M::Px2201).Ready, 1);
  EXPECT_EQ(rig.Model(M::Px2203).Ready, 1);
  for (const char* name : {"lightSyncData.bin", "macro.yor", "Default1.Tavik", "Default1.Brisel"})
    EXPECT_TRUE(fs::is_regular_file(rig.dir.path() / name)) << name;
}

TEST(DataFiles, TemporaryFilesOfAnInterruptedSaveAreSweptAtStart) {
  Rig rig;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* name : {"macro.yor.tmp4711", "Default2.Tavik.tmp9"}) {
    std::ofstream(rig.dir.path() / name) << "half a save";
    fs::last_write_time(rig.dir.path() / name, old);
  }
  std::ofstream(rig.dir.path() / "notes.txt") << "mine";
  ASSERT_TRUE(rig.program.Start());
  EXPECT_FALSE(fs::exists(rig.dir.path() / "macro.yor.tmp4711"));
  EXPECT_FALSE(fs::exists(rig.dir.path() / "Default2.Tavik.tmp9"));
  EXPECT_TRUE(fs::exists(rig.dir.path() / "notes.txt"));
}

}  // namespace
}  // namespace merovane
