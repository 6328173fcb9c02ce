// The mouse's pages in the real program, clicked and typed by XTest on a private X server; the
// mouse lives in merovane-emulator, and each change is judged by the mouse's memory, its traffic
// and the profile file.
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
namespace px = emulated::px2201;

constexpr const char* kMouse = "PX-2201";
constexpr const char* kPerformance = "Tavik/skin_performance.ini";

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One program and one mouse for the whole suite: the cases follow each other as one user's session.
class MouseByHand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XProgram;
    if (!x_->HaveDisplay()) return;
    XProgram::Options options;
    options.devices = {"px2201"};
    started_ = x_->Start(options) && x_->WaitDeviceReady(kMouse);
    x_->CloseUpdateOffer();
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
  uint8_t MemorySetting(size_t offset) const {
    auto memory = x_->Memory(kMouse);
    return memory.size() > px::kSettingsAddress + offset ? memory[px::kSettingsAddress + offset] : 0xEE;
  }
  uint8_t FileSetting(size_t offset) const {
    auto bytes = FileBytes(x_->ConfigDir() / "Default1.Tavik");
    size_t at = TavikProfile::kSettingsOffset + offset;
    return bytes.size() == TavikProfile::kSize ? bytes[at] : 0xEE;
  }

  static inline XProgram* x_ = nullptr;
  static inline bool started_ = false;
  XProgram::Window main_;
};

TEST_F(MouseByHand, DpiTypedIntoItsBoxReachesTheMouseAndTheProfileOnApply) {
  x_->Click(x_->At(main_, "skin_main.ini", "Page1"));
  QPoint edit = x_->PageAt(main_, kPerformance, "DPI2 Edit");
  ASSERT_FALSE(edit.isNull());
  const uint8_t before = MemorySetting(px::kDpiLevels + 5);  // level 2's DPI code
  ASSERT_NE(before, 22) << "the mouse already holds 2300 DPI at level 2";
  size_t mark = x_->TrafficCount(kMouse);

  x_->Click(edit);
  x_->Key("ctrl+a");
  x_->Type("2300");
  x_->Screenshot("x_mouse_performance_dpi_typed", main_);
  EXPECT_EQ(x_->CountCommands(kMouse, emulated::command::kWriteSettings, mark), 0u) << "nothing is written before Apply";
  x_->Click(x_->At(main_, "skin_main.ini", "Apply"));

  // 2300 DPI is code 22 (hundreds minus one), in the mouse and in the profile file.
  EXPECT_TRUE(XProgram::WaitFor([&] { return MemorySetting(px::kDpiLevels + 5) == 22; })) << x_->Why();
  EXPECT_TRUE(XProgram::WaitFor([&] { return FileSetting(tavik_settings::DpiValue(1)) == 22; }));
  EXPECT_GE(x_->CountCommands(kMouse, emulated::command::kBeginWrite, mark), 1u);
  EXPECT_GE(x_->CountCommands(kMouse, emulated::command::kEndWrite, mark), 1u);
  x_->Screenshot("x_mouse_performance_dpi_applied", main_);
}

}  // namespace
}  // namespace merovane
