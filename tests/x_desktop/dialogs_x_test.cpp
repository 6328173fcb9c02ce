// The profile manager and the hub's page in the real program, clicked and typed by XTest on a
// private X server; the mouse and the hub live in merovane-emulator. Each is judged by device
// memory and files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lighting/light_sync.h"
#include "hub/brisel_profile.h"
#include "mouse/tavik_profile.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::XProgram;
namespace hub = emulated::px2203;
namespace px = emulated::px2201;

constexpr const char* kMouse = "PX-2201";
constexpr const char* kHub = "PX-2203";
constexpr const char* kMain = "skin_main.ini";
constexpr const char* kHubPage = "Brisel/skin_backlight.ini";
constexpr const char* kProfiles = "skin_profile_manager.ini";
constexpr const char* kLightSync = "skin_synchronize.ini";

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  static inline XProgram* x_ = nullptr;
  static inline bool started_ = false;
  XProgram::Window main_;
};

// The profile manager: the second profile chosen, its name typed, OK: the profile file holds it.
TEST_F(DialogsByHand, ProfileManagerRenamesAProfile) {
  x_->Click(x_->At(main_, kMain, "Profile Management"));
  auto w = x_->WaitSkinWindow(kProfiles);
  ASSERT_TRUE(w) << x_->Why();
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

}  // namespace
}  // namespace merovane
