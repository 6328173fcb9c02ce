// The profile manager and the hub's page in the real program, clicked and typed by XTest on a
// private X server; the mouse and the hub live in merovane-emulator. Each is judged by device
// memory and files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "lighting/light_sync.h"
#include "device/assignment.h"
#include "device/function_menu.h"
#include "hub/brisel_profile.h"
#include "mouse/tavik_profile.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::XProgram;
namespace hub = emulated::px2203;
namespace px = emulated::px2201;

constexpr const char* kMouse = "PX-2201";
constexpr const char* kHub = "PX-2203";
constexpr const char* kMain = "skin_main.ini";
constexpr const char* kMouseAssignment = "Tavik/skin_assignment.ini";
constexpr const char* kHubPage = "Brisel/skin_backlight.ini";
constexpr const char* kProfiles = "skin_profile_manager.ini";
constexpr const char* kLightSync = "skin_synchronize.ini";

std::u16string Utf16At(const std::vector<uint8_t>& bytes, size_t at, size_t chars) {
  std::u16string s;
  for (size_t i = 0; i < chars && at + 2 * i + 1 < bytes.size(); ++i) {
    char16_t c = static_cast<char16_t>(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8);
    if (!c) break;
    s += c;
  }
  return s;
}

class DialogsByHand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XProgram;
    if (!x_->HaveDisplay()) return;
    XProgram::Options options;
    options.devices = {"px2201", "px2203"};
    started_ = x_->Start(options) && x_->WaitDeviceReady(kMouse) && x_->WaitDeviceReady(kHub);
    x_->CloseUpdateOffer(1500);
    // The mouse came first and is shown: its name in the header tells its pages from the hub's.
    if (auto main = x_->MainWindow(); started_ && main) {
      x_->Sync();
      mouseHeader_ = DeviceCaption(*main);
    }
  }
  static QImage DeviceCaption(const XProgram::Window& main) {
    return x_->Grab(main).copy(x_->RectOn(main, kMain, "Device Caption").translated(-main.rect.topLeft()));
  }
  // Brings the mouse's pages into the window (a test before may have left the hub's there).
  void ShowMouse() {
    for (int i = 0; i < 2 && DeviceCaption(main_) != mouseHeader_; ++i) {
      x_->Click(x_->At(main_, kMain, "Next Device Page"));
      x_->Sync();
    }
    ASSERT_EQ(DeviceCaption(main_), mouseHeader_) << "the window does not show the mouse";
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    if (!x_->HaveDisplay()) GTEST_SKIP() << "no Xvfb, openbox or XTest here";
    ASSERT_TRUE(started_) << x_->Why();
    auto main = x_->MainWindow();
    ASSERT_TRUE(main) << x_->Why();
    main_ = *main;
  }
  // The text a mouse profile file holds for the entry (the shown profile's: the others hold
  // none), launch path or send string as `item` says.
  static std::u16string EntryText(MenuItem item, size_t entry) {
    for (int number = 1; number <= 5; ++number) {
      TavikProfile file;
      const auto bytes = FileBytes(x_->ConfigDir() / ("Default" + std::to_string(number) + ".Tavik"));
      if (bytes.size() != file.bytes.size()) continue;
      std::copy(bytes.begin(), bytes.end(), file.bytes.begin());
      auto text = item == MenuItem::kAssignString ? file.SendString(entry) : file.LaunchPath(entry);
      if (!text.empty()) return text;
    }
    return {};
  }
  static inline XProgram* x_ = nullptr;
  static inline bool started_ = false;
  static inline QImage mouseHeader_;
  XProgram::Window main_;
};

// The profile manager: the second profile chosen, its name typed, OK: the profile file holds it.
TEST_F(DialogsByHand, ProfileManagerRenamesAProfile) {
  x_->Click(x_->At(main_, kMain, "Profile Management"));
  auto w = x_->WaitSkinWindow(kProfiles);
  ASSERT_TRUE(w) << x_->Why();
  // The name is typed: the dialog must have the keyboard first.
  x_->Activate(*w);
  x_->Click(x_->At(*w, kProfiles, "Profile2"));
  x_->Click(x_->At(*w, kProfiles, "Profile name"));
  x_->Key("ctrl+a");
  x_->Type("Arena");
  x_->Screenshot("x_profile_manager", w);
  x_->Click(x_->At(*w, kProfiles, "Ok"));
  ASSERT_TRUE(x_->WaitSkinWindowGone(kProfiles)) << x_->Why();
  EXPECT_TRUE(XProgram::WaitFor([&] {
    return Utf16At(FileBytes(x_->ConfigDir() / "Default2.Tavik"), TavikProfile::kNameOffset, TavikProfile::kNameChars) ==
           u"Arena";
  })) << x_->Why();
}

// The hub's page: its light switched off by its check box, previewed at once and stored in the
// hub on Apply.
TEST_F(DialogsByHand, HubLightSwitchedOffOnItsPage) {
  // The hub arrived second: the arrow beside the device picture shows it.
  x_->Click(x_->At(main_, kMain, "Next Device Page"));
  x_->Screenshot("x_hub_page", main_);
  auto memory = [&] { return x_->Memory(kHub); };
  ASSERT_GT(memory().size(), hub::kOn);
  const uint8_t before = memory()[hub::kOn];
  x_->Click(x_->PageAt(main_, kHubPage, "Backlight Effect OnOff"));
  x_->Click(x_->At(main_, kMain, "Apply"));
  EXPECT_TRUE(XProgram::WaitFor([&] { return memory()[hub::kOn] != before; })) << x_->Why();
  x_->Screenshot("x_hub_page_applied", main_);
}

// Light Sync's main path: the mouse and the hub (a stand's kind) chosen by their icons, the
// effect "Breathe" from its menu, a standard colour, OK. The file holds the record, and the last
// lighting each device was shown is the record's effect in the colour clicked.
TEST_F(DialogsByHand, LightSyncGivesTheChosenEffectAndColourToTheChosenDevices) {
  x_->Click(x_->At(main_, kMain, "Light Sync"));
  auto w = x_->WaitSkinWindow(kLightSync);
  ASSERT_TRUE(w) << x_->Why();
  const size_t mouseFrom = x_->TrafficCount(kMouse), hubFrom = x_->TrafficCount(kHub);
  x_->Click(x_->At(*w, kLightSync, "Device Icon Mouse"));
  x_->Click(x_->At(*w, kLightSync, "Device Icon Headset Stand"));
  // The effect menu, walked with keys once it is up: the second item.
  const size_t windows = x_->Windows().size();
  x_->Click(x_->At(*w, kLightSync, "Light Effect Select"));
  ASSERT_TRUE(XProgram::WaitFor([&] { return x_->Windows().size() > windows; })) << "no effect menu";
  x_->Sync(300);
  x_->Key("Down");
  x_->Key("Down");
  x_->Key("Return");
  ASSERT_TRUE(XProgram::WaitFor([&] { return x_->Windows().size() == windows; })) << "the menu stayed";
  // The grid takes clicks once the standard colours are chosen.
  x_->Click(x_->At(*w, kLightSync, "standard color"));
  x_->Click(x_->At(*w, kLightSync, "[1][3]"));
  const QColor clicked = x_->Grab(*w).pixelColor(x_->At(*w, kLightSync, "[1][3]") - w->rect.topLeft());
  x_->Screenshot("x_light_sync_chosen", w);
  x_->Click(x_->At(*w, kLightSync, "Ok"));
  ASSERT_TRUE(x_->WaitSkinWindowGone(kLightSync)) << x_->Why();

  std::optional<LightSyncData> record;
  ASSERT_TRUE(XProgram::WaitFor([&] {
    record = ParseLightSyncFile(FileBytes(x_->ConfigDir() / kLightSyncFile));
    return record && record->DeviceMask() != 0;
  })) << x_->Why();
  EXPECT_EQ(record->Effect(), static_cast<uint8_t>(LightSyncEffect::kBreathe));
  EXPECT_EQ(record->DeviceMask(), (1u << 1) | (1u << 8)) << "the mouse and the stand";
  const uint32_t colour = record->CurrentColour();
  EXPECT_EQ(colour, static_cast<uint32_t>(clicked.red() | clicked.green() << 8 | clicked.blue() << 16))
      << "the colour of the cell clicked";

  // What each device was shown last: its lighting preview report.
  auto lastPreview = [&](const char* device, size_t from, uint8_t reportId) {
    std::vector<uint8_t> last;
    for (const auto& t : x_->Traffic(device, from))
      if (t.kind == "set" && t.ok && !t.bytes.empty() && t.bytes[0] == reportId) last = t.bytes;
    return last;
  };
  TavikProfile mouse;
  mouse.SetEffectColour(colour);
  const auto toMouse = lastPreview(kMouse, mouseFrom, px::kPreviewReportId);
  ASSERT_GT(toMouse.size(), 1 + px::kEffectColour + 2) << "the mouse was shown nothing";
  EXPECT_EQ(toMouse[1 + px::kEffect], 2) << "the mouse's breathing effect";
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(toMouse[1 + px::kEffectColour + i], mouse.Setting(tavik_settings::kEffectColour + i)) << i;
  BriselProfile stand;
  stand.SetEffectColour(colour);
  const auto toHub = lastPreview(kHub, hubFrom, hub::kPreviewReportId);
  ASSERT_GT(toHub.size(), 1 + hub::kColour + 2) << "the hub was shown nothing";
  EXPECT_EQ(toHub[1 + hub::kEffect], 5) << "the hub's breathing effect";
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(toHub[1 + hub::kColour + i], stand.Field(hub::kColour + i)) << i;
}

// The function menu's text dialogs on the mouse's buttons: the item chosen from a button's menu,
// the text typed into the dialog's field, OK, Apply. The profile file holds the text for the
// button's entry and the mouse holds the request block that names that entry.
TEST_F(DialogsByHand, TextDialogFromTheFunctionMenuReachesTheProfileAndTheMouse) {
  const struct {
    MenuItem item;
    std::vector<std::string> keys;  // the item in the menu, from the top
    const char* skin;
    const char* button;
    size_t entry;
    const char* text;
  } rows[] = {
      {MenuItem::kAssignString, {"Down", "Down", "Down", "Return"}, "skin_send_string.ini", "Btn5", 4, "gg wp!"},
      {MenuItem::kAssignLaunch, {"Down", "Down", "Return"}, "skin_lanuch_program.ini", "Btn4", 3, "/usr/bin/xcalc"},
  };
  ShowMouse();
  x_->Click(x_->At(main_, kMain, "Page3"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.skin);
    auto w = x_->ChooseFromMenu(x_->PageAt(main_, kMouseAssignment, row.button), row.keys, row.skin);
    ASSERT_TRUE(w) << x_->Why();
    x_->Click(x_->At(*w, row.skin, "Gaming path to executeable"));
    x_->Key("ctrl+a");
    x_->Type(row.text);
    x_->Screenshot(std::string("x_text_dialog_") + row.button, w);
    x_->Click(x_->At(*w, row.skin, "Ok"));
    ASSERT_TRUE(x_->WaitSkinWindowGone(row.skin)) << x_->Why();
    x_->Click(x_->At(main_, kMain, "Apply"));

    AssignmentEntry expected{};
    ASSERT_TRUE(AssignHostRequest(expected, row.item, row.entry));
    const AssignmentBlock block = EntryBlock(expected);
    const size_t used = kBlockEventsOffset + 2 * BlockEventCount(block);
    const size_t at = px::kButtonsAddress + px::kButtonBlockSize * row.entry;
    EXPECT_TRUE(XProgram::WaitFor([&] {
      auto memory = x_->Memory(kMouse);
      return memory.size() >= at + used && std::equal(block.begin(), block.begin() + static_cast<long>(used),
                                                      memory.begin() + static_cast<long>(at));
    })) << x_->Why();
    const std::u16string text(row.text, row.text + std::strlen(row.text));
    std::u16string inFile;
    EXPECT_TRUE(XProgram::WaitFor([&] {
      inFile = EntryText(row.item, row.entry);
      return inFile == text;
    })) << "the profile file holds \"" << QString::fromStdU16String(inFile).toStdString() << '"';
  }
  x_->Screenshot("x_text_dialogs_applied", main_);
}

// Escape and Enter in each dialog after an edit in it: the dialog is either left whole (Escape:
// closed with nothing stored, at the latest by a second Escape when the first brought an edit's
// stored text back; Enter in a field: still open, nothing stored yet) or confirmed whole (every
// part of the edit stored); after the main window's Apply no file and no device memory holds
// part of an edit that was not confirmed.
TEST_F(DialogsByHand, EscapeAndEnterLeaveNoDialogHalfApplied) {
  // The profile and Light Sync files and both devices' memory.
  auto stored = [&] {
    std::map<std::string, std::vector<uint8_t>> all;
    for (const auto& f : fs::directory_iterator(x_->ConfigDir()))
      if (f.path().extension() != ".ini") all[f.path().filename().string()] = FileBytes(f.path());
    all["mouse memory"] = x_->Memory(kMouse);
    all["hub memory"] = x_->Memory(kHub);
    return all;
  };
  auto profile = [&](int number) {
    TavikProfile r;
    const auto bytes = FileBytes(x_->ConfigDir() / ("Default" + std::to_string(number) + ".Tavik"));
    if (bytes.size() == r.bytes.size()) std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
    return r;
  };
  auto lightSync = [&] {
    return ParseLightSyncFile(FileBytes(x_->ConfigDir() / kLightSyncFile)).value_or(LightSyncData{});
  };
  constexpr const char* kString = "skin_send_string.ini";
  struct Dialog {
    const char* name;
    const char* skin;
    std::function<std::optional<XProgram::Window>()> open;
    std::function<void(const XProgram::Window&)> edit;
    std::function<bool()> confirmed;  // every part of the edit is stored
  };
  LightSyncData syncBefore;
  const Dialog dialogs[] = {
      {"profile manager", kProfiles,
       [&] {
         x_->Click(x_->At(main_, kMain, "Profile Management"));
         return x_->WaitSkinWindow(kProfiles);
       },
       [&](const XProgram::Window& w) {
         x_->Click(x_->At(w, kProfiles, "Profile3"));
         x_->Click(x_->At(w, kProfiles, "Profile name"));
         x_->Key("ctrl+a");
         x_->Type("Half");
       },
       [&] { return profile(3).Name() == u"Half"; }},
      {"send string", kString,
       [&] {
         ShowMouse();
         x_->Click(x_->At(main_, kMain, "Page3"));
         return x_->ChooseFromMenu(x_->PageAt(main_, kMouseAssignment, "Btn6"), {"Down", "Down", "Down", "Return"},
                                   kString);
       },
       [&](const XProgram::Window& w) {
         x_->Click(x_->At(w, kString, "Gaming path to executeable"));
         x_->Type("half");
       },
       [&] { return EntryText(MenuItem::kAssignString, 5) == u"half"; }},
      {"Light Sync", kLightSync,
       [&] {
         syncBefore = lightSync();
         x_->Click(x_->At(main_, kMain, "Light Sync"));
         return x_->WaitSkinWindow(kLightSync);
       },
       [&](const XProgram::Window& w) {
         x_->Click(x_->At(w, kLightSync, "Device Icon Mouse"));
         x_->Click(x_->At(w, kLightSync, "standard color"));
         x_->Click(x_->At(w, kLightSync, "[2][2]"));
       },
       [&] {
         const LightSyncData now = lightSync();
         return now.DeviceMask() == (syncBefore.DeviceMask() ^ 2u) && now.CurrentColour() != syncBefore.CurrentColour();
       }},
  };
  for (const Dialog& d : dialogs) {
    for (const char* key : {"Escape", "Return"}) {
      SCOPED_TRACE(std::string(d.name) + ", " + key);
      // What the window holds already (a confirmed Light Sync's look, say) goes to the devices
      // first, so that the Apply below shows only what the dialog left behind.
      x_->Click(x_->At(main_, kMain, "Apply"));
      x_->Sync(300);
      const auto before = stored();
      auto w = d.open();
      ASSERT_TRUE(w) << x_->Why();
      d.edit(*w);
      x_->Key(key);
      bool closed = x_->WaitSkinWindowGone(d.skin, 1500);
      if (!closed && std::string(key) == "Escape") {
        EXPECT_EQ(stored(), before) << "stored while the dialog is still open";
        x_->Key(key);
        closed = x_->WaitSkinWindowGone(d.skin, 1500);
      }
      x_->Screenshot(std::string("x_dialog_key_") + (closed ? "closed_" : "open_") + d.skin, closed ? main_ : *w);
      if (std::string(key) == "Escape") EXPECT_TRUE(closed) << "two Escapes left the dialog open";
      if (!closed) {
        EXPECT_EQ(stored(), before) << "stored while the dialog is still open";
        x_->Click(x_->At(*w, d.skin, "Cancel"));
        ASSERT_TRUE(x_->WaitSkinWindowGone(d.skin)) << x_->Why();
      }
      x_->Click(x_->At(main_, kMain, "Apply"));
      x_->Sync(300);
      if (closed && std::string(key) == "Return") {
        EXPECT_TRUE(XProgram::WaitFor(d.confirmed)) << "Enter closed the dialog without storing all of it";
      } else {
        EXPECT_FALSE(d.confirmed());
        EXPECT_EQ(stored(), before) << "a dialog left without confirming stored something";
      }
    }
  }
}

}  // namespace
}  // namespace merovane
