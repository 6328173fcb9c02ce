// A random walk over the tray program on a real X server: clicks (mostly on the skin's elements,
// where a person clicks), keys, drags and the wheel, devices plugged and unplugged (emulators in
// processes of their own, through the hid socket), and now and then a command handed over by
// merovane-cli. It fails when the program ends, when its window stops answering for 5 s, or when
// a sanitizer reports; it then prints its seed and its last 50 actions, so the same walk can be run
// again.
//
//   MEROVANE_RANDOM_WALK_SEED=N        walk with this seed (else one from the clock, printed)
//   MEROVANE_RANDOM_WALK_SECONDS=S     walk this long (default 60)
//
// Built with -DMEROVANE_SANITIZE=ON the program under the walk runs under AddressSanitizer and
// UndefinedBehaviorSanitizer (the sanitizer pass of scripts/test does so).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../desktop/process_rig.h"
#include "skin/skin_definition.h"
#include "support/x_display.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRig;
using testing::XDisplay;

struct Rect {
  int x, y, w, h;
  std::string name;
};

// The elements a person would click: those of the main window's skin, and those of the pages,
// which lie at the main skin's page position.
std::vector<Rect> ElementRects() {
  std::vector<Rect> rects;
  const fs::path skins = MEROVANE_SKIN_DIR;
  auto main = ReadSkinDefinition(skins / "skin_main.ini");
  if (!main) return rects;
  int pageX = 0, pageY = 0;
  for (const auto& e : main->elements) {
    if (e.name == "PagePos") {
      pageX = e.x + main->offsetX;
      pageY = e.y + main->offsetY;
    }
    rects.push_back({e.x + main->offsetX, e.y + main->offsetY, e.w, e.h, "main:" + e.name});
  }
  std::error_code ec;
  for (const auto& f : fs::recursive_directory_iterator(skins, ec)) {
    const std::string name = f.path().filename().string();
    if (f.path().extension() != ".ini" || name == "skin_main.ini") continue;
    const bool page = name.find("mouse") != std::string::npos || name.find("keyboard") != std::string::npos ||
                      name.find("hub") != std::string::npos || name.find("page") != std::string::npos;
    if (!page) continue;
    auto def = ReadSkinDefinition(f.path());
    if (!def) continue;
    for (const auto& e : def->elements)
      rects.push_back({pageX + e.x + def->offsetX, pageY + e.y + def->offsetY, e.w, e.h, name + ":" + e.name});
  }
  return rects;
}

class RandomWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(MEROVANE_SKIN_DIR) / "skin_main.ini")) GTEST_SKIP() << "no default skin set";
    x_ = std::make_unique<XDisplay>(true);
    if (!x_->ok()) GTEST_SKIP() << "Xvfb or openbox cannot be started here";
    rig.env["DISPLAY"] = x_->name();
    rig.env["QT_QPA_PLATFORM"] = "xcb";
    // A sanitizer report ends the program at once, with its report on stderr.
    rig.env["ASAN_OPTIONS"] = "abort_on_error=0:detect_leaks=0:halt_on_error=1";
    rig.env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1";
    d_ = XOpenDisplay(x_->name().c_str());
    ASSERT_NE(d_, nullptr);
    // Windows come and go while the walk looks at them (a menu closed, a dialog ended): a request
    // about one that is gone is not the walk's failure, and Xlib's default handler would end it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    socket_ = (rig.dir.path() / "hid.sock").string();
  }
  void TearDown() override {
    for (pid_t& p : emulators_) StopProcess(p);
    if (d_) XCloseDisplay(d_);
  }

  static void StopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
    pid = -1;
  }

  // One emulator process per product: plugging is starting it, unplugging is ending it.
  pid_t StartEmulator(const char* model) {
    return XDisplay::Spawn({MEROVANE_EMULATOR_PATH, "--hid-socket", socket_, model}, "");
  }

  // Runs merovane-cli with the rig's session, as a script would while the tray runs; its exit
  // status, or -1 when it did not end within `ms`.
  int HandOver(const std::vector<std::string>& args, int ms) {
    std::vector<std::string> argv{MEROVANE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid == 0) {
      for (auto& [k, v] : rig.env) ::setenv(k.c_str(), v.c_str(), 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> cargs;
      for (auto& a : argv) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      ::execv(cargs[0], cargs.data());
      ::_exit(127);
    }
    int rc = rig.Wait(pid, ms);
    if (rc == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return rc;
  }

  // The program's main window: the top-level window of that name that is mapped.
  Window MainWindow() {
    Atom name = XInternAtom(d_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    std::vector<Window> stack{DefaultRootWindow(d_)};
    while (!stack.empty()) {
      Window w = stack.back();
      stack.pop_back();
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, w, name, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success &&
          data) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        XWindowAttributes a{};
        if (title.find("Merovane Application Software") != std::string::npos && XGetWindowAttributes(d_, w, &a) &&
            a.map_state == IsViewable)
          return w;
      }
      Window root, parent, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(d_, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) stack.push_back(children[i]);
        if (children) XFree(children);
      }
    }
    return 0;
  }

  // Asks the window whether its program answers (_NET_WM_PING, which Qt answers from its event
  // loop, nested loops of modal dialogs included); false when no answer came within `ms`.
  bool Answers(Window w, int ms) {
    Atom protocols = XInternAtom(d_, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(d_, "_NET_WM_PING", False);
    Window root = DefaultRootWindow(d_);
    // Qt sends the answer to the root window for the clients that select its structure events.
    XSelectInput(d_, root, StructureNotifyMask | SubstructureNotifyMask);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = static_cast<long>(++pingStamp_);
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d_)) {
        XEvent got;
        XNextEvent(d_, &got);
        if (got.type == ClientMessage && static_cast<Atom>(got.xclient.data.l[0]) == ping &&
            got.xclient.data.l[1] == static_cast<long>(pingStamp_))
          return true;
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    return false;
  }

  void Note(std::string action) {
    actions_.push_back(std::move(action));
    if (actions_.size() > 50) actions_.pop_front();
  }
  std::string LastActions() const {
    std::string out;
    for (const auto& a : actions_) out += "  " + a + "\n";
    return out;
  }
  static bool SanitizerSaid(const std::string& err) {
    return err.find("ERROR: AddressSanitizer") != std::string::npos ||
           err.find("ERROR: LeakSanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
  }

  ProcessRig rig;
  std::unique_ptr<XDisplay> x_;
  Display* d_ = nullptr;
  std::string socket_;
  std::vector<pid_t> emulators_;
  std::deque<std::string> actions_;
  unsigned long pingStamp_ = 0;
};

TEST_F(RandomWalk, ClicksKeysDragsReplugsAndHandOffsNeverCrashOrHang) {
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  if (const char* s = std::getenv("MEROVANE_RANDOM_WALK_SEED")) seed = std::strtoull(s, nullptr, 10);
  int seconds = 60;
  if (const char* s = std::getenv("MEROVANE_RANDOM_WALK_SECONDS")) seconds = std::max(1, std::atoi(s));
  std::printf("random walk: seed %llu, %d s (MEROVANE_RANDOM_WALK_SEED=%llu walks it again)\n",
              static_cast<unsigned long long>(seed), seconds, static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };

  const std::vector<Rect> elements = ElementRects();
  ASSERT_FALSE(elements.empty());
  pid_t tray = rig.Start("tray", {"--hid-socket", socket_, "--config-dir", rig.configDir().string()});
  ASSERT_GT(tray, 0);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Stderr("tray").find("merovane: ready") != std::string::npos; }, 60000))
      << rig.Stderr("tray");
  const char* models[] = {"px2202", "px2201", "px2203"};
  for (const char* m : models) emulators_.push_back(StartEmulator(m));
  Window w = 0;
  ASSERT_TRUE(rig.WaitFor([&] { return (w = MainWindow()) != 0; }, 30000)) << "the window did not open\n"
                                                                          << rig.Stderr("tray");

  const KeySym keys[] = {XK_Escape, XK_Return, XK_Tab,  XK_space, XK_Left, XK_Right, XK_Up, XK_Down,
                         XK_a,      XK_z,      XK_1,    XK_F5,    XK_BackSpace, XK_Delete, XK_Home, XK_Page_Down};
  auto failure = [&](const std::string& what) {
    return what + " (seed " + std::to_string(seed) + ")\nlast actions:\n" + LastActions() + "program's stderr:\n" +
           rig.Stderr("tray");
  };
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto nextReplug = start + std::chrono::seconds(8);
  auto nextHandOff = start + std::chrono::seconds(12);
  int steps = 0;
  while (std::chrono::steady_clock::now() < end) {
    ++steps;
    // The window may have been closed to the tray, or hidden: a second start shows it again.
    Window now = MainWindow();
    if (!now) {
      Note("second start (the window was not shown)");
      pid_t second = rig.Start("second", {"--config-dir", rig.configDir().string()});
      rig.Wait(second, 10000);
      rig.WaitFor([&] { return (now = MainWindow()) != 0; }, 3000);
    }
    if (now) w = now;
    int wx = 0, wy = 0;
    Window child;
    if (w) XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &wx, &wy, &child);

    if (std::chrono::steady_clock::now() >= nextReplug) {
      nextReplug += std::chrono::seconds(8);
      int i = pick(3);
      if (emulators_[i] > 0) {
        Note(std::string("unplug ") + models[i]);
        StopProcess(emulators_[i]);
      } else {
        Note(std::string("plug ") + models[i]);
        emulators_[i] = StartEmulator(models[i]);
      }
    } else if (std::chrono::steady_clock::now() >= nextHandOff) {
      nextHandOff += std::chrono::seconds(12);
      std::vector<std::vector<std::string>> commands = {
          {"list"},
          {"profile", "set", "mouse", "dpi.1=" + std::to_string(100 * (1 + pick(50)))},
          {"profile", "select", "keyboard", std::to_string(pick(5))},
          {"lightsync", "set", "effect=breathe", "colour=" + std::string(pick(2) ? "00FF00" : "FF0000")},
          {"macro", "list"},
      };
      auto& c = commands[static_cast<size_t>(pick(static_cast<int>(commands.size())))];
      std::string shown = "hand over:";
      for (auto& word : c) shown += " " + word;
      Note(shown);
      int rc = HandOver(c, 90000);
      EXPECT_NE(rc, -1) << failure("a handed-over command got no answer");
    } else {
      int kind = pick(100);
      int x = 0, y = 0;
      if (kind < 65 || kind >= 90) {
        // Mostly where a person clicks: inside an element.
        if (pick(10) < 8) {
          const Rect& r = elements[static_cast<size_t>(pick(static_cast<int>(elements.size())))];
          x = wx + r.x + (r.w > 2 ? 1 + pick(r.w - 2) : 0);
          y = wy + r.y + (r.h > 2 ? 1 + pick(r.h - 2) : 0);
          Note("click " + r.name + " at " + std::to_string(x) + "," + std::to_string(y));
        } else {
          x = pick(1024);
          y = pick(768);
          Note("click at " + std::to_string(x) + "," + std::to_string(y));
        }
        unsigned button = kind >= 95 ? 3 : 1;
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d_, button, True, CurrentTime);
        XTestFakeButtonEvent(d_, button, False, 20);
      } else if (kind < 80) {
        KeySym k = keys[pick(static_cast<int>(std::size(keys)))];
        bool ctrl = pick(8) == 0;
        Note(std::string("key ") + (ctrl ? "Ctrl+" : "") + XKeysymToString(k));
        KeyCode ctrlCode = XKeysymToKeycode(d_, XK_Control_L);
        if (ctrl) XTestFakeKeyEvent(d_, ctrlCode, True, CurrentTime);
        KeyCode code = XKeysymToKeycode(d_, k);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, 10);
        if (ctrl) XTestFakeKeyEvent(d_, ctrlCode, False, CurrentTime);
      } else if (kind < 85) {
        const Rect& r = elements[static_cast<size_t>(pick(static_cast<int>(elements.size())))];
        x = wx + r.x + r.w / 2;
        y = wy + r.y + r.h / 2;
        int dx = pick(201) - 100, dy = pick(201) - 100;
        Note("drag from " + r.name + " by " + std::to_string(dx) + "," + std::to_string(dy));
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        for (int s = 1; s <= 5; ++s) XTestFakeMotionEvent(d_, -1, x + dx * s / 5, y + dy * s / 5, 15);
        XTestFakeButtonEvent(d_, 1, False, 15);
      } else {
        const Rect& r = elements[static_cast<size_t>(pick(static_cast<int>(elements.size())))];
        unsigned button = pick(2) ? 4 : 5;
        Note(std::string("wheel ") + (button == 4 ? "up" : "down") + " over " + r.name);
        XTestFakeMotionEvent(d_, -1, wx + r.x + r.w / 2, wy + r.y + r.h / 2, CurrentTime);
        XTestFakeButtonEvent(d_, button, True, CurrentTime);
        XTestFakeButtonEvent(d_, button, False, CurrentTime);
      }
      XFlush(d_);
    }

    ASSERT_TRUE(rig.Running(tray)) << failure("the program ended");
    ASSERT_FALSE(SanitizerSaid(rig.Stderr("tray"))) << failure("a sanitizer reported");
    if (w && steps % 5 == 0) {
      Window shown = MainWindow();
      if (shown) ASSERT_TRUE(Answers(shown, 5000)) << failure("the window did not answer for 5 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::printf("random walk: %d steps\n", steps);
  // The program still ends cleanly when asked.
  pid_t destroy = rig.Start("destroy", {"Destroy", "--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(destroy, 20000), 0);
  rig.Wait(tray, 20000);
  EXPECT_FALSE(SanitizerSaid(rig.Stderr("tray"))) << failure("a sanitizer reported");
}

}  // namespace
}  // namespace merovane
