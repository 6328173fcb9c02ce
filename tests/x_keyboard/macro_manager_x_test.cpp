// The keyboard's macro keys and the macro manager in the real program, clicked and typed by
// XTest on a private X server; the keyboard lives in merovane-emulator. A macro recorded from
// typed keys is judged by the library file, the profile file and the keyboard's memory.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "device/assignment.h"
#include "device/function_menu.h"
#include "macros/macro_library.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::XProgram;
namespace kb = emulated::px2202;

constexpr const char* kKeyboard = "PX-2202";
constexpr const char* kMain = "skin_main.ini";
constexpr const char* kAssignment = "Quorl/skin_assignment.ini";
constexpr const char* kManager = "skin_macro_manager.ini";

std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeyboardByHand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XProgram;
    if (!x_->HaveDisplay()) return;
    XProgram::Options options;
    options.devices = {"px2202"};
    started_ = x_->Start(options) && x_->WaitDeviceReady(kKeyboard);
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
  // Macro key k's block as the keyboard holds it.
  std::vector<uint8_t> MemoryBlock(size_t k) const {
    auto memory = x_->Memory(kKeyboard);
    size_t at = kb::kBlocksAddress + kb::kBlockSize * k;
    if (memory.size() < at + kb::kBlockSize) return {};
    return {memory.begin() + static_cast<long>(at), memory.begin() + static_cast<long>(at + kb::kBlockSize)};
  }

  static inline XProgram* x_ = nullptr;
  static inline bool started_ = false;
  XProgram::Window main_;
};

// A new macro from the first macro key's menu: New, its name typed, START, keys typed with
// pauses, STOP, SAVE. The library file holds it with its key events, the key holds it, and Apply
// writes it into the keyboard.
TEST_F(KeyboardByHand, MacroRecordedInTheManagerIsSavedAssignedAndApplied) {
  x_->Click(x_->At(main_, kMain, "Page3"));
  const auto before = MemoryBlock(0);
  ASSERT_FALSE(before.empty());
  // "Macro manager", the first item of the key's menu.
  auto manager = x_->ChooseFromMenu(x_->PageAt(main_, kAssignment, "Macro Button1"), {"Down", "Return"}, kManager);
  ASSERT_TRUE(manager) << x_->Why();
  x_->Screenshot("x_macro_manager_opened", manager);

  x_->Click(x_->At(*manager, kManager, "BUTTON_New"));
  x_->Type("Hello");
  x_->Key("Return");
  x_->Click(x_->At(*manager, kManager, "BUTTON_Delay_ON"));  // the pauses between the keys too
  x_->Click(x_->At(*manager, kManager, "BUTTON_Record_Start"));
  x_->Type("ab", 120);
  x_->Key("Tab");
  x_->Screenshot("x_macro_manager_recording", manager);
  x_->Click(x_->At(*manager, kManager, "BUTTON_Record_Stop"));
  x_->Screenshot("x_macro_manager_recorded", manager);
  x_->Click(x_->At(*manager, kManager, "Ok"));
  ASSERT_TRUE(x_->WaitSkinWindowGone(kManager)) << x_->Why();

  // The library file: one macro "Hello" whose events are the keys typed, pressed and released.
  std::optional<MacroLibraryImage> library;
  ASSERT_TRUE(XProgram::WaitFor([&] {
    auto bytes = FileBytes(x_->ConfigDir() / kMacroLibraryFile);
    library = ParseMacroLibrary(bytes);
    return library && library->count >= 1;
  })) << x_->Why();
  const MacroRecord& record = library->entries[0];
  EXPECT_EQ(RecordName(record), u"Hello");
  const AssignmentBlock block = RecordBlock(record);
  EXPECT_EQ(BlockKind(block), kKindMacro);
  size_t presses = 0, releases = 0;
  for (size_t i = 0; i < BlockEventCount(block); ++i) {
    const uint16_t w = BlockEventWord(block, i);
    presses += (w >> 14) == static_cast<uint16_t>(EventAction::kPress);
    releases += (w >> 14) == static_cast<uint16_t>(EventAction::kRelease);
  }
  EXPECT_EQ(presses, 3u) << "a, b and Tab";
  EXPECT_EQ(releases, 3u);
  size_t delays = 0;
  for (size_t i = 0; i < BlockEventCount(block); ++i) delays += (BlockEventWord(block, i) >> 14) == 3;
  EXPECT_GE(delays, 2u) << "the pauses between the keys";

  x_->Click(x_->At(main_, kMain, "Apply"));
  EXPECT_TRUE(XProgram::WaitFor([&] { return MemoryBlock(0) != before; })) << x_->Why();
  const auto after = MemoryBlock(0);
  ASSERT_GT(after.size(), kBlockCountOffset);
  EXPECT_EQ(after[kBlockKindOffset] & 0x7F, kKindMacro);
  x_->Screenshot("x_keyboard_macro_assigned", main_);
}

}  // namespace
}  // namespace merovane
