// The surface calibration dialog against the emulated mouse's scripted status reports.
#include "dialog_rig.h"
#include "sim/device_layouts.h"
#include "ui/calibration_dialog.h"
#include "ui/dialog_wiring.h"
#include "ui/edit_window.h"
#include "ui/skin_names/tavik_calibration.h"
#include "ui/skin_widget.h"

namespace merovane::testing {
namespace {

namespace names = skin_names::tavik_calibration;
using Kind = TrafficEntry::Kind;

// The calibration commands the mouse received, in order.
std::vector<int> CalibrationCommands(const CommandDevice& device) {
  // Runs the calibration dialog against the emulated mouse. SetCalibrationScript sets the status
  // values it reports at a fixed interval in milliseconds. The tests check which skin elements are
  // visible, the progress bar and the calibration commands the mouse received.
  // CalibrationRig::Open runs each test body from the dialog's OnShown callback, and afterwards
  // cancels the dialog if it is still open, so Open always returns.
  std::vector<int> out;
  for (auto& e : device.Traffic()) {
    if (e.kind != Kind::Output) continue;
    // Byte 1 of an output frame is the command. kEnter and kLeave must lie between kStart and
    // kDefault, or the expectations below would not see them.
    const int c = e.bytes[1];
    if (c >= TClassDeviceTavik::kCmdCalibrationStart && c <= TClassDeviceTavik::kCmdCalibrationDefault) out.push_back(c);
  }
  return out;
}

struct CalibrationRig : DialogRig {
  CalibrationRig() { edit = CreateEditWindow(window, program); }
  void Open(std::function<void(TFormEdit&)> act) {
    // The shown counter shows whether the dialog opened at all. A refusal at entry leaves it at 0.
    edit->OnShown = [act, this](TFormEdit& e) {
      ++shown;
      act(e);
      if (e.IsOpen()) e.Finish(kEditCancelled);
    };
    OpenCalibrationDialog(window, Mouse());
  }
  // The name must exist in the current skin, because the element is dereferenced without a check.
  bool Visible(const char* name) { return edit->Skin()->FindElement(name)->visible; }
  TFormEdit* edit = nullptr;
  int shown = 0;
};

constexpr int kStart = TClassDeviceTavik::kCmdCalibrationStart;
constexpr int kEnter = TClassDeviceTavik::kCmdCalibrationEnter;
constexpr int kLeave = TClassDeviceTavik::kCmdCalibrationLeave;
constexpr int kDefault = TClassDeviceTavik::kCmdCalibrationDefault;

TEST(CalibrationDialog, ProgressFollowsTheReportsToSuccessAndCompleteLeaves) {
  REQUIRE_SKIN_SET();
  CalibrationRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  // Script {0, 1, 1, 1, 3} at 100 ms: the bar reads 1 to 4 over the four steps, and the next step
  // ends at 100 with Complete shown.
  r.MouseDevice().SetCalibrationScript({0, 1, 1, 1, 3}, 100);
  r.MouseDevice().ClearTraffic();
  std::vector<int> positions;
  r.Open([&](TFormEdit& e) {
    // The mouse is already in calibration mode before Start is clicked: kEnter is sent when the
    // dialog opens.
    EXPECT_TRUE(r.MouseDevice().CalibrationMode());
    EXPECT_TRUE(r.Visible(names::kButtonStart));
    EXPECT_FALSE(r.Visible(names::kProgressBar));
    SaveShot(e.grab().toImage(), "calibration_step1_en");
    e.Click(names::kButtonStart);
    EXPECT_TRUE(r.Visible(names::kProgressBar));
    EXPECT_FALSE(r.Visible(names::kButtonStart));
    r.runtime.RunFor(50);
    for (int i = 0; i < 4; ++i) {
      r.runtime.RunFor(100);
      positions.push_back(e.Skin()->FindElement(names::kProgressBar)->position);
    }
    SaveShot(e.grab().toImage(), "calibration_step2_en");
    r.runtime.RunFor(100);
    EXPECT_TRUE(r.Visible(names::kButtonComplete));
    EXPECT_FALSE(r.Visible(names::kButtonRetry));
    EXPECT_EQ(e.Skin()->FindElement(names::kProgressBar)->position, 100);
    SaveShot(e.grab().toImage(), "calibration_success_en");
    e.Click(names::kButtonComplete);
  });
  EXPECT_EQ(r.shown, 1);
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4}));
  // Success: no default restored; the mouse is out of calibration mode.
  EXPECT_EQ(CalibrationCommands(r.MouseDevice()), (std::vector<int>{kEnter, kStart, kLeave}));
  EXPECT_FALSE(r.MouseDevice().CalibrationMode());
  // Busy depth back at 0 means the busy state the dialog raised was released on every path.
  EXPECT_EQ(r.window.BusyDepth(), 0);
}

TEST(CalibrationDialog, FailureOffersRetryAndEveryWayOutLeavesCalibration) {
  REQUIRE_SKIN_SET();
  struct Case {
    const char* name;
    std::function<void(CalibrationRig&, TFormEdit&)> leave;
    std::vector<int> commands;
  };
  const Case cases[] = {
      {"cancel after a failure",
       [](CalibrationRig&, TFormEdit& e) { e.Click(names::kButtonCancel); },
       {kEnter, kStart, kLeave}},
      {"retry, then success",
       [](CalibrationRig& r, TFormEdit& e) {
         // The script is swapped before Retry, so the second run succeeds within 150 ms and a
         // second kStart is sent.
         r.MouseDevice().SetCalibrationScript({2}, 100);
         e.Click(names::kButtonRetry);
         EXPECT_TRUE(r.Visible(names::kProgressBar));
         r.runtime.RunFor(150);
         EXPECT_TRUE(r.Visible(names::kButtonComplete));
         e.Click(names::kButtonComplete);
       },
       {kEnter, kStart, kStart, kLeave}},
      {"the window manager's close button", [](CalibrationRig&, TFormEdit& e) { e.reject(); }, {kEnter, kStart, kLeave}},
      {"Exit", [](CalibrationRig&, TFormEdit& e) { e.Click(names::kExit); }, {kEnter, kStart, kLeave}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    // With script {1, 4}, the first run has shown its failure by 250 ms.
    r.MouseDevice().SetCalibrationScript({1, 4}, 100);
    r.MouseDevice().ClearTraffic();
    r.Open([&](TFormEdit& e) {
      e.Click(names::kButtonStart);
      r.runtime.RunFor(250);
      EXPECT_TRUE(r.Visible(names::kCaptionResult));
      EXPECT_TRUE(r.Visible(names::kButtonRetry));
      EXPECT_TRUE(r.Visible(names::kButtonCancel));
      EXPECT_FALSE(r.Visible(names::kButtonComplete));
      if (std::string(c.name) == "cancel after a failure") SaveShot(e.grab().toImage(), "calibration_failed_en");
      c.leave(r, e);
    });
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(CalibrationCommands(r.MouseDevice()), c.commands);
    EXPECT_FALSE(r.MouseDevice().CalibrationMode());
  }
}

TEST(CalibrationDialog, DefaultRestoresAndAMouseThatRefusesOrGoesAwayShowsNothingOrCloses) {
  REQUIRE_SKIN_SET();
  {
    SCOPED_TRACE("default setting");
    CalibrationRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    r.MouseDevice().ClearTraffic();
    r.Open([&](TFormEdit& e) { e.Click(names::kButtonDefault); });
    EXPECT_EQ(CalibrationCommands(r.MouseDevice()), (std::vector<int>{kEnter, kDefault, kLeave}));
    EXPECT_EQ(r.MouseDevice().CalibrationDefaults(), 1);
  }
  {
    SCOPED_TRACE("a mouse that refuses to enter calibration");
    CalibrationRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    // The mouse never answers kEnter, so the dialog must not be shown at all. The setting is put
    // back to -1 afterwards.
    r.MouseDevice().silentOnCommand = kEnter;
    r.Open([&](TFormEdit&) { ADD_FAILURE() << "the dialog opened"; });
    EXPECT_EQ(r.shown, 0);
    r.MouseDevice().silentOnCommand = -1;
  }
  {
    SCOPED_TRACE("the mouse unplugged while measuring");
    CalibrationRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    // Ten reports keep the measurement running well past the unplug at 150 ms.
    r.MouseDevice().SetCalibrationScript({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100);
    bool stillOpen = true;
    r.Open([&](TFormEdit& e) {
      e.Click(names::kButtonStart);
      r.runtime.RunFor(150);
      r.Unplug(EmulatedModel::Px2201);
      // The dialog counts as still open only if it is open and has no result.
      stillOpen = e.IsOpen() && e.result() == 0;
    });
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(r.window.BusyDepth(), 0);
  }
}

}  // namespace
}  // namespace merovane::testing
