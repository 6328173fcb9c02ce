// Which device the window shows as devices come and go, the tray state, demo mode and start-up.
#include <gtest/gtest.h>

#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "support/rig.h"

namespace merovane {
namespace {

using testing::Rig;
using M = EmulatedModel;

// Records what the catalogue asks of the window, so tests can count shows, closes, tab rebuilds
// and header refreshes, and read the tray state and the last fatal message. ShowMainWindow and
// CloseMainWindow also set visible, which the catalogue reads back through IsWindowVisible.
struct RecordingView : CatalogueView {
  void RebuildPageTabs(TClassDevice&) override { ++tabRebuilds; }
  void RefreshHeader() override { ++headerRefreshes; }
  bool IsWindowVisible() override { return visible; }
  void ShowMainWindow() override {
    visible = true;
    ++shows;
  }
  void CloseMainWindow() override {
    visible = false;
    ++closes;
  }
  void SetTrayState(bool available) override { trayAvailable = available; }
  void ShowFatalMessage(const std::string& text) override { fatal = text; }

  bool visible = false;
  bool trayAvailable = false;
  int shows = 0;
  int closes = 0;
  int tabRebuilds = 0;
  int headerRefreshes = 0;
  std::string fatal;
};

// Records the catalogue's calls to the rest of the program: tick sends, whether profile switching
// is wanted, update checks, the device-kind mask for lighting sync, and the report id of each boot
// report in arrival order.
struct RecordingHooks : CatalogueHooks {
  void SendTickCounts() override { ++ticks; }
  void SetProfileSwitchingWanted(bool w) override { switching = w; }
  void RunFirmwareUpdateCheck() override { ++updateChecks; }
  void SetLightSyncDeviceKinds(int32_t mask) override { kinds = mask; }
  void HandleBootReport(HidDevice&, uint8_t reportId, const uint8_t*, size_t) override { bootReports.push_back(reportId); }
  int ticks = 0;
  bool switching = false;
  int updateChecks = 0;
  // Starts at -1, so a mask of 0 after the last unplug proves the catalogue really sent it.
  int32_t kinds = -1;
  std::vector<uint8_t> bootReports;
};

// Wraps a real model and counts Reload calls. It still runs the model's own Reload, so the model
// behaves as before.
template <class Model>
struct ReloadCounting : Model {
  using Model::Model;
  void Reload() override {
    ++reloads;
    Model::Reload();
  }
  int reloads = 0;
};

// Builds the models in catalogue order keyboard, mouse, hub, so indices 0, 1 and 2 stand for those
// devices in every test here.
std::vector<std::unique_ptr<TClassDevice>> CountingModels(DeviceHost& host) {
  std::vector<std::unique_ptr<TClassDevice>> v;
  v.push_back(std::make_unique<ReloadCounting<TClassDeviceQuorl>>(host));
  v.push_back(std::make_unique<ReloadCounting<TClassDeviceTavik>>(host));
  v.push_back(std::make_unique<ReloadCounting<TClassDeviceBrisel>>(host));
  return v;
}

// The reference dynamic_cast throws std::bad_cast if the model at that index is not the counting
// wrapper of Model, so a wrong index fails loudly.
template <class Model>
int Reloads(TClassDevice& m) {
  return dynamic_cast<ReloadCounting<Model>&>(m).reloads;
}

class CatalogueTest : public ::testing::Test {
 protected:
  // The two flags go to the rig as demo mode and hidden start. View, hooks and factory are
  // installed before any test calls Start, because Start builds the catalogue from the factory.
  explicit CatalogueTest(bool demo = false, bool hide = false) : rig(demo, hide) {
    rig.program.Devices().SetView(&view);
    rig.program.Devices().SetHooks(&hooks);
    rig.program.Devices().SetModelFactory(CountingModels);
  }
  Catalogue& cat() { return rig.program.Devices(); }
  Rig rig;
  RecordingView view;
  RecordingHooks hooks;
};

TEST_F(CatalogueTest, OrderIsKeyboardMouseHub) {
  ASSERT_TRUE(rig.program.Start());
  ASSERT_EQ(cat().DeviceCount, 3);
  EXPECT_EQ(cat().Model(0)->GetDisplayName(), u"PX-2202");
  EXPECT_EQ(cat().Model(1)->GetDisplayName(), u"PX-2201");
  EXPECT_EQ(cat().Model(2)->GetDisplayName(), u"PX-2203");
  // Nothing plugged in: tray shows unplugged, "Config" disabled, window hidden.
  EXPECT_FALSE(view.trayAvailable);
  EXPECT_FALSE(cat().ConfigEnabled);
  EXPECT_EQ(view.shows, 0);
}

TEST_F(CatalogueTest, FirstArrivalSelectsItAndOpensTheWindow) {
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2201);
  EXPECT_EQ(cat().CurrentDevice, 1);
  EXPECT_TRUE(view.trayAvailable);
  EXPECT_TRUE(cat().ConfigEnabled);
  EXPECT_EQ(view.shows, 1);
  EXPECT_FALSE(cat().ShowFirstTime);
  EXPECT_TRUE(hooks.switching);
  // Only the mouse is present, so the light-sync mask holds the mouse's bit alone, 2.
  EXPECT_EQ(hooks.kinds, 2);
  EXPECT_GE(hooks.updateChecks, 1);
}

TEST_F(CatalogueTest, LaterArrivalKeepsTheShownDeviceAndReloadsTheNewOne) {
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2202);
  ASSERT_EQ(cat().CurrentDevice, 0);
  // The reload counts are taken after the keyboard's arrival, so only the effect of the mouse's
  // arrival is measured.
  int keyboardReloads = Reloads<TClassDeviceQuorl>(*cat().Model(0));
  int mouseReloads = Reloads<TClassDeviceTavik>(*cat().Model(1));
  rig.Plug(M::Px2201);
  EXPECT_EQ(cat().CurrentDevice, 0) << "plugging the mouse does not change the shown device";
  EXPECT_EQ(Reloads<TClassDeviceTavik>(*cat().Model(1)), mouseReloads + 1);
  EXPECT_EQ(Reloads<TClassDeviceQuorl>(*cat().Model(0)), keyboardReloads);
  EXPECT_EQ(view.shows, 1) << "only the first arrival opens the window";
  // The keyboard's bit 1 joined with the mouse's bit 2 gives 3.
  EXPECT_EQ(hooks.kinds, 1 | 2);
}

TEST_F(CatalogueTest, UnplugSelectsTheNextAvailableInCatalogueOrder) {
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2201);
  rig.Plug(M::Px2203);
  rig.Plug(M::Px2202);
  // The mouse arrived first and stays shown through the later arrivals.
  ASSERT_EQ(cat().CurrentDevice, 1);
  rig.Unplug(M::Px2201);
  EXPECT_EQ(cat().CurrentDevice, 2) << "after the mouse comes the hub";
  rig.Unplug(M::Px2203);
  EXPECT_EQ(cat().CurrentDevice, 0) << "wrapping around to the keyboard";
  EXPECT_TRUE(view.visible);

  rig.Unplug(M::Px2202);
  EXPECT_FALSE(view.visible) << "the last device gone hides the window";
  EXPECT_GE(view.closes, 1);
  EXPECT_FALSE(view.trayAvailable);
  EXPECT_FALSE(cat().ConfigEnabled);
  EXPECT_FALSE(hooks.switching);
  EXPECT_EQ(hooks.kinds, 0);

  // With "Config" disabled the window cannot be opened; a returning device enables it again and,
  // as the window was open when the last device went, brings it back.
  cat().OpenMainWindow(true, false);
  EXPECT_FALSE(view.visible);
  rig.Plug(M::Px2203);
  EXPECT_EQ(cat().CurrentDevice, 2);
  EXPECT_TRUE(cat().ConfigEnabled);
  EXPECT_TRUE(view.visible);
  // Put away before the device goes, it stays away when the device returns.
  view.CloseMainWindow();
  rig.Unplug(M::Px2203);
  rig.Plug(M::Px2203);
  EXPECT_FALSE(view.visible);
  cat().OpenMainWindow(true, false);
  EXPECT_TRUE(view.visible);
}

TEST_F(CatalogueTest, NextAndPrevSkipWhatIsNotAvailable) {
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2202);
  rig.Plug(M::Px2203);
  ASSERT_EQ(cat().CurrentDevice, 0);
  // From the keyboard at 0, the absent mouse at 1 is skipped, so Next lands on the hub at 2 and
  // then wraps to 0. Prev from 0 wraps back to 2.
  EXPECT_TRUE(cat().NextDevice());
  EXPECT_EQ(cat().CurrentDevice, 2);
  EXPECT_TRUE(cat().NextDevice());
  EXPECT_EQ(cat().CurrentDevice, 0);
  EXPECT_TRUE(cat().PrevDevice());
  EXPECT_EQ(cat().CurrentDevice, 2);
  // SelectDevice refuses both an absent device and any index outside 0..2, and leaves the current
  // device unchanged.
  EXPECT_FALSE(cat().SelectDevice(1, false)) << "the mouse is not plugged in";
  EXPECT_FALSE(cat().SelectDevice(3, false));
  EXPECT_FALSE(cat().SelectDevice(-1, false));
  EXPECT_EQ(cat().CurrentDevice, 2);
}

TEST_F(CatalogueTest, InputGoesToTheFirstTakerAndAlwaysToTheBootloaderHandlers) {
  ASSERT_TRUE(rig.program.Start());
  CommandDevice& hub = rig.Plug(M::Px2203);
  // Drops the reports produced while the hub was being plugged in, so only the two sent below are
  // compared.
  hooks.bootReports.clear();
  std::vector<uint8_t> answer(64, 0);
  answer[0] = 4;
  answer[1] = 0x33;
  // The test expects the hub model to take byte 1 of this report as its last reply id. Both
  // reports, whatever their id, still reach the boot report hook in order.
  hub.SendUnsolicited(answer);
  std::vector<uint8_t> other(8, 0);
  other[0] = 6;
  hub.SendUnsolicited(other);
  // Settle runs the main loop until the queued input has been dispatched.
  rig.Settle();
  EXPECT_EQ(cat().Model(2)->LastReplyId, 0x33);
  EXPECT_EQ(hooks.bootReports, (std::vector<uint8_t>{4, 6}));
}

class HiddenStart : public CatalogueTest {
 protected:
  HiddenStart() : CatalogueTest(false, true) {}
};

TEST_F(HiddenStart, WindowStaysHiddenAtTheFirstArrival) {
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(M::Px2202);
  // Hidden start keeps the first arrival from opening the window, but Config is still enabled so
  // the tray can open it.
  EXPECT_EQ(view.shows, 0);
  EXPECT_TRUE(cat().ConfigEnabled);
  cat().OpenMainWindow(true, false);  // the tray's "Config"
  EXPECT_EQ(view.shows, 1);
  EXPECT_TRUE(view.visible);
}

class DemoMode : public CatalogueTest {
 protected:
  DemoMode() : CatalogueTest(true, false) {}
};

TEST_F(DemoMode, AllThreeAreListedWithoutHardware) {
  ASSERT_TRUE(rig.program.Start());
  for (int i = 0; i < 3; ++i) {
    TClassDevice& m = *cat().Model(i);
    // In demo mode every model is virtual and not connected, yet it counts as available when asked
    // with true.
    EXPECT_TRUE(m.IsVirtual());
    EXPECT_FALSE(m.IsConnected());
    EXPECT_TRUE(m.IsAvailable(true)) << i;
    EXPECT_FALSE(m.SendCommand(1, 0, nullptr, 0)) << "a virtual device refuses every transfer";
  }
  EXPECT_EQ(view.shows, 1);
  // Demo mode reports all three kinds at once: keyboard 1, mouse 2 and hub 256 give 259.
  EXPECT_EQ(hooks.kinds, 1 | 2 | 256);
  int visited = 0;
  // Each successful NextDevice sets the bit of the device it lands on, while a failed call sets
  // bit 7 instead. The result equals 0b111 only if the three steps visit indices 0, 1 and 2.
  for (int k = 0; k < 3; ++k) visited |= 1 << (cat().NextDevice() ? cat().CurrentDevice : 7);
  EXPECT_EQ(visited, 0b111) << "the device menu offers all three";

  // A real device plugged in during the demo is still checked out and used.
  rig.Plug(M::Px2201);
  EXPECT_TRUE(cat().Model(1)->IsConnected());
  EXPECT_TRUE(cat().Model(1)->SendCommand(1, 0, nullptr, 0));
}

TEST(CatalogueLimits, StartFailsWithTheFixedMessages) {
  struct Case {
    int models;
    const char* message;
  } cases[] = {{0, "deviceMaxCount <= 0"}, {33, "deviceMaxCount > DEVICE_MAX_COUNT!!"}};
  for (auto& c : cases) {
    Rig rig;
    RecordingView view;
    rig.program.Devices().SetView(&view);
    int n = c.models;
    // The factory builds n mouse models, because only the count matters here, not the kinds.
    rig.program.Devices().SetModelFactory([n](DeviceHost& host) {
      std::vector<std::unique_ptr<TClassDevice>> v;
      for (int i = 0; i < n; ++i) v.push_back(std::make_unique<TClassDeviceTavik>(host));
      return v;
    });
    EXPECT_FALSE(rig.program.Start());
    EXPECT_EQ(view.fatal, c.message);
  }
}

TEST(CatalogueEvents, IgnoredBeforeStartUpFinishes) {
  Rig rig;
  // CreateCatalogue alone builds the models without finishing start-up, so the arrival below is
  // not handled.
  rig.program.Devices().CreateCatalogue();
  rig.Plug(M::Px2201);
  EXPECT_FALSE(rig.program.Devices().Model(1)->IsConnected());
  // The first scan at the end of start-up finds what is already plugged in.
  ASSERT_TRUE(rig.program.Start());
  EXPECT_TRUE(rig.program.Devices().Model(1)->IsConnected());
}

}  // namespace
}  // namespace merovane
