// The window and the command-line tool on one running program, driven as a user and a script
// would: XTest clicks on the generated skin of the real `merovane`, the real `merovane-cli` handing
// its commands over, the mouse living in merovane-emulator. Each sequence is judged by the mouse's
// memory, the profile files and what the tool answers.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "mouse/mouse_rules.h"
#include "mouse/tavik_profile.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::XProgram;
namespace px = emulated::px2201;
namespace ts = tavik_settings;

constexpr const char* kMouse = "PX-2201";
constexpr const char* kPerformance = "Tavik/skin_performance.ini";
constexpr const char* kMain = "skin_main.ini";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OneModelByHand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XProgram;
    if (!x_->HaveDisplay()) return;
    XProgram::Options options;
    options.devices = {"px2201"};
    started_ = x_->Start(options) && x_->WaitDeviceReady(kMouse);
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
  uint8_t Memory(size_t offset) const {
    auto memory = x_->Memory(kMouse);
    return memory.size() > px::kSettingsAddress + offset ? memory[px::kSettingsAddress + offset] : 0xEE;
  }
  std::u16string FileName(int profile) const {
    auto bytes = FileBytes(x_->ConfigDir() / ("Default" + std::to_string(profile + 1) + ".Tavik"));
    TavikProfile r;
    if (bytes.size() != r.bytes.size()) return u"?";
    std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
    return r.Name();
  }
  void ClickPage(const char* element) { x_->Click(x_->PageAt(main_, kPerformance, element)); }
  void ClickMain(const char* element) { x_->Click(x_->At(main_, kMain, element)); }

  static XProgram* x_;
  static bool started_;
  XProgram::Window main_;
};

XProgram* OneModelByHand::x_ = nullptr;
bool OneModelByHand::started_ = false;

// Each sequence leaves the window without unapplied edits, as the next one expects.
TEST_F(OneModelByHand, TheWindowAndHandedOverCommandsNeverUndoEachOther) {
  struct Sequence {
    const char* name;
    std::function<void()> run;
  };
  const Sequence sequences[] = {
      {"edit, read, Apply: the read leaves the edit, Apply writes it",
       [&] {
         ClickPage("Sensor LiftOff High");
         auto shown = x_->Cli({"profile", "show", "mouse", "--json"});
         EXPECT_EQ(shown.status, 0) << shown.err;
         EXPECT_TRUE(Has(shown.out, "\"pendingEdits\": true")) << shown.out;
         EXPECT_TRUE(Has(shown.out, "\"lift-off\": \"auto\"")) << "the stored value: " << shown.out;
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return Memory(ts::kLiftOff) == 2; })) << int(Memory(ts::kLiftOff));
       }},
      {"a change the window holds is refused until Apply",
       [&] {
         ClickPage("Sensor LiftOff Low");
         auto set = x_->Cli({"profile", "set", "mouse", "name=Script"});
         EXPECT_EQ(set.status, 1);
         EXPECT_TRUE(Has(set.err, "unapplied edits of PX-2201 profile 0: Apply or Cancel them")) << set.err;
         EXPECT_NE(FileName(0), u"Script");
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return Memory(ts::kLiftOff) == 1; }));
         EXPECT_EQ(x_->Cli({"profile", "set", "mouse", "name=Script"}).status, 0);
         EXPECT_EQ(FileName(0), u"Script");
       }},
      {"set, then a window edit and Apply: the command's values stay",
       [&] {
         auto set = x_->Cli({"profile", "set", "mouse", "dpi.0=700", "report-rate=500", "lift-off=auto"});
         ASSERT_EQ(set.status, 0) << set.err;
         EXPECT_TRUE(XProgram::WaitFor([&] { return Memory(ts::DpiValue(0)) == 6; }));
         x_->Screenshot("live_model_after_set", main_);
         // The angle-snapping slider clicked at its right end: position 4.
         x_->Click(x_->PageAt(main_, kPerformance, "Sensor Angle Snapping TrackBar", 0.98));
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return Memory(ts::kAngleSnapping) == 4; })) << int(Memory(ts::kAngleSnapping));
         x_->Screenshot("live_model_after_apply", main_);
         // Apply wrote the page, which showed what the command set: nothing went back to 800 Hz.
         EXPECT_EQ(Memory(ts::DpiValue(0)), 6);
         EXPECT_EQ(ReportRateHz(Memory(ts::kReportRate)), 500);
         EXPECT_EQ(Memory(ts::kLiftOff), 0);
       }},
      {"the profile manager open: a rename is refused, its OK writes no older copy",
       [&] {
         ClickMain("Profile Management");
         auto dialog = x_->WaitSkinWindow("skin_profile_manager.ini");
         ASSERT_TRUE(dialog) << x_->Why();
         auto set = x_->Cli({"profile", "set", "mouse", "3", "name=FromCLI"});
         EXPECT_EQ(set.status, 1);
         EXPECT_TRUE(Has(set.err, "the profile manager is open")) << set.err;
         x_->Click(x_->At(*dialog, "skin_profile_manager.ini", "Ok"));
         EXPECT_TRUE(x_->WaitSkinWindowGone("skin_profile_manager.ini"));
         EXPECT_NE(FileName(3), u"FromCLI");
         EXPECT_EQ(x_->Cli({"profile", "set", "mouse", "3", "name=FromCLI"}).status, 0);
         EXPECT_EQ(FileName(3), u"FromCLI");
       }},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    s.run();
  }
}

}  // namespace
}  // namespace merovane
