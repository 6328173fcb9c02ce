// What the attached mouse does while the user edits: the preview report, the LED colour and its
// poll, the status answer, answers arriving on their own, unplugging in the middle of exchanges,
// and the surface calibration exchange.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/files.h"
#include "device/function_menu.h"
#include "mouse_fakes.h"

namespace merovane {
namespace {

using testing::MouseRig;
using Kind = TrafficEntry::Kind;
namespace ts = tavik_settings;

// Fixture for a mouse that is already attached. SetUp plugs the rig and requires Ready == 1, then
// clears the recorded traffic so that each test sees only the exchanges it causes itself.
class LiveTavik : public ::testing::Test {
 protected:
  void SetUp() override {
    r.Plug();
    ASSERT_EQ(mouse().Ready, 1);
    r.device().ClearTraffic();
  }
  TClassDeviceTavik& mouse() { return r.mouse(); }
  // Builds a 64-byte unsolicited report: byte 0 is 9, the data start at byte 1 and the rest stay
  // zero, so data may hold at most 63 bytes. Settle then lets the model handle the answer before
  // the test checks anything. For example, Send({1, 3, 4}) delivers [9, 1, 3, 4, 0, …].
  void Send(std::vector<uint8_t> data) {
    std::vector<uint8_t> report(64, 0);
    report[0] = 9;
    std::copy(data.begin(), data.end(), report.begin() + 1);
    r.device().SendUnsolicited(report);
    r.rig.Settle();
  }
  MouseRig r;
};

// The preview is a 50-byte feature report: id 0x20, the 47 setting bytes, then two trailing bytes.
// Those are 0x32 while the preview is on and 0x00 in the report that ends it.
TEST_F(LiveTavik, PreviewWhileEditingAndItsEnd) {
  mouse().Profile(-1).Setting(ts::kEffect) = 1;
  mouse().Profile(-1).SetEffectColour(0xFF0000);  // blue
  mouse().Profile(-1).Setting(ts::kBrightness) = 2;
  ASSERT_TRUE(mouse().SendPreview(false, false));
  auto sets = r.OfKind(Kind::SetFeature);
  ASSERT_EQ(sets.size(), 1u);
  const auto& report = sets[0].bytes;
  ASSERT_EQ(report.size(), 50u);
  EXPECT_EQ(report[0], 0x20);
  auto s = mouse().Profile(-1).Settings();
  EXPECT_TRUE(std::equal(s.begin(), s.begin() + 47, report.begin() + 1));
  EXPECT_EQ(report[48], 0x32);
  EXPECT_EQ(report[49], 0x32);
  EXPECT_TRUE(r.device().PreviewActive());
  // The LED is read back after the preview: the previewed colour at brightness 2.
  EXPECT_EQ(mouse().LastLedColour(), 0xFF0000u);
  EXPECT_EQ(mouse().LastLedIntensity(), 80);
  ASSERT_FALSE(r.pages.leds.empty());
  EXPECT_EQ(r.pages.leds.back(), std::make_pair(0xFF0000u, 80));
  // The preview goes out as a SetFeature report only, so no command report is logged.
  EXPECT_TRUE(r.Commands().empty()) << "a preview opens no write sequence";

  r.device().ClearTraffic();
  // The count is taken before CancelEdits, so the later EXPECT_GT proves that cancelling entered
  // the busy state at least once more. busyDepth returning to 0 proves it was left again.
  int busy = r.window.busyEntries;
  mouse().CancelEdits(false);
  sets = r.OfKind(Kind::SetFeature);
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back().bytes[48], 0x00);
  EXPECT_EQ(sets.back().bytes[49], 0x00);
  EXPECT_FALSE(r.device().PreviewActive());
  EXPECT_GT(r.window.busyEntries, busy) << "the restoring preview runs inside the busy state";
  // 4 is the effect the profile held before this test edited it.
  EXPECT_EQ(mouse().Profile(-1).Setting(ts::kEffect), 4) << "the edits are gone";
  EXPECT_EQ(r.window.busyDepth, 0);
}

TEST_F(LiveTavik, SelectingAProfileShowsAndPreviewsIt) {
  mouse().Profile(2).Setting(ts::kSpeed) = 0;
  int refreshes = r.pages.refreshes;
  // SelectProfile returns the selected number, refreshes the pages once and sends one preview of
  // that profile. That is why byte 1 + kSpeed of the report carries the speed of 0 set just above.
  EXPECT_EQ(mouse().SelectProfile(2), 2);
  EXPECT_EQ(r.pages.refreshes, refreshes + 1);
  auto sets = r.OfKind(Kind::SetFeature);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].bytes[1 + ts::kSpeed], 0);
  EXPECT_EQ(sets[0].bytes[48], 0x32);
  EXPECT_TRUE(r.Commands().empty());

  // Reload: files, status, the active profile shown, the LED poll running; without the mouse
  // only the poll stops.
  r.device().ClearTraffic();
  // A reload sends exactly one command, the status request, and shows the active profile again.
  mouse().Reload();
  EXPECT_EQ(mouse().CurrentProfile, mouse().ActiveProfile);
  ASSERT_EQ(r.Commands().size(), 1u);
  EXPECT_EQ(r.Commands()[0][1], kCmdGetStatus);
  EXPECT_TRUE(mouse().LedPollRunning());
  // Once the mouse is unplugged, a reload stops the LED poll.
  r.Unplug();
  mouse().Reload();
  EXPECT_FALSE(mouse().LedPollRunning());
}

TEST_F(LiveTavik, FailedPreviewIsNotRepeatedAndFailedLedReadShowsGreen) {
  // With both feature ids refused, the single failed preview attempt is not sent again. The LED
  // read that fails then reports green, 0x00FF00.
  r.device().Faults().refuseFeatureIds = {0x20, 0x13};
  EXPECT_FALSE(mouse().SendPreview(false, false));
  EXPECT_EQ(r.OfKind(Kind::SetFeature).size(), 1u);
  mouse().ReadLedColour();
  EXPECT_EQ(mouse().LastLedColour(), 0x00FF00u);
}

TEST_F(LiveTavik, LedIntensityFollowsTheBrightness) {
  // Brightness to intensity: 0 and 1 give 60, then each step adds 20 up to 4, which gives 120.
  // Higher values such as 9 stay at 120. The numbers fit 40 + 20 × brightness held between 60 and
  // 120.
  const std::pair<uint8_t, int> cases[] = {{0, 60}, {1, 60}, {2, 80}, {3, 100}, {4, 120}, {9, 120}};
  for (auto [brightness, intensity] : cases) {
    mouse().Profile(-1).Setting(ts::kBrightness) = brightness;
    mouse().ReadLedColour();
    EXPECT_EQ(mouse().LastLedIntensity(), intensity) << int(brightness);
  }
}

// good is the one window state in which the poll may read; each case spoils exactly one field of
// it.
TEST_F(LiveTavik, LedPollReadsOnlyWhenTheWindowAllowsIt) {
  WindowState good;
  good.visible = good.foreground = good.isCurrentDevice = true;
  struct Case {
    const char* name;
    void (*spoil)(WindowState&);
    bool reads;
  } cases[] = {
      {"all clear", [](WindowState&) {}, true},
      {"hidden", [](WindowState& w) { w.visible = false; }, false},
      {"minimised", [](WindowState& w) { w.minimised = true; }, false},
      {"background", [](WindowState& w) { w.foreground = false; }, false},
      {"busy", [](WindowState& w) { w.busy = true; }, false},
      {"popup menu", [](WindowState& w) { w.popupMenuOpen = true; }, false},
      {"page click", [](WindowState& w) { w.pageClickRunning = true; }, false},
      {"button held", [](WindowState& w) { w.primaryButtonHeld = true; }, false},
      {"another device shown", [](WindowState& w) { w.isCurrentDevice = false; }, false},
  };
  // For each case the state is reset to good, spoiled once, and the poll is started through
  // BeforeShowPage. Then 75 ticks of the virtual clock run, in which an allowed poll makes exactly
  // one GetFeature read. The poll stays scheduled even when it skips reading.
  for (auto& c : cases) {
    r.window.state = good;
    c.spoil(r.window.state);
    mouse().BeforeShowPage(0);
    ASSERT_TRUE(mouse().LedPollRunning());
    r.device().ClearTraffic();
    r.rig.runtime.RunFor(75);
    EXPECT_EQ(r.OfKind(Kind::GetFeature).size(), c.reads ? 1u : 0u) << c.name;
    EXPECT_TRUE(mouse().LedPollRunning()) << c.name << ": the poll keeps its interval";
    // Stopping the poll after each case means the next case starts from a fresh interval.
    mouse().StopLedPoll();
  }
  // A firmware update stops the reads too.
  r.window.state = good;
  // The window state is good here, so the firmware-update flag alone is what suppresses reads
  // across 150 ticks. The flag is cleared afterwards.
  r.rig.program.Update().FirmwareUpdateRunning = true;
  mouse().StartLedPoll();
  r.device().ClearTraffic();
  r.rig.runtime.RunFor(150);
  EXPECT_TRUE(r.OfKind(Kind::GetFeature).empty());
  r.rig.program.Update().FirmwareUpdateRunning = false;
  mouse().StopLedPoll();
}

TEST_F(LiveTavik, LedShowsTheColourOfTheMousesEffect) {
  struct Case {
    uint8_t effect;
    uint32_t colour;
  } cases[] = {{0, 0x000000}, {1, 0x123456}, {5, 0x123456}, {7, 0xFF0000}};  // DPI level 1: blue
  for (auto& c : cases) {
    mouse().Profile(-1).Setting(ts::kEffect) = c.effect;
    mouse().Profile(-1).SetEffectColour(0x123456);
    ASSERT_TRUE(mouse().SendPreview(false, false));
    EXPECT_EQ(mouse().LastLedColour(), c.colour) << int(c.effect);
  }
}

// A status answer has the form [1, rate code, DPI level]. Each one updates the active profile and
// bytes 0 and 1 of the device image, and refreshes the report-rate page.
TEST_F(LiveTavik, StatusAnswerTakesRateAndLevel) {
  TavikProfile& active = mouse().Profile(mouse().ActiveProfile);
  int refreshes = r.pages.reportRateRefreshes;
  // Code 3 is not accepted as a rate, so the setting keeps its earlier value of 1. The level of 4
  // is still taken.
  Send({1, 3, 4});  // code 3 is no report rate
  EXPECT_EQ(active.Setting(ts::kReportRate), 1);
  EXPECT_EQ(active.Setting(ts::kDpiLevel), 4);
  // Adopting level 5 also switches on its DpiEnabled flag.
  Send({1, 8, 5});  // level 5 is disabled by default
  EXPECT_EQ(active.Setting(ts::kReportRate), 8);
  EXPECT_EQ(active.Setting(ts::kDpiLevel), 5);
  EXPECT_EQ(active.Setting(ts::DpiEnabled(5)), 1);
  EXPECT_EQ(mouse().DeviceImage()[0], 8);
  EXPECT_EQ(mouse().DeviceImage()[1], 5);
  // Level 6 is out of range, so the level stays 5 while the rate of 2 is still taken.
  Send({1, 2, 6});  // level 6 does not exist
  EXPECT_EQ(active.Setting(ts::kReportRate), 2);
  EXPECT_EQ(active.Setting(ts::kDpiLevel), 5);
  // There are three refreshes, one for each answer, including the first one whose rate was
  // rejected.
  EXPECT_EQ(r.pages.reportRateRefreshes, refreshes + 3);
}

// A memory answer has the form [3, address low, address high, count, data…]. Addresses below
// 0x0100 map onto the 49 settings bytes at image[0..48]. Address 0x0100 and above map to image[49
// + address − 0x0100].
TEST_F(LiveTavik, MemoryAnswersInsideAndOutsideTheImage) {
  auto before = mouse().DeviceImage();
  // This answer covers 0x0030–0x0031, and 0x0031 lies past the 49th settings byte, so the whole
  // answer is dropped.
  Send({3, 0x30, 0x00, 2, 0xAA, 0xBB});  // ends beyond 0x0031: dropped
  EXPECT_EQ(mouse().DeviceImage(), before);
  Send({3, 0xFF, 0x10, 1, 0xCC});  // last byte of the last button block
  // 0x10FF maps to 49 + (0x10FF − 0x0100) = 49 + 4095 = 4144, the last image byte.
  EXPECT_EQ(mouse().DeviceImage()[4144], 0xCC);
  // The answer announces 63 bytes, but the 64-byte report leaves room for only 59 after the id,
  // code, address and count. Only 59 may land, at image[49..107].
  std::vector<uint8_t> big{3, 0x00, 0x01, 63};
  for (int i = 0; i < 59; ++i) big.push_back(static_cast<uint8_t>(0x80 + i));
  Send(big);
  auto& image = mouse().DeviceImage();
  EXPECT_EQ(image[49 + 58], 0x80 + 58) << "59 bytes stored";
  EXPECT_EQ(image[49 + 59], before[49 + 59]) << "not one more";
}

TEST_F(LiveTavik, ReadAnswerAnnouncingTooMuchIsCutTo59) {
  // The emulated mouse announces 63 bytes for a 59-byte read.
  r.device().announceCountOnce = 63;
  // The image is zeroed first so that an extra stored byte would show as a non-zero value at
  // image[108].
  mouse().MutableDeviceImage().fill(0);
  // The emulated mouse answers this 59-byte read with a count of 63; the stored data must still be
  // cut to 59 bytes.
  ASSERT_TRUE(mouse().ReadMemory(0x0100, 59));
  auto mem = r.device().ButtonBlock(0);
  EXPECT_TRUE(std::equal(mem.begin(), mem.begin() + 59, mouse().DeviceImage().begin() + 49));
  EXPECT_EQ(mouse().DeviceImage()[49 + 59], 0);
}

TEST_F(LiveTavik, HostFunctionOfAPressedButtonGoesToTheMainWindow) {
  // Button 5 launches the program of entry 5.
  AssignmentEntry e = mouse().Profile(-1).GetEntry(5);
  ASSERT_TRUE(AssignHostRequest(e, MenuItem::kAssignLaunch, 5));
  mouse().Profile(-1).SetEntry(5, e);
  e = mouse().Profile(-1).GetEntry(12);  // button 4 while Mouse FN is held types string 12
  ASSERT_TRUE(AssignHostRequest(e, MenuItem::kAssignString, 12));
  mouse().Profile(-1).SetEntry(12, e);
  mouse().ApplyEdits(true);
  // PressButton returns true only when the pressed function asks something of the host.
  ASSERT_TRUE(r.device().PressButton(5));
  ASSERT_TRUE(r.device().PressButton(4, true));
  EXPECT_FALSE(r.device().PressButton(0)) << "a left click asks nothing of the host";
  r.rig.Settle();
  // Each host code reaches the main window with 256 added: 0x85 becomes 0x185 and 0xCC becomes
  // 0x1CC.
  EXPECT_EQ(r.window.hostFunctions, (std::vector<uint32_t>{0x85 + 256, 0xCC + 256}));
  // Whatever code arrives is handed on; the main window decides what to ignore.
  Send({17, 0xF1});
  EXPECT_EQ(r.window.hostFunctions.back(), 0xF1u + 256);
}

// Each case uses a new rig whose mouse disconnects when it receives the given command code. For
// the attach cases the fault is armed before plugging in. For the write cases it is armed after a
// successful attach and one edit, so ApplyEdits runs into it.
TEST(TavikUnplug, MidSequenceLeavesFilesIntactAndTheModelReady) {
  struct Case {
    const char* name;
    uint8_t command;
    bool duringAttach;
  } cases[] = {
      {"during the attach read", 3, true},
      {"during the status request", 1, true},
      {"during a button write", 4, false},
      {"during the end of a write", 7, false},
  };
  for (auto& c : cases) {
    MouseRig r;
    r.mouse().LoadProfiles(-1);
    if (c.duringAttach) r.device().Faults().unplugOnCommand = c.command;
    r.Plug();
    if (!c.duringAttach) {
      ASSERT_EQ(r.mouse().Ready, 1) << c.name;
      AssignmentEntry e = r.mouse().Profile(-1).GetEntry(3);
      ASSERT_TRUE(AssignFromMenu(e, MenuItem::kVolInc));
      r.mouse().Profile(-1).SetEntry(3, e);
      r.device().Faults().unplugOnCommand = c.command;
      r.mouse().ApplyEdits(true);
    }
    r.rig.Settle();
    EXPECT_FALSE(r.mouse().IsConnected()) << c.name;
    EXPECT_EQ(r.mouse().Ready, 0) << c.name;
    EXPECT_EQ(r.mouse().Busy, 0) << c.name;
    // All five profile files must still be readable as valid records after the broken exchange.
    for (int p = 0; p < 5; ++p) {
      TavikProfile onDisk;
      EXPECT_TRUE(ReadRecordFile(r.mouse().ProfileFilePath(p), TavikProfile::kFormat, onDisk.bytes))
          << c.name << " profile " << p;
    }
    // Plugged again, the mouse is read in full and ready.
    r.device().ClearTraffic();
    r.Plug();
    EXPECT_EQ(r.mouse().Ready, 1) << c.name;
    // FullRead alone is 72 commands, hence the lower bound on a full re-attach.
    EXPECT_GE(r.Commands().size(), 72u) << c.name;
    auto s = r.mouse().Profile(r.mouse().ActiveProfile).Settings();
    EXPECT_TRUE(std::equal(s.begin(), s.end(), r.device().Settings().begin())) << c.name;
  }
}

struct ScriptedDialog : CalibrationDialogView {
  // Runs inside the modal dialog: what the user does, with time passing on the virtual clock.
  std::function<void(TClassDeviceTavik&)> script;
  VirtualRuntime* runtime = nullptr;
  bool closed = false;
  int refreshes = 0;
  std::vector<int> progress;
  void RunModal(TClassDeviceTavik& mouse) override {
    closed = false;
    // mouse_ is set before the script runs, so refreshes caused by the script can read the
    // calibration progress; without it they would record −1.
    mouse_ = &mouse;
    progress.clear();
    script(mouse);
    // A modal loop: the dialog stays until something closes it.
    runtime->RunUntil([&] { return closed; }, 60000);
  }
  void Close() override { closed = true; }
  void Refresh() override {
    ++refreshes;
    progress.push_back(mouse_ ? mouse_->Calibration().progress : -1);
  }
  TClassDeviceTavik* mouse_ = nullptr;
};

TEST_F(LiveTavik, CalibrationSucceeds) {
  // The mouse answers the enter command with status 0, then reports 1, 1, 1 and success (3).
  r.device().SetCalibrationScript({1, 1, 1, 3}, 100);
  ScriptedDialog dialog;
  dialog.runtime = &r.rig.runtime;
  dialog.script = [&](TClassDeviceTavik& m) {
    EXPECT_EQ(m.Calibration().step, 1);
    EXPECT_TRUE(r.device().CalibrationMode());
    m.CalibrationClickStart();
    EXPECT_EQ(m.Calibration().step, 2);
    EXPECT_TRUE(m.Calibration().progressVisible);
    EXPECT_TRUE(r.rig.runtime.RunUntil([&] { return m.Calibration().step == 3; }, 2000));
    EXPECT_EQ(m.Calibration().success, 1);
    m.CalibrationClickComplete();
  };
  EXPECT_TRUE(mouse().OpenCalibration(dialog));
  EXPECT_EQ(dialog.progress, (std::vector<int>{0, 1, 2, 3, 100}));
  std::vector<uint8_t> codes;
  for (auto& c : r.Commands()) codes.push_back(c[1]);
  // The commands are 10 to enter, 9 to start and 11 to leave. A successful run sends no
  // restore-defaults command 12.
  EXPECT_EQ(codes, (std::vector<uint8_t>{10, 9, 11})) << "no default restore after a success";
  EXPECT_FALSE(r.device().CalibrationMode());
  EXPECT_EQ(r.window.busyDepth, 0);
}

TEST_F(LiveTavik, CalibrationFailsThenRetriesThenCompletesWithoutSuccess) {
  // Status 4 ends a measurement without success. Clicking start again sends 9 once more.
  // Completing without a success sends 12, which restores the mouse's defaults, before leaving
  // with 11.
  r.device().SetCalibrationScript({1, 4}, 50);
  ScriptedDialog dialog;
  dialog.runtime = &r.rig.runtime;
  dialog.script = [&](TClassDeviceTavik& m) {
    m.CalibrationClickStart();
    r.rig.runtime.RunFor(120);
    EXPECT_EQ(m.Calibration().step, 3);
    EXPECT_EQ(m.Calibration().success, 0);
    m.CalibrationClickStart();  // "Try Again"
    r.rig.runtime.RunFor(120);
    EXPECT_EQ(m.Calibration().step, 3);
    m.CalibrationClickComplete();
  };
  EXPECT_TRUE(mouse().OpenCalibration(dialog));
  std::vector<uint8_t> codes;
  for (auto& c : r.Commands()) codes.push_back(c[1]);
  EXPECT_EQ(codes, (std::vector<uint8_t>{10, 9, 9, 12, 11}));
  EXPECT_EQ(r.device().CalibrationDefaults(), 1);
}

TEST_F(LiveTavik, CalibrationRefusedOrUnplugged) {
  // The mouse refuses to enter: nothing is shown.
  r.device().silentOnCommand = 10;
  ScriptedDialog dialog;
  dialog.runtime = &r.rig.runtime;
  bool shown = false;
  dialog.script = [&](TClassDeviceTavik&) { shown = true; };
  EXPECT_FALSE(mouse().OpenCalibration(dialog));
  EXPECT_FALSE(shown);
  r.device().silentOnCommand = -1;

  // A status while no dialog is open changes nothing.
  Send({10, 3});
  EXPECT_FALSE(mouse().Calibration().open);
  EXPECT_EQ(mouse().Calibration().success, 0);

  // Unplugged while measuring: the dialog closes and leaving fails quietly.
  r.device().SetCalibrationScript({1, 1, 1, 1, 1, 1, 2}, 500);
  dialog.script = [&](TClassDeviceTavik& m) {
    m.CalibrationClickStart();
    r.rig.runtime.RunFor(600);
    r.Unplug();
  };
  EXPECT_TRUE(mouse().OpenCalibration(dialog));
  EXPECT_TRUE(dialog.closed);
  EXPECT_FALSE(mouse().Calibration().open);
  EXPECT_EQ(mouse().Calibration().progress, 1);
}

TEST_F(LiveTavik, LightSyncDrivesTheLightingAndGivesItBack) {
  TavikProfile& p = mouse().Profile(-1);
  // A copy of the profile's own settings is taken before Light Sync changes them, so their return
  // can be checked later.
  auto own = std::vector<uint8_t>(p.Settings().begin(), p.Settings().end());
  // The values are translated, not copied: they become effect setting 5, speed 1 and brightness 3.
  // The colour is matched to basic colour 2.
  LightSyncValues v{3, 1, 2, 0x00FFFF};  // light trails, yellow
  mouse().ApplyLightSyncValues(&v, false);
  EXPECT_EQ(p.Setting(ts::kEffect), 5);
  EXPECT_EQ(p.Setting(ts::kSpeed), 1);
  EXPECT_EQ(p.Setting(ts::kBrightness), 3);
  EXPECT_EQ(p.EffectColour(), 0x00FFFFu);
  EXPECT_EQ(p.SelectedColour(), 2) << "yellow is basic colour 2";
  EXPECT_TRUE(r.device().PreviewActive());
  EXPECT_EQ(mouse().LastLedColour(), 0x00FFFFu);
  LightSyncValues w{0, 0, 0, 0x0000FF};
  mouse().ApplyLightSyncValues(&w, false);
  // A null pointer hands the lighting back. The settings saved before the first Light Sync value
  // come back, even though a second value was applied in between.
  mouse().ApplyLightSyncValues(nullptr, false);
  EXPECT_EQ(std::vector<uint8_t>(p.Settings().begin(), p.Settings().end()), own) << "the own settings come back";
  // A commit keeps the Light Sync values.
  mouse().ApplyLightSyncValues(&v, true);
  mouse().ApplyLightSyncValues(nullptr, false);
  EXPECT_EQ(p.Setting(ts::kEffect), 5);
}

}  // namespace
}  // namespace merovane
