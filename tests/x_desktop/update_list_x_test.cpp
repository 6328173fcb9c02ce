// The update offer's device list clicked in place, as a touchpad taps: each click at the same
// point, the pointer never moved between them, counts. Judged by the row's drawing and by which
// devices the update then reaches (their bootloaders' traffic).
#include <algorithm>
#include <gtest/gtest.h>

#include "support/x_program.h"

namespace merovane {
namespace {

using testing::XProgram;

constexpr const char* kKeyboard = "PX-2202";
constexpr const char* kMouse = "PX-2201";
constexpr const char* kOffer = "skin_update_hint.ini";
constexpr const char* kQuestion = "skin_message.ini";
constexpr const char* kProgress = "skin_update_exe.ini";

// The keyboard and the mouse come up stuck in their bootloaders: the list offers both their
// recovery, ticked, and asks about each at once (declined here, so the list is left to the user).
// The keyboard's row clicked three times in place ends unticked, the mouse's twice ends ticked;
// UPDATE then recovers the mouse alone: the keyboard's bootloader hears nothing.
TEST(UpdateListByHand, RowsClickedInPlaceTickAndUntickEveryTime) {
  XProgram x;
  if (!x.HaveDisplay()) GTEST_SKIP() << "no Xvfb, openbox or XTest here";
  XProgram::Options options;
  options.devices = {"--stuck", "px2202", "--stuck", "px2201"};
  options.waitForMainWindow = false;
  ASSERT_TRUE(x.Start(options)) << x.Why();
  auto offer = x.WaitSkinWindow(kOffer, 20000);
  ASSERT_TRUE(offer) << x.Why();
  // Answers the questions that come up with `answer`; their titles, in order.
  auto answer = [&](const char* button, int ms) {
    std::vector<std::string> titles;
    while (auto box = x.WaitSkinWindow(kQuestion, ms)) {
      titles.push_back(box->title.substr(0, box->title.find(' ')));
      x.Click(x.At(*box, kQuestion, button));
      // The next question has the same size: wait for this one's window to go.
      const bool gone = XProgram::WaitFor([&] {
        for (const auto& w : x.Windows())
          if (w.id == box->id) return false;
        return true;
      });
      if (!gone) break;
    }
    return titles;
  };
  // Each stuck device asked about once, in either order: they arrive together.
  auto asked = answer("Cancel", 3000);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{kMouse, kKeyboard}));
  // A row's tick box: the row's left end, before its caption.
  auto drawn = [&](const char* row) {
    const QRect r = x.RectOn(*offer, kOffer, row).translated(-offer->rect.topLeft());
    return x.Grab(*offer).copy(QRect(r.topLeft(), QSize(r.height(), r.height())));
  };
  const QImage ticked = drawn("DeviceSel1");
  EXPECT_EQ(drawn("DeviceSel2"), ticked) << "both offered ticked";
  x.Screenshot("x_update_list_offered", offer);

  // Each click at the same point, the pointer not moved in between.
  const QPoint keyboardRow = x.At(*offer, kOffer, "DeviceSel1"), mouseRow = x.At(*offer, kOffer, "DeviceSel2");
  x.Click(keyboardRow);
  ASSERT_TRUE(XProgram::WaitFor([&] { return drawn("DeviceSel1") != ticked; }, 2000)) << "the first click unticks";
  const QImage unticked = drawn("DeviceSel1");
  x.Click(keyboardRow);
  EXPECT_TRUE(XProgram::WaitFor([&] { return drawn("DeviceSel1") == ticked; }, 2000)) << "the second click ticks";
  x.Click(keyboardRow);
  EXPECT_TRUE(XProgram::WaitFor([&] { return drawn("DeviceSel1") == unticked; }, 2000)) << "the third unticks";
  x.Click(mouseRow);
  x.Click(mouseRow);
  EXPECT_TRUE(XProgram::WaitFor([&] { return drawn("DeviceSel2") == ticked; }, 2000)) << "untick, tick";
  x.Screenshot("x_update_list_chosen", offer);

  const size_t keyboardBoot = x.Traffic(std::string(kKeyboard) + ".boot").size();
  const size_t mouseBoot = x.Traffic(std::string(kMouse) + ".boot").size();
  x.Click(x.At(*offer, kOffer, "Update"));
  // Each was asked about once already; a question now may only be about the mouse.
  for (const std::string& title : answer("Ok", 1000)) EXPECT_EQ(title, kMouse) << "asked about an unticked device";
  EXPECT_TRUE(x.WaitDeviceReady(kMouse, 120000)) << "the mouse was not recovered" << x.Why();
  EXPECT_GT(x.Traffic(std::string(kMouse) + ".boot").size(), mouseBoot);
  if (auto progress = x.WaitSkinWindow(kProgress, 2000)) x.Screenshot("x_update_list_done", progress);
  EXPECT_EQ(x.Traffic(std::string(kKeyboard) + ".boot").size(), keyboardBoot) << "the unticked keyboard was written";
}

}  // namespace
}  // namespace merovane
