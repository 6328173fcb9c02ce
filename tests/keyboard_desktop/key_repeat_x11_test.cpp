// The keyboard's Performance page against a real X server: the repeat sliders change the
// server's key repeat while the page is shown, and Cancel, hiding the window and closing the
// program give the server back the values the profile keeps (after Apply, the applied ones).
#include <gtest/gtest.h>

#include <utility>

#include "keyboard/keyboard_device.h"
#include "pages/pages_rig.h"
#include "platform/linux/desktop_values.h"
#include "platform/linux/x11_desktop.h"
#include "support/x_display.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/quorl_performance.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace merovane {
namespace {

namespace dv = desktop_values;
namespace perf = skin_names::quorl_performance;
constexpr auto kKb = EmulatedModel::Px2202;

// The server's auto-repeat as any X client sees it: delay and interval in milliseconds.
std::pair<unsigned, unsigned> ServerRepeat(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  unsigned delay = 0, interval = 0;
  if (d) {
    XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
    XCloseDisplay(d);
  }
  return {delay, interval};
}
// What the server holds for a profile's delay and speed steps.
std::pair<unsigned, unsigned> Expected(int delay, int speed) {
  return {static_cast<unsigned>(dv::RepeatDelayMs(delay)), static_cast<unsigned>(dv::RepeatIntervalMs(speed))};
}

TEST(KeyRepeatOnX, SlidersChangeTheServerAndCancelHideAndCloseGiveItBack) {
  REQUIRE_SKIN_SET();
  testing::XDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  X11DesktopOptions options;
  options.displayName = x.name();
  options.settings = DesktopSettingsStore(DesktopSettingsStore::Kind::Absent);
  X11DesktopServices desktop(options);
  ASSERT_TRUE(desktop.Connected());

  testing::PagesRig r;
  auto& kb = static_cast<TClassDeviceQuorl&>(r.Model(kKb));
  kb.SetDesktopServices(&desktop);
  r.Plug(kKb);
  r.Settle(300);
  // Attaching gave the server the profile's values (delay 1, speed 31).
  const auto kept = Expected(1, 31);
  ASSERT_EQ(ServerRepeat(x.name()), kept);

  r.ShowPage(kKb, 0);
  r.Slide(kKb, 0, perf::kRepeatDelay, 2);
  r.Slide(kKb, 0, perf::kRepeatSpeed, 20);
  EXPECT_EQ(ServerRepeat(x.name()), Expected(2, 20)) << "tried out while the page is shown";
  r.Shot("page_keyboard_0_repeat_on_x");
  r.Click(skin_names::main_window::kCancel);
  r.Settle();
  EXPECT_EQ(ServerRepeat(x.name()), kept) << "Cancel";
  EXPECT_EQ(r.Element(kKb, 0, perf::kRepeatDelay).position, 1);
  EXPECT_EQ(r.Element(kKb, 0, perf::kRepeatSpeed).position, 31);

  // Applied values stay, and are what a Cancel, hide or close right after gives back.
  struct Case {
    const char* name;
    int delay, speed;  // applied first
    void (*end)(testing::PagesRig&);
  };
  const Case cases[] = {
      {"Cancel", 3, 0, [](testing::PagesRig& r) { r.Click(skin_names::main_window::kCancel); }},
      {"window hidden to the tray", 2, 7, [](testing::PagesRig& r) { r.window.close(); }},
      {"program closing", 0, 25, [](testing::PagesRig& r) { r.window.CloseFinal(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.window.show();
    r.ShowPage(kKb, 0);
    r.Slide(kKb, 0, perf::kRepeatDelay, c.delay);
    r.Slide(kKb, 0, perf::kRepeatSpeed, c.speed);
    r.Apply();
    const auto applied = Expected(c.delay, c.speed);
    ASSERT_EQ(ServerRepeat(x.name()), applied);
    r.Slide(kKb, 0, perf::kRepeatDelay, 1);
    r.Slide(kKb, 0, perf::kRepeatSpeed, 12);
    ASSERT_EQ(ServerRepeat(x.name()), Expected(1, 12));
    c.end(r);
    r.Settle();
    EXPECT_EQ(ServerRepeat(x.name()), applied);
  }
  kb.SetDesktopServices(nullptr);
}

}  // namespace
}  // namespace merovane
