// Recovery inside the open update window: a recovery interrupted at any stage is asked about
// again in the same window and runs when confirmed; several devices in their bootloader get one
// question each, and each answer is about that device alone; every offer goes with its recovery;
// "Update Tool" opens the window with nothing offered.
#include <gtest/gtest.h>

#include <deque>

#include "core/files.h"
#include "support/firmware_files.h"
#include "ui/message_box.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/update_window.h"
#include "update_window/update_window_rig.h"

namespace merovane {
namespace {

namespace names = skin_names::update_window;
using testing::UpdateWindowRig;
using Kind = TrafficEntry::Kind;

#define REQUIRE_SKIN_SET()                                                     \
  do {                                                                         \
    if (!testing::SkinSetPresent()) GTEST_SKIP() << "the skin set is not built"; \
  } while (0)

size_t Sent(const EmulatedDevice& d) {
  size_t n = 0;
  for (auto& e : d.Traffic()) n += e.kind == Kind::Output || e.kind == Kind::SetFeature;
  return n;
}

struct Stage {
  const char* name;
  std::function<void(BootFaults&)> inject;
  int stateText;     // where the first recovery ends
  bool askedAgain;   // the device is back in its bootloader, so it is asked about again
};

class RecoveryInterrupted : public ::testing::TestWithParam<Stage> {};

TEST_P(RecoveryInterrupted, IsAskedAgainInTheOpenWindowAndRunsWhenConfirmed) {
  REQUIRE_SKIN_SET();
  const Stage& c = GetParam();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& mouse = r.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  c.inject(mouse.Faults());
  r.boxAnswer = kMessageBoxOk;
  ASSERT_TRUE(r.form.Open(false, &model));
  r.runtime.RunFor(1);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.Face(r.form.ProgressFace(), names::kCaptionState), r.T(c.stateText));
  EXPECT_FALSE(r.form.Running());
  EXPECT_FALSE(r.program.Update().FirmwareUpdateRunning);

  // The user plugs the mouse in again where it left; it is still only its bootloader (or, after
  // the restart, runs the new firmware).
  mouse.Faults() = BootFaults{};
  if (!mouse.Plugged()) mouse.Plug();
  r.runtime.RunFor(FirmwareUpdater::kStrandedSettleMs + 50);
  r.Settle();
  if (c.askedAgain) {
    ASSERT_EQ(r.boxes.size(), 2u) << "asked again, once";
    EXPECT_EQ(r.boxes[1].message, r.boxes[0].message);
    EXPECT_EQ(r.boxes[1].title, "PX-2201");
  } else {
    EXPECT_EQ(r.boxes.size(), 1u) << "running firmware: nothing to ask";
  }
  r.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
  r.Settle();
  EXPECT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  if (c.askedAgain) {
    EXPECT_EQ(r.Face(r.form.ProgressFace(), names::kCaptionState), r.T(230));
  }
  EXPECT_EQ(model.UpdatePending, 0);
  EXPECT_EQ(r.window.UpdateCount(), 0) << "the offer went with the recovery";
  EXPECT_TRUE(r.form.ProgressFace()->IsElementEnabled(names::kClose));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, RecoveryInterrupted,
    ::testing::Values(
        Stage{"key_refused", [](BootFaults& f) { f.refuseKeyReport = 4; }, 223, true},
        Stage{"left_after_the_keys", [](BootFaults& f) { f.leaveAfterKeys = true; }, 223, true},
        Stage{"unplugged_during_write", [](BootFaults& f) { f.unplugAtPiece = 100; }, 225, true},
        Stage{"verify_failure", [](BootFaults& f) { f.verifyErrorAddress = 0x8000 + 57 * 3; }, 227, true},
        // Every piece was written before it left: back, it runs the image.
        Stage{"unplugged_during_verify", [](BootFaults& f) { f.unplugAtRead = 200; }, 227, false},
        Stage{"never_back_after_the_restart", [](BootFaults& f) { f.neverReturn = true; }, 229, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Three devices in their bootloader: one question each, in catalogue order; OK on one recovers that
// one alone; the declined mouse keeps its offer and is asked again when the window opens again.
TEST(RecoveryThreeDevices, EachIsAskedOnceAndOnlyTheConfirmedOnesAreRecovered) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& keyboard = r.Add(EmulatedModel::Px2202, 0, true);
  auto& mouse = r.Add(EmulatedModel::Px2201, 0, true);
  auto& hub = r.Add(EmulatedModel::Px2203, 0, true);
  EXPECT_EQ(r.window.UpdateCount(), 3);
  FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  auto path = r.dir.path() / testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(path, testing::ImageToHex(image)));
  r.chosenFile = path.string();
  // Keyboard: yes; mouse: no; hub: yes, and yes to its file.
  std::deque<int> answers{kMessageBoxOk, kMessageBoxCancel, kMessageBoxOk, kMessageBoxOk};
  std::vector<QString> titles;
  std::vector<int> answeredWhileRunning;
  r.form.MessageBox = [&](const std::string&, const QString& message, const QString& title, const QString&) {
    titles.push_back(title);
    r.boxes.push_back({QString(), message, title, QString()});
    answeredWhileRunning.push_back(r.form.Running());
    int a = answers.empty() ? kMessageBoxCancel : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  };
  for (auto* d : {&keyboard, &mouse}) d->BootInterface()->ClearTraffic();
  hub.Config().ClearTraffic();

  ASSERT_TRUE(r.form.Open(false));
  for (int i = 0; i < 20 && r.boxes.size() < 4; ++i) r.runtime.RunFor(100);
  r.runtime.RunFor(100);
  EXPECT_EQ(titles, (std::vector<QString>{"PX-2202", "PX-2201", "PX-2203", "PX-2203"}));
  ASSERT_EQ(r.boxes.size(), 4u);
  EXPECT_EQ(r.boxes[0].message, r.T(265) + "\n" + r.T(221) + "\n\n(FW: 0.02)");
  EXPECT_EQ(r.boxes[1].message, r.T(265) + "\n" + r.T(221) + "\n\n(FW: 1.00)");
  EXPECT_EQ(r.boxes[2].message, r.T(265) + "\n" + r.T(221));
  EXPECT_EQ(r.boxes[3].message, r.T(221) + "\n\n(FW: 0.25)") << "the hub's file, asked while its run starts";
  EXPECT_EQ(answeredWhileRunning, (std::vector<int>{0, 0, 0, 1})) << "no question over another device's update";
  r.runtime.RunUntil([&] { return r.Model(EmulatedModel::Px2203).FirmwareVersion == 0x0025; }, 5000);
  r.Settle();

  EXPECT_EQ(keyboard.Core().RunningVersion(), 0x0002);
  EXPECT_EQ(hub.Core().RunningVersion(), 0x0025);
  EXPECT_EQ(Sent(*mouse.BootInterface()), 0u) << "declined: the mouse is left alone";
  EXPECT_EQ(keyboard.Restarts(), 1);
  EXPECT_EQ(hub.Restarts(), 1);
  EXPECT_EQ(r.window.UpdateCount(), 1) << "only the mouse is still offered";
  TClassDevice& mouseModel = r.Model(EmulatedModel::Px2201);
  EXPECT_EQ(mouseModel.UpdatePending, 1);
  EXPECT_EQ(UpdateHintText(r.program.Devices()), "\n" + UpdateDeviceLine(mouseModel));
  r.Shot("update_recovery_three_devices");
  r.form.Close();

  // Opened again (the update tool), the mouse is asked about again; this time it is recovered.
  answers = {kMessageBoxOk};
  titles.clear();
  ASSERT_TRUE(r.form.Open(false));
  EXPECT_EQ((r.form.Rows()), (std::array<int, 10>{1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  r.runtime.RunFor(1);
  EXPECT_EQ(titles, std::vector<QString>{"PX-2201"});
  r.runtime.RunUntil([&] { return mouseModel.IsAvailable(true); }, 5000);
  r.Settle();
  EXPECT_EQ(mouseModel.FirmwareVersion, 0x0100);
  EXPECT_EQ(r.window.UpdateCount(), 0);
  EXPECT_EQ(UpdateHintText(r.program.Devices()), "");
}

// "Update Tool" with nothing offered opens the window (on its local-file face); the update
// button under the device stays for a device that is offered one.
TEST(UpdateToolWithNothingOffered, OpensTheWindowOnItsLocalFileFace) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  r.Add(EmulatedModel::Px2202, 0x0002);
  ASSERT_EQ(r.window.UpdateCount(), 0);
  r.Click(skin_names::main_window::kUpdateTool);
  EXPECT_EQ(r.openedInDeviceMode, std::vector<bool>{false});
  ASSERT_TRUE(r.form.Open(r.openedInDeviceMode.back()));
  EXPECT_TRUE(r.form.ProgressFaceShown());
  EXPECT_TRUE(r.form.ProgressFace()->IsElementEnabled(names::kBrowse));
  r.form.Close();
  r.Click(skin_names::main_window::kUpdateButton);
  EXPECT_EQ(r.openedInDeviceMode.size(), 1u) << "nothing offered: the button under the device does nothing";
}

// A file older than the running firmware chosen through "Borwse": asked about with both versions;
// declined, nothing reaches the device.
TEST(UpdateWindowDowngrade, AnOlderLocalFileIsAskedAboutWithBothVersions) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& mouse = r.Add(EmulatedModel::Px2201, 0x0118);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  ASSERT_EQ(r.program.Devices().Current(), &model);
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0105);
  auto path = r.dir.path() / testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0105, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(path, testing::ImageToHex(image)));
  r.chosenFile = path.string();
  mouse.BootInterface()->ClearTraffic();
  for (int answer : {kMessageBoxCancel, kMessageBoxOk}) {
    r.boxes.clear();
    r.boxAnswer = answer;
    ASSERT_TRUE(r.form.Open(false));
    UpdateWindowRig::Press(r.form.ProgressFace(), names::kBrowse);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].message, r.T(221) + QString::fromUtf8("\n\n(FW: 1.18 \u2192 1.05, older)"));
    if (answer == kMessageBoxCancel) {
      EXPECT_EQ(Sent(*mouse.BootInterface()), 0u);
    }
    r.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
    EXPECT_EQ(model.FirmwareVersion, answer == kMessageBoxOk ? 0x0105 : 0x0118);
    r.form.Close();
  }
}

}  // namespace
}  // namespace merovane
