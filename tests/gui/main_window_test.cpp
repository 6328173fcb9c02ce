// The main window's logic against the emulated products: opening and hiding with the devices,
// the header, every command element's action with the device traffic and files it causes, the
// menus, the language switch, busy mode, and the window messages of a second start.
#include <gtest/gtest.h>

#include <QDir>

#include "core/bytes.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "hub/hub_device.h"
#include "lighting/light_sync.h"
#include "ui/skin_names/main_window.h"
#include "update/firmware_version.h"
#include "window_rig.h"

namespace merovane {
namespace {

using testing::WindowRig;
using Kind = TrafficEntry::Kind;
namespace names = skin_names::main_window;
namespace hb = brisel_block;

// Expands to an unbraced if, so it has to stand as a whole statement at the top of a test; it
// skips rather than fails when the generated skin set is absent.
#define REQUIRE_SKIN_SET() \
  if (!testing::SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated"

// The result of save is not checked, so a failed screenshot never fails a test.
void SaveShot(MainWindow& window, const std::string& name) {
  QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
  window.grab().save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// (command, address, length) of every command the device received.
std::vector<std::array<int, 3>> Commands(const CommandDevice& device) {
  // Only Output entries count; byte 1 is the command, bytes 2 and 3 are the address read by
  // GetU16, and byte 4 is the length, so {5, 0x7E00, 10} is command 5 at 0x7E00 for ten bytes.
  std::vector<std::array<int, 3>> out;
  for (auto& e : device.Traffic())
    if (e.kind == Kind::Output) out.push_back({e.bytes[1], GetU16(&e.bytes[2]), e.bytes[4]});
  return out;
}
int CountOf(const CommandDevice& device, Kind kind) {
  int n = 0;
  for (auto& e : device.Traffic()) n += e.kind == kind;
  return n;
}

// An unchecked cast, correct only while the catalogue's Px2203 model is a TClassDeviceBrisel.
TClassDeviceBrisel& Hub(WindowRig& r) { return static_cast<TClassDeviceBrisel&>(r.Model(EmulatedModel::Px2203)); }

TEST(MainWindowStart, FirstArrivalOpensTheWindowUnlessHidden) {
  REQUIRE_SKIN_SET();
  // The same steps run once with the hide option and once without; only whether the first arrival
  // shows the window differs.
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "Hide" : "plain");
    WindowRig r(false, hide);
    ASSERT_TRUE(r.Start());
    EXPECT_FALSE(r.window.isVisible());
    EXPECT_FALSE(r.tray.ConfigAction()->isEnabled());
    r.Plug(EmulatedModel::Px2201);
    EXPECT_EQ(r.window.isVisible(), !hide);
    EXPECT_TRUE(r.tray.ConfigAction()->isEnabled());
    EXPECT_TRUE(r.tray.IsAvailableState());
    // CurrentDevice is the catalogue index of the shown device; Px2201 is expected at 1.
    EXPECT_EQ(r.program.Devices().CurrentDevice, 1);
    // The tray's "Config" opens it later in either case.
    r.tray.ConfigAction()->trigger();
    r.Settle();
    EXPECT_TRUE(r.window.isVisible());
  }
}

TEST(MainWindowStart, LastRemovalHidesTheWindowAndDisablesConfig) {
  REQUIRE_SKIN_SET();
  WindowRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2202);
  r.Plug(EmulatedModel::Px2203);
  ASSERT_TRUE(r.window.isVisible());
  EXPECT_EQ(r.program.Devices().CurrentDevice, 0);
  r.Unplug(EmulatedModel::Px2202);
  EXPECT_TRUE(r.window.isVisible());
  // When the shown device leaves, the remaining one at index 2 becomes current; with none left the
  // window hides and Config turns off.
  EXPECT_EQ(r.program.Devices().CurrentDevice, 2);
  r.Unplug(EmulatedModel::Px2203);
  EXPECT_FALSE(r.window.isVisible());
  EXPECT_FALSE(r.tray.ConfigAction()->isEnabled());
  EXPECT_FALSE(r.tray.IsAvailableState());
  // "Config" no longer opens anything.
  r.program.Devices().OpenMainWindow(true, false);
  EXPECT_FALSE(r.window.isVisible());
}

// The window that went to the tray with the last device comes back with the next one; one the
// user had put away stays there.
TEST(MainWindowStart, TheWindowComesBackWithTheNextDeviceWhenItWasOpen) {
  REQUIRE_SKIN_SET();
  for (bool openAtRemoval : {true, false}) {
    SCOPED_TRACE(openAtRemoval ? "open" : "put away");
    WindowRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2201);
    ASSERT_TRUE(r.window.isVisible());
    // Exit puts the window away, so the next arrival must not bring it back.
    if (!openAtRemoval) r.Click(names::kExit);
    r.Unplug(EmulatedModel::Px2201);
    EXPECT_FALSE(r.window.isVisible());
    r.Plug(EmulatedModel::Px2202);
    EXPECT_EQ(r.window.isVisible(), openAtRemoval);
    EXPECT_TRUE(r.tray.ConfigAction()->isEnabled());
    EXPECT_EQ(r.program.Devices().CurrentDevice, 0);
    // Gone and back once more: the same again.
    r.Unplug(EmulatedModel::Px2202);
    r.Plug(EmulatedModel::Px2202);
    EXPECT_EQ(r.window.isVisible(), openAtRemoval);
  }
}

// Each block builds its own rig, so each case starts from a fresh program, temporary folder and
// bus.
TEST(MainWindowHeader, SupportedUnsupportedAndVirtualDevices) {
  REQUIRE_SKIN_SET();
  {
    WindowRig r;
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2203);
    const QString fw = QString::fromStdString(FormatFirmwareVersion(r.Device(EmulatedModel::Px2203).Identity().version));
    EXPECT_EQ(r.Text(names::kSwFwVersion), QString("SW: %1\nFW: %2").arg(kProgramFileVersion, fw));
    EXPECT_EQ(r.Text(names::kHwVersion), "FW: " + fw);
    EXPECT_EQ(r.Text(names::kNotSupportCaption), "");
    EXPECT_EQ(r.Text(names::kDeviceCaption), QString::fromStdU16String(Hub(r).GetDisplayName()));
    // One device: no device switching.
    EXPECT_FALSE(r.window.MainSkin()->FindElement(names::kNextDevicePage)->visible);
    EXPECT_FALSE(r.window.MainSkin()->FindElement(names::kDeviceSelectPopup)->visible);
    EXPECT_EQ(r.window.MainSkin()->FindElement(names::kHwVersion)->styles[0].colour, 0xFFFFFFu);
    SaveShot(r.window, "main_window_hub");
  }
  {
    WindowRig r;
    ASSERT_TRUE(r.Start());
    // The version override makes the firmware unsupported; the header then shows it as FW: 0.01
    // and colours the version and device selector with 0x0000FF instead of 0xFFFFFF.
    r.Plug(EmulatedModel::Px2201, 0x0001);
    ASSERT_EQ(r.Model(EmulatedModel::Px2201).FirmwareSupported, 0);
    EXPECT_EQ(r.Text(names::kHwVersion), "FW: 0.01");
    EXPECT_EQ(r.Text(names::kNotSupportCaption), QString::fromStdU16String(r.language.GetText(265)));
    EXPECT_EQ(r.window.MainSkin()->FindElement(names::kHwVersion)->styles[0].colour, 0x0000FFu);  // red
    EXPECT_EQ(r.window.MainSkin()->FindElement(names::kDeviceSelectPopup)->styles[0].colour, 0x0000FFu);
    SaveShot(r.window, "main_window_mouse_unsupported_firmware");
  }
  {
    WindowRig r(true);
    ASSERT_TRUE(r.Start());
    r.Settle();
    // In demo mode nothing is plugged; calling the device change handler directly lets the
    // catalogue list the virtual devices.
    r.program.Devices().HidCtrlDeviceChange();
    r.Settle();
    EXPECT_TRUE(r.window.isVisible());
    EXPECT_EQ(r.Text(names::kSwFwVersion), QString("DEMO-SW: %1\nFW: (Virtual Device)").arg(kProgramFileVersion));
    EXPECT_EQ(r.Text(names::kSwVersion), QString("DEMO\n%1").arg(kProgramFileVersion));
    // All three listed: the device menu offers them in catalogue order.
    EXPECT_TRUE(r.window.MainSkin()->FindElement(names::kDeviceSelectPopup)->visible);
    r.Click(names::kDeviceSelectPopup);
    ASSERT_EQ(r.popupItems.size(), 3u);
    // The first item is the Px2202 model, the one the earlier tests show at catalogue index 0.
    EXPECT_EQ(r.popupItems[0], QString::fromStdU16String(r.Model(EmulatedModel::Px2202).GetDisplayName()));
    SaveShot(r.window, "main_window_demo");
  }
}

// Every test starts with the hub plugged, the window open and the hub's traffic cleared, so
// Commands sees only what the test itself causes.
class HubWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
    ASSERT_TRUE(r.Start());
    r.Plug(EmulatedModel::Px2203);
    ASSERT_TRUE(r.window.isVisible());
    device().ClearTraffic();
  }
  CommandDevice& device() { return r.Device(EmulatedModel::Px2203); }
  WindowRig r;
};

TEST_F(HubWindow, ApplyAndOkWriteTheChangedBlockAndStoreTheActiveProfile) {
  // Apply writes effect 7 and Ok writes effect 5. The two rounds share one rig, and a different
  // value each time keeps the second round a real change, since an unchanged block gets no command
  // 5 write.
  const std::pair<const char*, uint8_t> rounds[] = {{names::kApply, 7}, {names::kOk, 5}};
  for (auto [element, effect] : rounds) {
    SCOPED_TRACE(element);
    r.window.ShowMainWindow();
    Hub(r).SelectProfile(2);
    Hub(r).Profile(-1).Field(hb::kEffect) = effect;
    // Cleared after the edits so that only the click's traffic is checked.
    device().ClearTraffic();
    r.Click(element);
    r.Settle();
    auto cmds = Commands(device());
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], (std::array<int, 3>{2, 0, 0}));
    EXPECT_EQ(cmds[1], (std::array<int, 3>{5, 0x7E00, 10}));
    EXPECT_EQ(cmds[2], (std::array<int, 3>{7, 0, 0}));
    EXPECT_EQ(Hub(r).ActiveProfile, 2);
    // The -1 default makes a missing key fail the check.
    EXPECT_EQ(ReadIniInt(r.dir.path() / "Config_Brisel.ini", "Setting", "ActiveProfile", -1), 2);
    auto file = ReadFileBytes(Hub(r).ProfileFilePath(2));
    ASSERT_TRUE(file);
    // The hub block sits at byte 1084 of the profile file.
    EXPECT_EQ((*file)[1084 + hb::kEffect], effect);
    // The tick count follows the write.
    EXPECT_GE(CountOf(device(), Kind::SetFeature), 1);
    // Apply leaves the window open; Ok closes it.
    EXPECT_EQ(r.window.isVisible(), std::string(element) == names::kApply);
  }
}

TEST_F(HubWindow, ResetDiscardsTheEditsWithoutWriting) {
  // A snapshot of the file, to show that Reset leaves it byte for byte.
  const auto before = ReadFileBytes(Hub(r).ProfileFilePath(Hub(r).CurrentProfile));
  Hub(r).Profile(-1).Field(hb::kEffect) = 7;
  r.Click(names::kReset);
  r.Settle();
  for (auto& c : Commands(device())) EXPECT_NE(c[0], 5) << "no write";
  EXPECT_NE(Hub(r).Profile(-1).Field(hb::kEffect), 7);
  EXPECT_EQ(ReadFileBytes(Hub(r).ProfileFilePath(Hub(r).CurrentProfile)), before);
  EXPECT_TRUE(r.window.isVisible());
}

TEST_F(HubWindow, ResetDefaultAsksFirstAndResetsOnlyOnConfirmation) {
  Hub(r).Profile(-1).Field(hb::kEffect) = 7;
  // An answer of 0 declines the confirmation box: nothing may change, yet the box must still carry
  // the expected file and texts.
  r.boxAnswer = 0;
  r.Click(names::kResetDefault);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].file, "skin_message.ini");
  EXPECT_EQ(r.boxes[0].message, QString::fromStdU16String(r.language.GetText(138)));
  EXPECT_EQ(r.boxes[0].title, QString::fromStdU16String(r.language.GetText(90)));
  EXPECT_EQ(r.boxes[0].remark, QString::fromStdU16String(r.language.GetText(139)));
  EXPECT_EQ(Hub(r).Profile(-1).Field(hb::kEffect), 7);
  r.boxAnswer = 1;
  r.Click(names::kResetDefault);
  r.Settle();
  const BriselBlock defaults = DefaultBriselBlock();
  auto block = Hub(r).Profile(-1).Block();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), defaults.begin()));
}

// popupChoice 3 is the fourth item, so PROFILE4 becomes both the caption and the menu's default
// action.
TEST_F(HubWindow, ProfileSelectorListsFiveProfilesAndSelects) {
  r.popupChoice = 3;
  r.Click(names::kProfileSelect);
  ASSERT_EQ(r.popupItems.size(), 5u);
  EXPECT_EQ(r.popupItems[0], "PROFILE1");
  EXPECT_EQ(r.popupItems[4], "PROFILE5");
  EXPECT_EQ(Hub(r).CurrentProfile, 3);
  EXPECT_EQ(r.Text(names::kProfileSelect), "PROFILE4");
  EXPECT_EQ(r.window.ProfileMenu()->defaultAction(), r.window.ProfileMenu()->actions()[3]);
  // Selecting is not applying: the device and the stored active profile stay.
  for (auto& c : Commands(device())) EXPECT_NE(c[0], 5);
  // With 0 as the default, this passes when the key is absent or still 0.
  EXPECT_EQ(ReadIniInt(r.dir.path() / "Config_Brisel.ini", "Setting", "ActiveProfile", 0), 0);
}

TEST(MainWindowDevices, SwitchingByArrowsAndByTheDeviceMenu) {
  REQUIRE_SKIN_SET();
  WindowRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  r.Plug(EmulatedModel::Px2202);
  r.Plug(EmulatedModel::Px2203);
  Catalogue& c = r.program.Devices();
  ASSERT_EQ(c.CurrentDevice, 1);  // the first to arrive stays shown
  EXPECT_TRUE(r.window.MainSkin()->FindElement(names::kNextDevicePage)->visible);
  // The arrows wrap: from 1 to 2, then from 2 to 0, and back from 0 to 2.
  r.Click(names::kNextDevicePage);
  EXPECT_EQ(c.CurrentDevice, 2);
  EXPECT_EQ(r.Text(names::kDeviceCaption), QString::fromStdU16String(r.Model(EmulatedModel::Px2203).GetDisplayName()));
  r.Click(names::kNextDevicePage);
  EXPECT_EQ(c.CurrentDevice, 0);
  r.Click(names::kPrevDevicePage);
  EXPECT_EQ(c.CurrentDevice, 2);
  // popupChoice is passed as the index chosen in the device menu.
  r.popupChoice = 1;
  r.Click(names::kDeviceSelectPopup);
  EXPECT_EQ(c.CurrentDevice, 1);
  // The hub has one page: the other tabs take names no click matches.
  r.Click(names::kNextDevicePage);
  ASSERT_EQ(c.CurrentDevice, 2);
  EXPECT_TRUE(r.window.MainSkin()->FindElement("Page1") != nullptr);
  EXPECT_TRUE(r.window.MainSkin()->FindElement("[Yor-Remove-Page-1]") != nullptr);
  EXPECT_FALSE(r.window.MainSkin()->FindElement("[Yor-Remove-Page-1]")->enabled);
  r.Click(names::kPrevDevicePage);
  EXPECT_TRUE(r.window.MainSkin()->FindElement("Page3") != nullptr);
  // Selects each device in turn to take one screenshot per page.
  for (int i = 0; i < 3; ++i) {
    c.SelectDevice(i, true);
    const char* shots[] = {"main_window_keyboard", "main_window_mouse", "main_window_hub_with_others"};
    SaveShot(r.window, shots[i]);
  }
}

TEST(MainWindowLanguage, SwitchRecaptionsEverythingAtOnceAndIsStored) {
  REQUIRE_SKIN_SET();
  WindowRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201, 0x0001);
  ASSERT_EQ(r.language.CurrentTag(), kLanguageEnglish);
  EXPECT_EQ(r.Text(names::kLanguage), "ENGLISH");
  // Here popupChoice carries a language tag, not an item index, and the chosen callback receives
  // it unchanged.
  r.popupChoice = kLanguageJapanese;
  r.Click(names::kLanguage);
  ASSERT_EQ(r.popupItems.size(), 2u);
  EXPECT_EQ(r.language.CurrentTag(), kLanguageJapanese);
  const Language& l = r.language;
  EXPECT_EQ(r.Text(names::kLanguage), QString::fromStdU16String(l.GetText(1)));
  EXPECT_EQ(r.Text(names::kNotSupportCaption), QString::fromStdU16String(l.GetText(265)));
  EXPECT_EQ(r.Text(names::kProfileSelect), QString::fromStdU16String(l.GetText(86)) + "1");
  EXPECT_EQ(r.tray.ConfigAction()->text(), QString::fromStdU16String(l.GetText(5)));
  EXPECT_EQ(r.tray.ExitAction()->text(), QString::fromStdU16String(l.GetText(6)));
  // Checks that the caption really moved off its English text.
  EXPECT_NE(r.Text(names::kNotSupportCaption), "Unsupported firmware detected!");
  // The choice is stored in config_main.ini; -1 as the default makes a missing key fail.
  EXPECT_EQ(ReadIniInt(r.dir.path() / "config_main.ini", "Setting", "Language", -1), kLanguageJapanese);
  SaveShot(r.window, "main_window_mouse_japanese");
}

TEST(MainWindowMessages, SecondStartRequestsNeedTheGuardAndTheCode) {
  REQUIRE_SKIN_SET();
  WindowRig r(false, true);
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2203);
  ASSERT_FALSE(r.window.isVisible());
  // The fields are message, wParam and lParam. This show carries the right code but a changed
  // guard, and the end below carries the right guard but a wrong code; each is refused until both
  // are right.
  InstanceMessage show{kMessageShow, kInstanceCommonCode, kInstanceGuard ^ 0x10, {}};
  EXPECT_FALSE(r.window.HandleInstanceMessage(show));
  EXPECT_FALSE(r.window.isVisible());
  InstanceMessage end{kMessageEnd, kInstanceDeleteCode + 1, kInstanceGuard, {}};
  EXPECT_FALSE(r.window.HandleInstanceMessage(end));
  // A refused end leaves FinalClose false.
  EXPECT_FALSE(r.window.FinalClose());
  show.lParam = kInstanceGuard;
  EXPECT_TRUE(r.window.HandleInstanceMessage(show));
  EXPECT_TRUE(r.window.isVisible());
  end.wParam = kInstanceDeleteCode;
  EXPECT_TRUE(r.window.HandleInstanceMessage(end));
  EXPECT_TRUE(r.window.FinalClose());
  // An accepted end sets both FinalClose and DeleteOnExit and hides the window.
  EXPECT_TRUE(r.window.DeleteOnExit());
  EXPECT_FALSE(r.window.isVisible());
}

TEST(MainWindowMessages, CloseHidesAndDiscardsUntilTheFinalClose) {
  REQUIRE_SKIN_SET();
  WindowRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2203);
  Hub(r).Profile(-1).Field(hb::kEffect) = 7;
  // Exit only hides: FinalClose stays false and the unsaved effect is discarded.
  r.Click(names::kExit);
  EXPECT_FALSE(r.window.isVisible());
  EXPECT_FALSE(r.window.FinalClose());
  EXPECT_NE(Hub(r).Profile(-1).Field(hb::kEffect), 7);
  r.window.ShowMainWindow();
  r.Click(names::kCancel);
  EXPECT_FALSE(r.window.isVisible());
}

TEST(MainWindowBusy, NestsAndHoldsTheLightSyncClockOff) {
  REQUIRE_SKIN_SET();
  WindowRig r;
  ASSERT_TRUE(r.Start());
  CommandDevice& hub = r.Plug(EmulatedModel::Px2203);
  // Two enters and one leave leave a depth of 1: busy mode nests, so the window and tray stay
  // disabled until the last leave.
  r.window.EnterBusy();
  r.window.EnterBusy();
  r.window.LeaveBusy();
  EXPECT_EQ(r.window.BusyDepth(), 1);
  EXPECT_FALSE(r.window.isEnabled());
  EXPECT_FALSE(r.tray.Enabled());
  hub.ClearTraffic();
  // 25 virtual seconds without a SetFeature show that the tick count is held back the whole time,
  // not just delayed.
  r.Settle(25000);
  EXPECT_EQ(CountOf(hub, Kind::SetFeature), 0) << "no tick count while busy";
  r.window.LeaveBusy();
  EXPECT_TRUE(r.window.isEnabled());
  EXPECT_TRUE(r.tray.Enabled());
  r.Settle(1100);
  EXPECT_EQ(CountOf(hub, Kind::SetFeature), 1) << "retried within a second once idle";
  // A skin click handler that runs long counts as busy too.
  hub.ClearTraffic();
  // A clickHandlerDepth above zero counts as busy for the tick count; back at zero, a tick is sent
  // within 1100 ms.
  r.context.clickHandlerDepth = 1;
  r.Settle(12000);
  EXPECT_EQ(CountOf(hub, Kind::SetFeature), 0);
  r.context.clickHandlerDepth = 0;
  r.Settle(1100);
  EXPECT_EQ(CountOf(hub, Kind::SetFeature), 1);
}

TEST(MainWindowUpdate, UpdateToolShowsTheCountAndItsPictures) {
  REQUIRE_SKIN_SET();
  WindowRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2203);
  // A count above zero shows as the caption, with the count pictures; zero clears the caption and
  // restores the plain pictures.
  r.window.SetUpdateCount(2);
  TSkinButton* tool = r.window.MainSkin()->FindElement(names::kUpdateTool);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->caption, "2");
  EXPECT_TRUE(tool->visible);
  EXPECT_EQ(std::filesystem::path(tool->lastImageFiles[0]).filename(), names::kUpdateToolCountPictures[0]);
  r.window.SetUpdateCount(0);
  EXPECT_EQ(tool->caption, "");
  EXPECT_EQ(std::filesystem::path(tool->lastImageFiles[0]).filename(), names::kUpdateToolPictures[0]);
}

}  // namespace
}  // namespace merovane
