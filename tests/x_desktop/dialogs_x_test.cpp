// The profile manager and the hub's page in the real program, clicked and typed by XTest on a
// private X server; the mouse and the hub live in merovane-emulator. Each is judged by device
// memory and files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mouse/tavik_profile.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::XProgram;
namespace hub = emulated::px2203;

constexpr const char* kMouse = "PX-2201";
constexpr const char* kHub = "PX-2203";
constexpr const char* kMain = "skin_main.ini";
constexpr const char* kHubPage = "Brisel/skin_backlight.ini";
constexpr const char* kProfiles = "skin_profile_manager.ini";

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

}  // namespace
}  // namespace merovane
