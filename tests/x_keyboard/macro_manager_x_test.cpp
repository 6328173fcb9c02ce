// The keyboard's macro keys and the macro manager in the real program, clicked and typed by
// XTest on a private X server; the keyboard lives in merovane-emulator. A macro recorded from
// typed keys is judged by the library file, the profile file and the keyboard's memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "device/assignment.h"
#include "device/function_menu.h"
#include "macros/macro_library.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::XProgram;
namespace kb = emulated::px2202;

constexpr const char* kKeyboard = "PX-2202";
constexpr const char* kMain = "skin_main.ini";
constexpr const char* kAssignment = "Quorl/skin_assignment.ini";
constexpr const char* kManager = "skin_macro_manager.ini";

// The bounding box of the pixels that differ between two pictures of one place.
QRect Changed(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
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

  // The library file as it is now; the macro named `name`, when it holds one.
  static std::optional<MacroRecord> SavedMacro(const std::u16string& name) {
    auto library = ParseMacroLibrary(FileBytes(x_->ConfigDir() / kMacroLibraryFile));
    if (!library) return std::nullopt;
    for (size_t i = 0; i < library->count; ++i)
      if (RecordName(library->entries[i]) == name) return library->entries[i];
    return std::nullopt;
  }
  static int SavedIndex(const std::u16string& name) {
    auto library = ParseMacroLibrary(FileBytes(x_->ConfigDir() / kMacroLibraryFile));
    for (size_t i = 0; library && i < library->count; ++i)
      if (RecordName(library->entries[i]) == name) return static_cast<int>(i);
    return -1;
  }
  static std::vector<uint16_t> Events(const MacroRecord& record) {
    const AssignmentBlock block = RecordBlock(record);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < BlockEventCount(block); ++i) words.push_back(BlockEventWord(block, i));
    return words;
  }
  // What the window draws in a rectangle of the screen.
  static QImage Region(const XProgram::Window& w, const QRect& onScreen) {
    return x_->Grab(w).copy(onScreen.translated(-w.rect.topLeft()));
  }
  // Opens the macro manager from the first macro key's menu.
  std::optional<XProgram::Window> OpenManager() {
    x_->Click(x_->At(main_, kMain, "Page3"));
    return x_->ChooseFromMenu(x_->PageAt(main_, kAssignment, "Macro Button1"), {"Down", "Return"}, kManager);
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

// A pause changed in the event list and saved: 250 typed into the row's delay edit, committed by
// Enter (the main or the keypad one) or by a click on the window's face, a key typed after it,
// then SAVE. The edit is
// opened on a recorded pause by a double click, or on a new one by "Insert_Delay". The library
// file holds the pause as 250 ms and nothing else of the macro moved.
TEST_F(KeyboardByHand, DelayEditedInTheEventListIsCommittedAndSaved) {
  const struct {
    const char* name;
    bool reopen;         // the macro of that name, saved before, chosen in the list
    bool insert;         // a new pause from "Insert_Delay" before the recorded one
    const char* commit;  // a key, or nullptr for a click on the face
    const char* typed;
  } ways[] = {
      {"DoubleReturn", false, false, "Return", "250"},
      {"DoubleKeypad", false, false, "KP_Enter", "250"},
      {"DoubleFace", false, false, nullptr, "250"},
      {"InsertReturn", false, true, "Return", "250"},
      {"DoubleReturn", true, false, "Return", "500"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    auto manager = OpenManager();
    ASSERT_TRUE(manager) << x_->Why();
    const std::u16string name(way.name, way.name + std::strlen(way.name));
    if (way.reopen) {
      // The list shows the library's macros in its order, one per item height.
      const int at = SavedIndex(name);
      ASSERT_GE(at, 0);
      const QRect item = x_->RectOn(*manager, kManager, "BUTTON_List_MacroName ItemHeight");
      x_->Click(item.center() + QPoint(0, item.height() * at));
    } else {
      x_->Click(x_->At(*manager, kManager, "BUTTON_New"));
      x_->Type(way.name);
      x_->Key("Return");
      x_->Click(x_->At(*manager, kManager, "BUTTON_Delay_ON"));
      x_->Click(x_->At(*manager, kManager, "BUTTON_Record_Start"));
      // q held a moment, as a person holds a key: the pause between its press and release.
      x_->KeyDown("q");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      x_->KeyUp("q");
      x_->Click(x_->At(*manager, kManager, "BUTTON_Record_Stop"));
    }
    // q down, the pause, q up. The rows' height is the font's: the first row clicked, then Down,
    // changes the drawing of exactly the first two rows.
    const QRect list = x_->RectOn(*manager, kManager, "BUTTON_List_key_sequence_ex");
    const QRect header = x_->RectOn(*manager, kManager, "BUTTON_List_key_sequence_ex_Key");
    x_->Click(QPoint(header.center().x(), header.bottom() + 6));
    const QImage first = Region(*manager, list);
    x_->Key("Down");
    const QRect rows = Changed(first, Region(*manager, list));
    ASSERT_FALSE(rows.isEmpty()) << "Down moved no selection";
    if (way.insert) {
      x_->Click(x_->At(*manager, kManager, "Insert_Delay"));
    } else {
      x_->DoubleClick(QPoint(header.center().x(), list.top() + rows.top() + rows.height() * 3 / 4));
    }
    x_->Key("ctrl+a");
    x_->Type(way.typed);
    if (way.commit) {
      x_->Key(way.commit);
    } else {
      x_->Click(x_->At(*manager, kManager, "Caption Macro Data", 0.9));
    }
    // The edit is closed: a key typed now is no digit of the pause (SAVE would commit an edit
    // still open, so this is what tells a commit by Enter from one by SAVE).
    x_->Type("9");
    x_->Screenshot(std::string("x_macro_delay_") + way.name + (way.reopen ? "_reopened" : ""), manager);
    x_->Click(x_->At(*manager, kManager, "Ok"));
    ASSERT_TRUE(x_->WaitSkinWindowGone(kManager)) << x_->Why();

    const size_t events = way.insert ? 4 : 3;
    std::vector<uint16_t> words;
    EXPECT_TRUE(XProgram::WaitFor([&] {
      auto saved = SavedMacro(name);
      if (saved) words = Events(*saved);
      return words.size() == events && WordAction(words[1]) == EventAction::kDelay &&
             WordDelayMs(words[1]) == std::stoi(way.typed);
    })) << "events " << ::testing::PrintToString(words) << x_->Why();
    if (words.size() != events) continue;
    EXPECT_EQ(WordAction(words.front()), EventAction::kPress);
    EXPECT_EQ(WordAction(words.back()), EventAction::kRelease);
    if (way.insert) {
      EXPECT_EQ(WordAction(words[2]), EventAction::kDelay) << "the recorded pause stays";
    }
  }
}

// A recording while the user clicks every other element of the manager, double-clicks the event
// list and drags from one option to the next: only the keys typed are recorded, and the
// recording runs on until STOP. Elements that end the window (OK, CANCEL, its close box) and STOP
// are left out.
TEST_F(KeyboardByHand, ClicksDuringARecordingRecordNothing) {
  auto manager = OpenManager();
  ASSERT_TRUE(manager) << x_->Why();
  x_->Click(x_->At(*manager, kManager, "BUTTON_New"));
  x_->Type("Stray");
  x_->Key("Return");
  x_->Click(x_->At(*manager, kManager, "BUTTON_Delay_OFF"));  // keys only, no pauses
  x_->Click(x_->At(*manager, kManager, "BUTTON_Record_Start"));
  x_->Type("z");
  // STOP as it is drawn while the recording runs, and the event list's column captions.
  auto stop = [&] { return Region(*manager, x_->RectOn(*manager, kManager, "BUTTON_Record_Stop")); };
  auto captions = [&] {
    return Region(*manager, x_->RectOn(*manager, kManager, "BUTTON_List_key_sequence_ex_No") |
                                x_->RectOn(*manager, kManager, "BUTTON_List_key_sequence_ex_Key"));
  };
  const QImage recording = stop();
  const size_t windows = x_->Windows().size();
  const auto layout = x_->Skin(kManager);
  for (const auto& e : layout.elements()) {
    if (e.name == "Ok" || e.name == "Cancel" || e.name == "Exit" || e.name == "BUTTON_Record_Stop") continue;
    const QImage shown = captions();
    x_->Click(x_->At(*manager, kManager, e.name));
    // A window a click opened (a menu, a question) is a failure, shut again.
    if (x_->Windows().size() > windows) {
      ADD_FAILURE() << e.name << " opened a window while recording";
      x_->Key("Escape");
      XProgram::WaitFor([&] { return x_->Windows().size() == windows; }, 3000);
    }
    EXPECT_EQ(stop(), recording) << "the recording stopped at a click on " << e.name;
    EXPECT_EQ(captions(), shown) << "a click on " << e.name << " drew over the event list's captions";
  }
  x_->DoubleClick(x_->At(*manager, kManager, "BUTTON_List_key_sequence_ex"));
  EXPECT_EQ(stop(), recording) << "the recording stopped at a double click on the event list";
  // A press on an option that does not take it (all are off while recording) holds the window's
  // face: the drag moves the window, which is then found again.
  const QRect was = manager->rect;
  x_->Drag(x_->At(*manager, kManager, "Record Before"), x_->At(*manager, kManager, "Record After"));
  XProgram::WaitFor([&] {
    manager = x_->WaitSkinWindow(kManager);
    return manager && manager->rect != was;
  }, 3000);
  ASSERT_TRUE(manager);
  EXPECT_EQ(stop(), recording) << "the recording stopped at a drag";
  x_->Screenshot("x_macro_recording_clicked", manager);
  x_->Type("x");
  x_->Click(x_->At(*manager, kManager, "BUTTON_Record_Stop"));
  x_->Click(x_->At(*manager, kManager, "Ok"));
  ASSERT_TRUE(x_->WaitSkinWindowGone(kManager)) << x_->Why();

  std::vector<uint16_t> words;
  EXPECT_TRUE(XProgram::WaitFor([&] {
    auto saved = SavedMacro(u"Stray");
    if (saved) words = Events(*saved);
    return words.size() == 4;
  })) << "events " << ::testing::PrintToString(words) << x_->Why();
  if (words.size() == 4) {
    EXPECT_EQ(WordAction(words[0]), EventAction::kPress);
    EXPECT_EQ(WordAction(words[1]), EventAction::kRelease);
    EXPECT_EQ(WordAction(words[2]), EventAction::kPress);
    EXPECT_EQ(WordAction(words[3]), EventAction::kRelease);
    EXPECT_NE(words[0] & 0x3FFF, words[2] & 0x3FFF) << "z, then x";
  }
}

}  // namespace
}  // namespace merovane
