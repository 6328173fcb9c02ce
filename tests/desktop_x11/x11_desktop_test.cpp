// The program on a real X server, as a user's desktop has it: Xvfb with the openbox window
// manager and the trayer XEmbed tray, all started by the test. The tray icon appears and its menu
// ends the program; the window takes the shape of the skin's Mask; a second start shows the
// hidden window of the first; a window of a program that a profile names switches that profile,
// and the profile's pointer settings reach the X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <QImage>
#include <QRegion>

#include "../desktop/process_rig.h"
#include "platform/linux/x11_desktop.h"
#include "skin/skin.h"
#include "skin/skin_definition.h"
#include "skin/skin_image.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRig;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}
bool Have(const char* tool) { return Shell(std::string("command -v ") + tool + " 2>/dev/null").size() > 0; }

// Xvfb on a display of its own, a window manager and a tray.
class X11Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Have("Xvfb") || !Have("openbox") || !Have("trayer") || !Have("xdotool")) return;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      std::string fd = std::to_string(pipeFds[1]);
      ::close(pipeFds[0]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               // The session lives as long as the suite, not as long as its first clients.
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The server writes its number and then a newline in a second write; closing the pipe
    // between the two would end it, so read up to the newline.
    std::string number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    auto spawn = [](std::vector<std::string> args) {
      pid_t pid = ::fork();
      if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      }
      return pid;
    };
    openbox_ = spawn({"openbox"});
    trayer_ = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                     "--SetDockType", "true", "--transparent", "false"});
    // The tray is there once it owns the tray selection.
    for (int i = 0; i < 1000 && !TrayOwned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  static void TearDownTestSuite() {
    for (pid_t p : {trayer_, openbox_, xvfb_})
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
  }
  static bool TrayOwned() {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    Atom sel = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    bool owned = XGetSelectionOwner(d, sel) != None;
    XCloseDisplay(d);
    return owned;
  }
  void SetUp() override {
    if (display_.empty() || !TrayOwned()) GTEST_SKIP() << "no Xvfb, openbox, trayer or xdotool here";
    if (!fs::exists(fs::path(MEROVANE_SKIN_DIR) / "skin_main.ini")) GTEST_SKIP() << "no default skin set";
    rig.env["DISPLAY"] = display_;
    rig.env.erase("QT_QPA_PLATFORM");
    rig.env["QT_QPA_PLATFORM"] = "xcb";
  }
  pid_t StartFirst(std::vector<std::string> extra) {
    std::vector<std::string> args{"--simulate", "--config-dir", rig.configDir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t pid = rig.Start("first", args);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("first").find("merovane: ready") != std::string::npos; }))
        << rig.Stderr("first");
    return pid;
  }
  std::string VisibleWindow() {
    std::string out = Shell("DISPLAY=" + display_ + " xdotool search --onlyvisible --name 'Merovane Application Software' 2>/dev/null");
    return out.substr(0, out.find('\n'));
  }
  // The whole screen as the user sees it.
  void Screenshot(const std::string& name) {
    fs::create_directories(MEROVANE_SCREENSHOT_DIR);
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return;
    Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    if (XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      QImage out(a.width, a.height, QImage::Format_RGB32);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) out.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y)) | 0xFF000000u);
      out.save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
      XDestroyImage(img);
    }
    XCloseDisplay(d);
  }

  static inline pid_t xvfb_ = -1, openbox_ = -1, trayer_ = -1;
  static inline std::string display_;
  ProcessRig rig;
};

TEST_F(X11Desktop, TrayIconAppearsAndItsMenuEndsTheProgram) {
  pid_t first = StartFirst({"Hide"});
  EXPECT_EQ(rig.Stderr("first").find("no system tray"), std::string::npos);
  // The icon is embedded into the tray as a small window of the program.
  std::string icon;
  ASSERT_TRUE(rig.WaitFor([&] {
    std::string trayWin = Shell("DISPLAY=" + display_ + " xdotool search --class trayer 2>/dev/null");
    icon.clear();
    std::istringstream ids(trayWin);
    std::string id;
    while (std::getline(ids, id)) {
      std::string tree = Shell("DISPLAY=" + display_ + " xwininfo -children -id " + id + " 2>/dev/null");
      if (tree.find("child:") != std::string::npos || tree.find("children:") != std::string::npos) {
        auto at = tree.find("0x", tree.find("child"));
        if (at != std::string::npos) icon = tree.substr(at, tree.find(' ', at) - at);
      }
    }
    return !icon.empty();
  })) << "no icon in the tray";
  EXPECT_TRUE(VisibleWindow().empty()) << "Hide keeps the window closed";
  // Its menu: right click, then the last item ("Exit").
  std::string geometry = Shell("DISPLAY=" + display_ + " xwininfo -id " + icon);
  auto num = [&](const char* key) {
    auto at = geometry.find(key);
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + std::strlen(key));
  };
  int x = num("Absolute upper-left X:") + num("Width:") / 2;
  int y = num("Absolute upper-left Y:") + num("Height:") / 2;
  Shell("DISPLAY=" + display_ + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Screenshot("x11_tray_menu");
  Shell("DISPLAY=" + display_ + " xdotool key Up Return");
  EXPECT_EQ(rig.Wait(first, 10000), 0) << rig.Stderr("first");
}

TEST_F(X11Desktop, WindowTakesTheMaskShapeAndASecondStartShowsIt) {
  pid_t first = StartFirst({"Hide"});
  EXPECT_TRUE(VisibleWindow().empty());
  pid_t second = rig.Start("second", {"--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(second), 0);
  std::string win;
  ASSERT_TRUE(rig.WaitFor([&] { return !(win = VisibleWindow()).empty(); })) << rig.Stderr("first");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("x11_main_window");

  // The shape the X server holds for the window, against the skin's own Mask picture.
  Display* d = XOpenDisplay(display_.c_str());
  ASSERT_NE(d, nullptr);
  Window w = static_cast<Window>(std::stoul(win));
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  QRegion shape;
  for (int i = 0; i < count; ++i) shape += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  if (rects) XFree(rects);
  XCloseDisplay(d);
  auto def = ReadSkinDefinition(fs::path(MEROVANE_SKIN_DIR) / "skin_main.ini");
  ASSERT_TRUE(def);
  ASSERT_FALSE(def->mask.empty()) << "the main skin has a Mask";
  QImage mask = LoadSkinImage(fs::path(MEROVANE_SKIN_DIR) / def->mask);
  ASSERT_FALSE(mask.isNull());
  QRegion expected = BuildWindowShape(mask, 0xFFFFFF);
  EXPECT_GT(count, 1) << "not a plain rectangle";
  EXPECT_EQ(shape, expected);
  // Exit through a request with the right guard ends it.
  pid_t destroy = rig.Start("destroy", {"Destroy", "--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(destroy), 0);
  EXPECT_EQ(rig.Wait(first, 6000), 0);
}

TEST_F(X11Desktop, AWindowOfTheProfilesProgramSwitchesItsProfileAndItsPointerSettings) {
  // A program (a sleeping child) whose window the test maps, naming the program by its process.
  // Spawned, not forked: the process is the program once the call returns.
  pid_t program = -1;
  char sleepWord[] = "sleep", seconds[] = "60";
  char* sleepArgs[] = {sleepWord, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&program, "sleep", nullptr, nullptr, sleepArgs, environ), 0);
  std::error_code ec;
  const std::string exe = fs::canonical("/proc/" + std::to_string(program) + "/exe", ec).string();
  ASSERT_FALSE(exe.empty());
  // Mouse profile 3 names that program and a pointer speed of its own.
  const std::string cli = std::string(MEROVANE_CLI_PATH) + " --simulate --config-dir " + rig.configDir().string();
  Shell(cli + " profile set mouse 3 program=" + exe + " pointer-speed=4 >/dev/null 2>&1");
  ASSERT_NE(Shell(cli + " profile show mouse 3 2>&1").find(exe), std::string::npos);
  X11DesktopOptions probeOptions;
  probeOptions.displayName = display_;
  probeOptions.settings = DesktopSettingsStore(DesktopSettingsStore::Kind::Absent);
  X11DesktopServices probe(probeOptions);

  // The window opens at the first arrival and says when every device is there.
  pid_t first = StartFirst({});
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Stderr("first").find("every device shown") != std::string::npos; }))
      << rig.Stderr("first");
  EXPECT_EQ(rig.Stderr("first").find("profile switched"), std::string::npos);
  EXPECT_NE(probe.PointerSpeed(), 4);

  Display* d = XOpenDisplay(display_.c_str());
  ASSERT_NE(d, nullptr);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  unsigned long pid = static_cast<unsigned long>(program);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  XFlush(d);
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("first").find("profile switched: device 1 profile 3") != std::string::npos; }))
      << rig.Stderr("first");
  EXPECT_TRUE(rig.WaitFor([&] { return probe.PointerSpeed() == 4; }))
      << "the switched profile's pointer speed reaches the X server";
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  pid_t destroy = rig.Start("destroy", {"Destroy", "--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(destroy), 0);
  EXPECT_EQ(rig.Wait(first, 6000), 0);
}

}  // namespace
}  // namespace merovane
