// The real `merovane` program driven by a person's input on a private X server, for tests that
// must prove that a click arrives: what a user sees is what the test clicks.
//
// XProgram starts, and ends with itself:
// - Xvfb (1024x768) with the openbox window manager (support/x_display.h);
// - `merovane --hid-socket SOCK --config-dir CONFIG` in a process of its own, with a private
//   runtime folder (instance lock and socket), HOME and stderr kept in a file;
// - `merovane-emulator --hid-socket SOCK --state STATE MODEL...`: the emulated devices in another
//   process. After every report the program sends, the emulator writes each device's memory
//   ("PX-2201.memory"), flash ("PX-2201.flash") and traffic log ("PX-2201.traffic") into STATE, so
//   the test judges a click by what reached the device.
//
// The test then finds the program's top-level windows on the X server (by _NET_WM_PID; a window
// is told by its title or by the size of the skin it shows), turns an element name of a skin
// definition (the .ini files generated into build/skins) into screen coordinates, and presses,
// clicks, double-clicks, drags and types there with XTest. Windows and the screen are saved as PNG
// under build/screenshots. `Cli` runs the real `merovane-cli`, which hands its command to the
// running program.
//
// Waiting: every input call returns after the program's turn to read the events (Sync); what
// they cause (a device write, a file, a dialog) comes later, so a test waits for the effect with
// WaitFor (a file, a traffic line, a window).
//
//   XProgram x;                                  // X server and window manager
//   ASSERT_TRUE(x.Start()) << x.Why();           // program and the three devices; main window shown
//   auto main = x.MainWindow();
//   x.Click(x.PageAt(*main, "Tavik/skin_performance.ini", "DPI2 Edit"));
//   x.Key("ctrl+a"); x.Type("1650");
//   x.Click(x.At(*main, "skin_main.ini", "Apply"));
//   EXPECT_TRUE(x.WaitFor([&] { return x.Memory("PX-2201")[...] == ...; }));
//
// Build: merovane_x_test(NAME DIRS ... LINKS ...) in tests/CMakeLists.txt makes a test that links
// the merovane_x_program library (which knows where the programs, skins and screenshots are) and
// waits for the programs to be built. Xlib stays out of this header, so it mixes with Qt and
// GoogleTest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "support/temp_dir.h"

namespace merovane::testing {

class XDisplay;

// The element rectangles of one skin definition file, as the skin engine reads them: the
// "BUTTONPOS" lines in file order (a lookup finds the first of a name), OffsetX/OffsetY added, and
// the size of the Normal picture (the size of the window or page that shows the skin).
class SkinLayout {
 public:
  struct Element {
    std::string name;
    std::string flags;
    QRect rect;
  };
  // `ini`: a definition file; an empty layout when it cannot be read.
  static SkinLayout Load(const std::filesystem::path& ini);

  bool ok() const { return !elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<QRect> Find(const std::string& name) const;
  QSize size() const { return size_; }

 private:
  std::vector<Element> elements_;
  QSize size_;
};

// A file's bytes as they are now; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::filesystem::path& file);

class XProgram {
 public:
  struct Options {
    // Emulated devices, in the order they are plugged in ("px2202", "mouse", ...).
    std::vector<std::string> devices{"px2202", "px2201", "px2203"};
    // More words and options for the program ("Demo", ...).
    std::vector<std::string> args;
    // Written into config_main.ini before the start: 0 English, 4 Japanese; -1 leaves the file.
    int language = 0;
    // Waits for the main window (the program opens it at the first device, as there is no tray).
    bool waitForMainWindow = true;
  };
  struct Window {
    unsigned long id = 0;  // the client window (the one Qt created)
    QRect rect;            // on the screen
    std::string title;
  };
  struct Transfer {
    std::string kind;  // "out", "in", "get", "set"
    bool ok = true;
    std::vector<uint8_t> bytes;  // report id first
  };
  struct CliResult {
    int status = -1;
    std::string out, err;
  };

  // Starts the X server and the window manager only.
  XProgram();
  ~XProgram();
  XProgram(const XProgram&) = delete;
  XProgram& operator=(const XProgram&) = delete;

  // False when Xvfb or openbox is missing (the test then skips).
  bool HaveDisplay() const;
  const std::string& DisplayName() const;

  // Program, then emulator. False with Why() when either failed or no window came.
  bool Start(const Options& options);
  bool Start() { return Start(Options{}); }
  // Ends the program (SIGTERM) and the emulator; the folders stay until the object goes.
  void Stop();
  bool Running() const;
  // The reason of the last failure, with the program's stderr.
  std::string Why() const;
  std::string ProgramStderr() const;
  pid_t ProgramPid() const { return program_; }

  std::filesystem::path ConfigDir() const { return dir_.path() / "config"; }
  std::filesystem::path StateDir() const { return dir_.path() / "state"; }
  std::filesystem::path HomeDir() const { return dir_.path() / "home"; }
  std::filesystem::path SkinDir() const;

  // ----- devices ("PX-2201", "PX-2202", "PX-2203")
  // Waits until the program has taken the device in: its memory read, its page showing its
  // settings and, as the last step of an arrival, the device given its tick count (the clock
  // feature report in its traffic).
  // `from`: the traffic entries to pass over, so that a device plugged in again is waited for anew.
  bool WaitDeviceReady(const std::string& device, int ms = 30000, size_t from = 0) const;
  // More devices in an emulator of their own, so they can be unplugged (the emulator ended) and
  // plugged in again apart from the others; they keep their memory in the same state folder.
  bool PlugMore(const std::vector<std::string>& devices);
  void UnplugMore();
  // The update window opens by itself once after start when an update is offered (a device running
  // older firmware than the program carries; the emulated devices as they start run newer, so
  // usually nothing comes) as soon as the main window is in front; this brings the main window to
  // the front, waits up to `ms` for the offer and closes it with its "Cancel". True when it was
  // there. Call it after WaitDeviceReady.
  bool CloseUpdateOffer(int ms = 5000) const;
  // The device's settings memory as it is now; empty before the emulator wrote it.
  std::vector<uint8_t> Memory(const std::string& device) const;
  // Reports seen by the device's configuration interface (its ".boot" name: the bootloader's),
  // from entry `from` on.
  std::vector<Transfer> Traffic(const std::string& device, size_t from = 0) const;
  // The number of entries now: a mark for Traffic(device, mark) after an action.
  size_t TrafficCount(const std::string& device) const { return Traffic(device).size(); }
  // Output reports from `from` on whose command byte (after the report id) is `command`.
  size_t CountCommands(const std::string& device, uint8_t command, size_t from = 0) const;

  // ----- windows
  // The program's top-level windows on the screen now (viewable), in stacking order (topmost last).
  std::vector<Window> Windows() const;
  // The first viewable window of the program whose title contains `title`.
  std::optional<Window> FindWindow(const std::string& title) const;
  // The main window (title "Merovane Application Software").
  std::optional<Window> MainWindow(int ms = 15000) const;
  // Waits for a viewable window of the program the size of the skin's Normal picture (a dialog
  // shows its skin whole), the topmost when several fit.
  std::optional<Window> WaitSkinWindow(const std::string& skinIni, int ms = 10000) const;
  // Waits until no viewable window of the program has that skin's size.
  bool WaitSkinWindowGone(const std::string& skinIni, int ms = 10000) const;
  // Clicks `opener` (an element that pops up a menu), types `keys` into the menu and waits for the
  // skinned window of `skinIni` that the chosen item opens. A menu takes the keyboard a moment after
  // its window is mapped and keys typed before that go elsewhere, so a menu that did not open the
  // window is closed and asked again, up to three times.
  std::optional<Window> ChooseFromMenu(QPoint opener, const std::vector<std::string>& keys,
                                       const std::string& skinIni) const;
  // Asks the window manager to make the window the active one and waits until it is.
  bool Activate(const Window& window) const;

  // ----- skins (files relative to build/skins, "Tavik/skin_performance.ini")
  SkinLayout Skin(const std::string& skinIni) const;
  // The screen point of an element of a skin that fills `window` from its top-left corner (plus
  // `origin`, where a page lies in its window); fx, fy: where inside the element (0.5 = centre).
  // A null point when the element is unknown.
  QPoint At(const Window& window, const std::string& skinIni, const std::string& element, double fx = 0.5,
            double fy = 0.5, QPoint origin = {}) const;
  // An element of a model page, which the main window shows at its "Page Pos" element.
  QPoint PageAt(const Window& main, const std::string& pageIni, const std::string& element, double fx = 0.5,
                double fy = 0.5) const;
  // The rectangle of an element on the screen (empty when unknown).
  QRect RectOn(const Window& window, const std::string& skinIni, const std::string& element, QPoint origin = {}) const;

  // ----- input (XTest)
  // Every call below but Move and Press ends with Sync: the server has the events and the program
  // is left a short turn to read them, so that a click has moved the focus before the keys typed
  // next arrive (the program's reading of a click shows nowhere outside it; what a click causes
  // is waited for by the test).
  bool Sync(int ms = 150) const;
  void Move(QPoint p) const;
  // Button 1 left, 2 middle, 3 right. The window under the point is activated first.
  void Click(QPoint p, int button = 1) const;
  void DoubleClick(QPoint p) const;
  void Press(QPoint p, int button = 1) const;
  void Release(QPoint p, int button = 1) const;
  // Press at `from`, move in `steps` steps, release at `to`.
  void Drag(QPoint from, QPoint to, int steps = 8) const;
  // Printable ASCII, with Shift where the keyboard needs it; `gapMs` between keys.
  void Type(const std::string& text, int gapMs = 0) const;
  // A key with modifiers: "Return", "Escape", "Tab", "ctrl+a", "shift+Tab", "F5", "Control_L".
  void Key(const std::string& combination) const;
  void KeyDown(const std::string& keysym) const;
  void KeyUp(const std::string& keysym) const;

  // ----- pictures (PNG under build/screenshots)
  QImage Grab(const Window& window) const;
  QImage GrabScreen() const;
  // Saves the window (or the whole screen without one) as NAME.png; its full path.
  std::filesystem::path Screenshot(const std::string& name, const std::optional<Window>& window = {}) const;

  // ----- the command-line tool, handed over to the running program
  CliResult Cli(const std::vector<std::string>& args, int ms = 30000) const;

  // Waits until pred() holds; false when it did not within `ms`.
  template <typename Pred>
  static bool WaitFor(Pred pred, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  struct Impl;
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& stderrFile) const;
  std::map<std::string, std::string> Environment() const;

  std::unique_ptr<XDisplay> display_;
  std::unique_ptr<Impl> impl_;
  TempDir dir_;
  pid_t program_ = -1;
  pid_t emulator_ = -1;
  pid_t moreEmulator_ = -1;
  mutable std::string why_;
};

}  // namespace merovane::testing
