// The window and the command-line tool on one running program, driven as a user and a script
// would: XTest clicks on the generated skin of the real `merovane`, the real `merovane-cli` handing
// its commands over, the devices living in merovane-emulator (the mouse in an emulator of its own,
// so it can be unplugged alone). Each sequence is judged by the devices' memory, the profile files,
// what the tool answers and, where nothing else shows it, what the window draws.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "mouse/mouse_rules.h"
#include "mouse/tavik_profile.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::XProgram;
namespace px = emulated::px2201;
namespace ts = tavik_settings;

// The devices' names as the emulators and the program report them; Memory, Traffic,
// WaitDeviceReady and the tool's messages all take or show these.
constexpr const char* kMouse = "PX-2201";
constexpr const char* kKeyboard = "PX-2202";
constexpr const char* kHub = "PX-2203";
// Skins under a device folder are pages drawn inside the main window, so they are found with
// PageAt or PageRegion; the others are skins of whole windows.
constexpr const char* kPerformance = "Tavik/skin_performance.ini";
constexpr const char* kAssignment = "Tavik/skin_assignment.ini";
constexpr const char* kKeyboardAssignment = "Quorl/skin_assignment.ini";
constexpr const char* kMain = "skin_main.ini";
constexpr const char* kManager = "skin_profile_manager.ini";
constexpr const char* kLightSync = "skin_synchronize.ini";

// An empty `part` always matches, since find of an empty string returns 0.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The device pages in the order "Next Device Page" walks them.
enum Shown { kShowsKeyboard, kShowsMouse, kShowsHub, kShownCount };

// One program, one X server and one set of emulators serve every test of the suite, so a test sees
// whatever state the test before it left.
class OneModelByHand : public ::testing::Test {
 protected:
  // The keyboard and hub start with the program; the mouse is plugged in afterwards by PlugMore,
  // which lets a test unplug it alone later.
  static void SetUpTestSuite() {
    x_ = new XProgram;
    if (!x_->HaveDisplay()) return;
    XProgram::Options options;
    options.devices = {"px2202", "px2203"};
    // Any failing step leaves started_ false; SetUp then fails every test with Why() instead of
    // running against a half-started program.
    started_ = x_->Start(options) && x_->WaitDeviceReady(kKeyboard) && x_->WaitDeviceReady(kHub) &&
               x_->PlugMore({"px2201"}) && x_->WaitDeviceReady(kMouse);
    // The update offer is closed even after a failed start, so it cannot cover the main window.
    x_->CloseUpdateOffer(1500);
    if (!started_) return;
    // What the header draws for each device, to know later which one the window shows.
    auto main = x_->MainWindow();
    started_ = main.has_value();
    // Page d is recorded after d clicks on Next; the start also fails when two pages draw the same
    // header, because Show could then not tell them apart.
    for (int d = 0; started_ && d < kShownCount; ++d) {
      if (d > 0) x_->Click(x_->At(*main, kMain, "Next Device Page"));
      x_->Sync();
      headers_[d] = Header(*main);
      for (int e = 0; e < d; ++e) started_ = started_ && headers_[e] != headers_[d];
    }
    // This click moves the window off the last recorded page; Show copes with any page it lands
    // on.
    x_->Click(x_->At(*main, kMain, "Next Device Page"));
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

  // The device's name in the header (its picture shows the device's lights as they change).
  static QImage Header(const XProgram::Window& main) { return Region(main, kMain, "Device Caption"); }
  // Clicks Next until the header matches the recorded one, at most kShownCount times. The ASSERT
  // returns only from Show, so the caller must check HasFatalFailure.
  void Show(Shown d) {
    for (int step = 0; step < kShownCount && Header(main_) != headers_[d]; ++step) {
      ClickMain("Next Device Page");
      x_->Sync();
    }
    ASSERT_EQ(Header(main_), headers_[d]) << "the window does not show device page " << d;
  }
  // What the window draws at an element of its skin, or of the page skin `pageIni` in the main window.
  static QImage Region(const XProgram::Window& w, const std::string& skin, const std::string& element) {
    // RectOn gives screen coordinates and Grab a picture of the window alone, so the rectangle is
    // moved by the window's top-left: a window at (100,50) with an element at (130,80) copies from
    // (30,30).
    return x_->Grab(w).copy(x_->RectOn(w, skin, element).translated(-w.rect.topLeft()));
  }
  QImage PageRegion(const std::string& pageIni, const std::string& element) const {
    // A main skin without "Page Pos" gives an empty rectangle, whose top-left is (0,0).
    QPoint page = x_->Skin(kMain).Find("Page Pos").value_or(QRect()).topLeft();
    return x_->Grab(main_).copy(x_->RectOn(main_, pageIni, element, page).translated(-main_.rect.topLeft()));
  }

  // Returns 0xEE instead of reading past the end when the memory read is shorter than the settings
  // block.
  uint8_t MouseMemory(size_t offset) const {
    auto memory = x_->Memory(kMouse);
    return memory.size() > px::kSettingsAddress + offset ? memory[px::kSettingsAddress + offset] : 0xEE;
  }
  // Gives an empty vector when the memory is too short, so a comparison of two empty reads finds
  // no change.
  std::vector<uint8_t> MouseButton(size_t k) const {
    auto memory = x_->Memory(kMouse);
    size_t at = px::kButtonsAddress + px::kButtonBlockSize * k;
    if (memory.size() < at + px::kButtonBlockSize) return {};
    return {memory.begin() + static_cast<long>(at), memory.begin() + static_cast<long>(at + px::kButtonBlockSize)};
  }
  // The offset counts from the start of the keyboard's memory, with no base address added.
  uint8_t KeyboardMemory(size_t offset) const {
    auto memory = x_->Memory(kKeyboard);
    return memory.size() > offset ? memory[offset] : 0xEE;
  }
  // Profiles are counted from 0 while the files are counted from 1: profile 3 is Default4.Tavik. A
  // file of the wrong size gives "?", which equals no name a test sets.
  std::u16string FileName(int profile) const {
    auto bytes = FileBytes(x_->ConfigDir() / ("Default" + std::to_string(profile + 1) + ".Tavik"));
    TavikProfile r;
    if (bytes.size() != r.bytes.size()) return u"?";
    std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
    return r.Name();
  }
  // The report rate `profile show mouse --json` prints, in Hz; 0 when it prints none.
  int ToolReportRate() const {
    auto shown = x_->Cli({"profile", "show", "mouse", "--json"});
    std::smatch m;
    static const std::regex rate("\"report-rate\": \"?([0-9]+)");
    return std::regex_search(shown.out, m, rate) ? std::stoi(m[1]) : 0;
  }
  // fx is the fraction across the element's width; 0.5 is its centre.
  void ClickPage(const char* element, double fx = 0.5) { x_->Click(x_->PageAt(main_, kPerformance, element, fx)); }
  void ClickMain(const char* element) { x_->Click(x_->At(main_, kMain, element)); }

  static inline XProgram* x_ = nullptr;
  static inline bool started_ = false;
  static inline QImage headers_[kShownCount];
  XProgram::Window main_;
};

// Each sequence leaves the window without unapplied edits, as the next one expects.
TEST_F(OneModelByHand, TheWindowAndHandedOverCommandsNeverUndoEachOther) {
  struct Sequence {
    const char* name;
    std::function<void()> run;
  };
  // The sequences run in order on shared state: those without Show rely on the device and page the
  // one before them left shown.
  const Sequence sequences[] = {
      {"edit, read, Apply: the read leaves the edit, Apply writes it",
       [&] {
         Show(kShowsMouse);
         ClickMain("Page1");
         ClickPage("Sensor LiftOff High");
         // The tool is asked while the click is not yet applied; it must report the pending edit
         // but still print the stored lift-off.
         auto shown = x_->Cli({"profile", "show", "mouse", "--json"});
         EXPECT_EQ(shown.status, 0) << shown.err;
         EXPECT_TRUE(Has(shown.out, "\"pendingEdits\": true")) << shown.out;
         EXPECT_TRUE(Has(shown.out, "\"lift-off\": \"auto\"")) << "the stored value: " << shown.out;
         ClickMain("Apply");
         // After Apply the test expects lift-off High stored as 2; Low is expected as 1 and auto
         // as 0.
         EXPECT_TRUE(XProgram::WaitFor([&] { return MouseMemory(ts::kLiftOff) == 2; })) << int(MouseMemory(ts::kLiftOff));
       }},
      {"a change the window holds is refused until Apply",
       [&] {
         // Still on the mouse's first page from the sequence before; this click leaves an edit
         // pending, so the tool refuses to write.
         ClickPage("Sensor LiftOff Low");
         auto set = x_->Cli({"profile", "set", "mouse", "name=Script"});
         EXPECT_EQ(set.status, 1);
         EXPECT_TRUE(Has(set.err, "unapplied edits of PX-2201 profile 0: Apply or Cancel them")) << set.err;
         EXPECT_NE(FileName(0), u"Script");
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return MouseMemory(ts::kLiftOff) == 1; }));
         EXPECT_EQ(x_->Cli({"profile", "set", "mouse", "name=Script"}).status, 0);
         EXPECT_EQ(FileName(0), u"Script");
       }},
      {"set, then a window edit and Apply: the command's values stay",
       [&] {
         // The command writes while the page is shown; the page must take up these values, or the
         // Apply below would write the page's older ones back.
         auto set = x_->Cli({"profile", "set", "mouse", "dpi.0=700", "report-rate=500", "lift-off=auto"});
         ASSERT_EQ(set.status, 0) << set.err;
         EXPECT_TRUE(XProgram::WaitFor([&] { return MouseMemory(ts::DpiValue(0)) == 6; }));
         x_->Screenshot("live_model_after_set", main_);
         // The angle-snapping slider clicked at its right end: position 4.
         ClickPage("Sensor Angle Snapping TrackBar", 0.98);
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return MouseMemory(ts::kAngleSnapping) == 4; }))
             << int(MouseMemory(ts::kAngleSnapping));
         x_->Screenshot("live_model_after_apply", main_);
         // Apply wrote the page, which showed what the command set: nothing went back to 800 Hz.
         EXPECT_EQ(MouseMemory(ts::DpiValue(0)), 6);
         EXPECT_EQ(ReportRateHz(MouseMemory(ts::kReportRate)), 500);
         EXPECT_EQ(MouseMemory(ts::kLiftOff), 0);
       }},
      {"the caption under each report-rate position names the rate the tool prints",
       [&] {
         const QRect slider = x_->RectOn(main_, kPerformance, "Report Rate TrackBar");
         // The rates are walked from fastest to slowest, each applied and read back both from the
         // mouse's memory and from the tool.
         for (int hz : {1000, 500, 250, 125}) {
           SCOPED_TRACE(hz);
           const std::string caption = "Report Rate " + std::to_string(hz) + " Caption";
           const QPoint under = x_->PageAt(main_, kPerformance, caption);
           const QPoint on = x_->PageAt(main_, kPerformance, "Report Rate TrackBar");
           ASSERT_TRUE(under.x() >= slider.left() - 30 && under.x() <= slider.right() + 30) << caption;
           // The slider clicked straight above the caption; a caption past the groove's end takes its end.
           const QPoint click(std::clamp(under.x(), on.x() - slider.width() / 2 + 2, on.x() + slider.width() / 2 - 2), on.y());
           x_->Click(click);
           ClickMain("Apply");
           EXPECT_TRUE(XProgram::WaitFor([&] { return ReportRateHz(MouseMemory(ts::kReportRate)) == hz; }))
               << "the mouse runs at " << ReportRateHz(MouseMemory(ts::kReportRate)) << " Hz";
           EXPECT_EQ(ToolReportRate(), hz);
         }
         x_->Screenshot("live_model_report_rate_125", main_);
       }},
      {"keyboard game mode: a read between the click and Apply keeps it",
       [&] {
         Show(kShowsKeyboard);
         ClickMain("Page3");
         const uint8_t was = KeyboardMemory(0);
         // Whatever byte 0 held, the opposite mode is clicked; a short read (0xEE) counts as off
         // and expects 1 after Apply.
         x_->Click(x_->PageAt(main_, kKeyboardAssignment, was == 1 ? "G Mode Off" : "G Mode On"));
         auto shown = x_->Cli({"profile", "show", "keyboard", "--json"});
         EXPECT_EQ(shown.status, 0) << shown.err;
         EXPECT_TRUE(Has(shown.out, "\"pendingEdits\": true")) << shown.out;
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return KeyboardMemory(0) == (was == 1 ? 0 : 1); }))
             << int(KeyboardMemory(0));
       }},
      {"the profile manager open: a rename is refused, its OK writes no older copy",
       [&] {
         Show(kShowsMouse);
         ClickMain("Profile Management");
         auto dialog = x_->WaitSkinWindow(kManager);
         ASSERT_TRUE(dialog) << x_->Why();
         // The command's profile 3 is the one FileName(3) reads; the refusal must leave that file
         // unchanged.
         auto set = x_->Cli({"profile", "set", "mouse", "3", "name=FromCLI"});
         EXPECT_EQ(set.status, 1);
         EXPECT_TRUE(Has(set.err, "the profile manager is open")) << set.err;
         x_->Click(x_->At(*dialog, kManager, "Ok"));
         EXPECT_TRUE(x_->WaitSkinWindowGone(kManager));
         EXPECT_NE(FileName(3), u"FromCLI");
         EXPECT_EQ(x_->Cli({"profile", "set", "mouse", "3", "name=FromCLI"}).status, 0);
         EXPECT_EQ(FileName(3), u"FromCLI");
       }},
      {"assign: the button's caption changes at once and stays over a tab switch and Apply",
       [&] {
         // Still the mouse, shown by the sequence before, so Page3 is the mouse's assignment page.
         ClickMain("Page3");
         x_->Sync();
         // Button 3 ("Btn4"), browser backward until now.
         const QImage before = PageRegion(kAssignment, "Btn4");
         const auto memoryBefore = MouseButton(3);
         auto assign = x_->Cli({"assign", "mouse", "button", "3", "Copy"});
         ASSERT_EQ(assign.status, 0) << assign.err;
         // The caption must change from the tool's command alone, before any click or Apply in the
         // window.
         EXPECT_TRUE(XProgram::WaitFor([&] { return PageRegion(kAssignment, "Btn4") != before; }, 3000));
         const QImage assigned = PageRegion(kAssignment, "Btn4");
         ClickMain("Page1");
         ClickMain("Page3");
         x_->Sync();
         EXPECT_EQ(PageRegion(kAssignment, "Btn4"), assigned);
         x_->Screenshot("live_model_assigned_copy", main_);
         ClickMain("Apply");
         EXPECT_TRUE(XProgram::WaitFor([&] { return MouseButton(3) != memoryBefore; })) << x_->Why();
         EXPECT_EQ(PageRegion(kAssignment, "Btn4"), assigned);
       }},
      {"Light Sync open: the mouse's icon goes when it is unplugged and comes back with it",
       [&] {
         ClickMain("Light Sync");
         auto dialog = x_->WaitSkinWindow(kLightSync);
         ASSERT_TRUE(dialog) << x_->Why();
         x_->Sync();
         const QImage mouse = Region(*dialog, kLightSync, "Device Icon Mouse");
         const QImage keyboard = Region(*dialog, kLightSync, "Device Icon Keyboard");
         // UnplugMore takes away the emulator PlugMore started, which holds only the mouse; the
         // keyboard's icon must stay as it was.
         x_->UnplugMore();
         EXPECT_TRUE(XProgram::WaitFor([&] { return Region(*dialog, kLightSync, "Device Icon Mouse") != mouse; }));
         x_->Screenshot("live_model_light_sync_mouse_away", dialog);
         EXPECT_EQ(Region(*dialog, kLightSync, "Device Icon Keyboard"), keyboard);
         const size_t seen = x_->TrafficCount(kMouse);
         ASSERT_TRUE(x_->PlugMore({"px2201"}));
         // The mouse's traffic count from before the replug is handed to the wait, so traffic from
         // before the unplug is not taken for the new connection.
         ASSERT_TRUE(x_->WaitDeviceReady(kMouse, 30000, seen)) << x_->Why();
         EXPECT_TRUE(XProgram::WaitFor([&] { return Region(*dialog, kLightSync, "Device Icon Mouse") == mouse; }));
         x_->Screenshot("live_model_light_sync_mouse_back", dialog);
         x_->Click(x_->At(*dialog, kLightSync, "Cancel"));
         EXPECT_TRUE(x_->WaitSkinWindowGone(kLightSync));
       }},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    s.run();
    // A fatal failure inside a sequence returns only from its lambda; stopping here keeps later
    // sequences, which depend on the state it should have left, from running.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace merovane
