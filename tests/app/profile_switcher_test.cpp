// Automatic profile switching against the emulated mouse and keyboard: a window of a program that
// a profile names switches the device to that profile, written to the device from the main loop.
#include "app/profile_switcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "keyboard/keyboard_fakes.h"
#include "mouse/mouse_fakes.h"

namespace merovane {
namespace {

namespace ts = tavik_settings;
namespace qs = quorl_settings;

// Tells the switcher of windows as a desktop would.
struct ScriptedWatcher : WindowWatcher {
  // The listener the switcher passed at Start. Stop clears it, so Open and Close after stopping
  // notify nobody.
  WindowWatchListener* listener = nullptr;
  int starts = 0, stops = 0;
  bool Start(WindowWatchListener* l) override {
    listener = l;
    ++starts;
    return true;
  }
  void Stop() override {
    listener = nullptr;
    ++stops;
  }
  // Reports a new window with a fixed process id and the executable paths known for it. An empty
  // list means the executable is unknown.
  void Open(uint64_t id, std::vector<std::u16string> paths) {
    if (listener) listener->OnWindowCreated({id, 4242, std::move(paths)});
  }
  void Close(uint64_t id) {
    if (listener) listener->OnWindowDestroyed(id);
  }
};

// A program with the emulated keyboard and mouse plugged in, profile switching fed by a scripted
// watcher. Profile 3 of the mouse and profile 1 of the keyboard carry lighting values of their
// own, so the device memory shows which profile was written.
class Switching : public ::testing::Test {
 protected:
  // The watcher is installed before Start, which starts it once. The emulated devices are put in
  // place before they are plugged, so the models talk to them.
  void SetUp() override {
    program().SetDesktop(nullptr, &watcher);
    ASSERT_TRUE(program().Start());
    r.DeviceOf(EmulatedModel::Px2201) = std::make_unique<EmulatedMouse>(0x10001);
    r.DeviceOf(EmulatedModel::Px2202) = std::make_unique<EmulatedKeyboard>(0x10000);
    r.Plug(EmulatedModel::Px2201);
    r.Plug(EmulatedModel::Px2202);
    ASSERT_EQ(mouse().Ready, 1);
    ASSERT_EQ(keyboard().Ready, 1);
    // Speed 1 on mouse profile 3 and brightness 1 on keyboard profile 1 mark those profiles. The
    // traffic is then cleared, so later output counts include only what the tests cause.
    mouse().Profile(3).Setting(ts::kSpeed) = 1;
    mouse().SaveProfiles(3);
    keyboard().Profile(1).Setting(qs::kBrightness) = 1;
    keyboard().SaveProfiles(1);
    ClearTraffic();
  }
  Program& program() { return r.program; }
  ProfileSwitcher& switcher() { return program().Switcher(); }
  TClassDeviceTavik& mouse() { return static_cast<TClassDeviceTavik&>(r.Model(EmulatedModel::Px2201)); }
  TClassDeviceQuorl& keyboard() { return static_cast<TClassDeviceQuorl&>(r.Model(EmulatedModel::Px2202)); }
  EmulatedMouse& mouseDevice() { return static_cast<EmulatedMouse&>(*r.DeviceOf(EmulatedModel::Px2201)); }
  EmulatedKeyboard& keyboardDevice() { return static_cast<EmulatedKeyboard&>(*r.DeviceOf(EmulatedModel::Px2202)); }
  // Stores a program path in one profile and saves that profile, for whichever of the two model
  // types is given.
  void SetPath(TClassDevice& model, int profile, const std::u16string& path) {
    if (auto* m = dynamic_cast<TClassDeviceTavik*>(&model)) {
      m->Profile(profile).SetProgramPath(path);
      m->SaveProfiles(profile);
    } else if (auto* k = dynamic_cast<TClassDeviceQuorl*>(&model)) {
      k->Profile(profile).SetProgramPath(path);
      k->SaveProfiles(profile);
    }
  }
  void ClearTraffic() {
    mouseDevice().ClearTraffic();
    keyboardDevice().ClearTraffic();
  }
  // Counts only the output transfers in the device's recorded traffic.
  static size_t Outputs(CommandDevice& device) {
    size_t n = 0;
    for (auto& e : device.Traffic())
      if (e.kind == TrafficEntry::Kind::Output) ++n;
    return n;
  }

  ScriptedWatcher watcher;  // outlives the program
  testing::Rig r;
};

TEST_F(Switching, ProgramInMouseProfileThreeSwitchesTheMouseFromTheMainLoop) {
  SetPath(mouse(), 3, u"/usr/bin/game");
  ASSERT_EQ(watcher.starts, 1);
  ASSERT_TRUE(switcher().Active());
  watcher.Open(1, {u"/usr/bin/game"});
  // Nothing happens inside the notification itself.
  EXPECT_EQ(mouse().CurrentProfile, 0);
  EXPECT_EQ(Outputs(mouseDevice()), 0u);
  // Settle runs the main loop, where the posted switch is handled and profile 3 is written to the
  // mouse.
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 3);
  EXPECT_EQ(mouse().CommittedProfile, 0) << "a switch does not become the committed profile";
  EXPECT_GT(Outputs(mouseDevice()), 0u);
  EXPECT_EQ(mouseDevice().Settings()[ts::kSpeed], 1) << "profile 3 was written to the mouse";
  EXPECT_EQ(Outputs(keyboardDevice()), 0u) << "the keyboard names no such program";
  EXPECT_EQ(switcher().SwitchCount(), 1);
}

TEST_F(Switching, MatchingRules) {
  testing::TempDir dir;
  auto real = dir.path() / "real-game";
  std::ofstream(real) << "x";
  auto link = dir.path() / "game-link";
  std::filesystem::create_symlink(real, link);
  // A stored path matches when it equals any of the window's paths, ignoring letter case or after
  // symbolic links are resolved. A one-character path, an empty path or an unknown executable
  // never switches.
  struct Case {
    const char* name;
    std::u16string stored;
    std::vector<std::u16string> window;
    bool switches;
  } cases[] = {
      {"letter case", u"/USR/Bin/Game", {u"/usr/bin/game"}, true},
      {"stored path is a symbolic link", Utf8ToUtf16(link.string()), {Utf8ToUtf16(real.string())}, true},
      {"the script an interpreter runs", u"/opt/tool/run.py", {u"/usr/bin/python3.11", u"/opt/tool/run.py"}, true},
      {"another program", u"/usr/bin/game", {u"/usr/bin/game2"}, false},
      {"one character", u"/", {u"/"}, false},
      {"executable unknown", u"/usr/bin/game", {}, false},
      {"empty profile path", u"", {u"/usr/bin/game"}, false},
  };
  uint64_t id = 1;
  for (auto& c : cases) {
    SetPath(mouse(), 3, c.stored);
    mouse().SelectProfile(0);
    // Each case first resets the mouse. The message encodes profile + 256 × catalogue index, so 0
    // + 256 × 1 selects mouse profile 0.
    switcher().HandleSwitchMessage(0 + 256 * 1);
    r.Settle(200);
    // The count is read after the reset, so only the window's own switch is measured. Each case
    // opens a new window id so earlier windows do not interfere.
    int before = switcher().SwitchCount();
    watcher.Open(id++, c.window);
    r.Settle(200);
    EXPECT_EQ(switcher().SwitchCount() - before, c.switches ? 1 : 0) << c.name;
    EXPECT_EQ(mouse().CurrentProfile, c.switches ? 3 : 0) << c.name;
  }
}

TEST_F(Switching, SameProgramInTwoDevicesSwitchesBothAndTheLastProfileWins) {
  // Mouse profiles 1 and 3 and keyboard profile 1 name the same program, the keyboard's in other
  // letter case.
  SetPath(mouse(), 1, u"/usr/bin/game");
  SetPath(mouse(), 3, u"/usr/bin/game");
  SetPath(keyboard(), 1, u"/usr/bin/GAME");
  std::vector<uint32_t> posted;
  // Replaces posting with a recorder that still queues each message on the main loop. The order of
  // posts can then be checked before any of them is handled.
  switcher().PostSwitchMessage = [&](uint32_t w) {
    posted.push_back(w);
    r.runtime.Post([this, w] { switcher().HandleSwitchMessage(w); });
  };
  watcher.Open(7, {u"/usr/bin/game"});
  // One message per match, keyboard (catalogue index 0) first, then the mouse's profiles in order.
  EXPECT_EQ(posted, (std::vector<uint32_t>{1 + 256 * 0, 1 + 256 * 1, 3 + 256 * 1}));
  r.Settle(500);
  // Handled in order, the mouse moves to profile 1 and then to 3, so 3 is what stays.
  EXPECT_EQ(keyboard().CurrentProfile, 1);
  EXPECT_EQ(mouse().CurrentProfile, 3);
  EXPECT_EQ(keyboardDevice().Settings()[qs::kBrightness], 1);
  EXPECT_EQ(mouseDevice().Settings()[ts::kSpeed], 1);
}

TEST_F(Switching, NothingSwitchesWhileBusyOrWithoutDevices) {
  SetPath(mouse(), 3, u"/usr/bin/game");
  // Busy mode nests: two enters need two leaves, so after one leave the switcher is still
  // inactive.
  switcher().EnterBusy();
  switcher().EnterBusy();
  switcher().LeaveBusy();
  EXPECT_FALSE(switcher().Active());
  watcher.Open(1, {u"/usr/bin/game"});
  r.Settle(200);
  // The window opened while busy was dropped, not deferred, so leaving busy mode switches nothing.
  switcher().LeaveBusy();
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 0);
  EXPECT_EQ(Outputs(mouseDevice()), 0u);

  // A switch already posted when busy mode begins waits until it ends.
  switcher().PostSwitchMessage = [&](uint32_t w) { r.runtime.Post([this, w] { switcher().HandleSwitchMessage(w); }); };
  watcher.Open(2, {u"/usr/bin/game"});
  switcher().EnterBusy();
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 0);
  switcher().LeaveBusy();
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 3);

  // While a model rewrites its program paths the hook is inactive as well.
  switcher().BeginProgramPathsRewrite();
  EXPECT_FALSE(switcher().Active());
  switcher().EndProgramPathsRewrite();
  EXPECT_TRUE(switcher().Active());

  // With every device gone the hook is not wanted.
  r.Unplug(EmulatedModel::Px2201);
  r.Unplug(EmulatedModel::Px2202);
  EXPECT_FALSE(switcher().Wanted());
  mouse().SelectProfile(0);
  int before = switcher().SwitchCount();
  watcher.Open(3, {u"/usr/bin/game"});
  r.Settle(200);
  EXPECT_EQ(switcher().SwitchCount(), before);
  EXPECT_EQ(mouse().CurrentProfile, 0);
}

TEST_F(Switching, ClosingTheLastWindowReturnsToTheCommittedProfileOnlyWhenAskedFor) {
  SetPath(mouse(), 3, u"/usr/bin/game");
  // Off by default: the device stays on the program's profile.
  watcher.Open(1, {u"/usr/bin/game"});
  r.Settle(200);
  watcher.Close(1);
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 3);

  mouse().SelectProfile(0);
  // With return on close turned on, only closing the program's last window goes back to the
  // committed profile 0, which is then written to the mouse.
  switcher().SetReturnOnClose(true);
  watcher.Open(2, {u"/usr/bin/game"});
  watcher.Open(3, {u"/usr/bin/game"});
  r.Settle(200);
  ASSERT_EQ(mouse().CurrentProfile, 3);
  watcher.Close(2);
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 3) << "another window of the program is still open";
  ClearTraffic();
  watcher.Close(3);
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 0);
  EXPECT_EQ(mouseDevice().Settings()[ts::kSpeed], mouse().Profile(0).Setting(ts::kSpeed));
  EXPECT_GT(Outputs(mouseDevice()), 0u);
  // A window that never switched anything changes nothing when it closes.
  watcher.Close(99);
  r.Settle(200);
  EXPECT_EQ(mouse().CurrentProfile, 0);
}

// RestoreProfileOnClose=1 in the [Setting] section of config_main.ini turns the option on. Without
// the file it stays off.
TEST(SwitchingSetting, ReturnOnCloseIsReadFromTheMainSettingsFile) {
  for (bool on : {false, true}) {
    testing::Rig r;
    if (on) std::ofstream(r.dir.path() / "config_main.ini") << "[Setting]\nRestoreProfileOnClose=1\n";
    ASSERT_TRUE(r.program.Start());
    EXPECT_EQ(r.program.Switcher().ReturnOnClose(), on);
  }
}

TEST(SwitchingProgram, StopsTheWatcherWithTheProgram) {
  // Declared outside the rig's scope so its counters can be read after the program is destroyed.
  ScriptedWatcher watcher;
  {
    testing::Rig r;
    r.program.SetDesktop(nullptr, &watcher);
    ASSERT_TRUE(r.program.Start());
    EXPECT_EQ(watcher.starts, 1);
    EXPECT_FALSE(r.program.Switcher().Wanted()) << "no device yet";
  }
  // Destroying the program stops the watcher exactly once and clears its listener.
  EXPECT_EQ(watcher.stops, 1);
  EXPECT_EQ(watcher.listener, nullptr);
}

}  // namespace
}  // namespace merovane
