// Automatic profile switching fed by the real window watchers: the X11 client list under Xvfb and
// openbox, and the sway IPC under a headless sway.
#include "platform/linux/sway_window_watcher.h"
#include "platform/linux/x11_window_watcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "mouse/mouse_fakes.h"
#include "platform/linux/process_info.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace merovane {
namespace {

using testing::XDisplay;
namespace ts = tavik_settings;

// Runs the program's main loop until pred() holds or `seconds` of real time have passed.
bool RunUntil(testing::Rig& r, const std::function<bool()>& pred, int seconds = 15) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    r.runtime.RunFor(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A child process that only sleeps: the program a test window claims to belong to.
struct Sleeper {
  Sleeper() { pid = XDisplay::Spawn({"sleep", "60"}, {}); }
  ~Sleeper() { XDisplay::Stop(pid); }
  std::string Executable() const {
    std::error_code ec;
    return std::filesystem::canonical("/proc/" + std::to_string(pid) + "/exe", ec).string();
  }
  pid_t pid = -1;
};

// A top-level window on its own connection, with the process id it names.
struct TestWindow {
  TestWindow(Display* d, long pid) : d(d) {
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 120, 80, 0, 0, 0);
    if (pid) {
      unsigned long value = static_cast<unsigned long>(pid);
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
    }
    // A title of no particular encoding, far longer than any path.
    std::string title(5000, '\xff');
    XStoreName(d, w, title.c_str());
    XMapWindow(d, w);
    XFlush(d);
  }
  void Close() {
    if (w) XDestroyWindow(d, w);
    XFlush(d);
    w = 0;
  }
  ~TestWindow() { Close(); }
  Display* d;
  Window w = 0;
};

class WatchedSwitching : public ::testing::Test {
 protected:
  // The watcher lives in the fixture, so that it outlives the program that points at it.
  template <typename W>
  W& Setup(std::unique_ptr<W> w) {
    W& watcher = *w;
    held = std::move(w);
    r.program.SetDesktop(nullptr, &watcher);
    Start();
    return watcher;
  }
  void Start() {
    ASSERT_TRUE(r.program.Start());
    r.DeviceOf(EmulatedModel::Px2201) = std::make_unique<EmulatedMouse>(0x10001);
    r.Plug(EmulatedModel::Px2201);
    ASSERT_EQ(mouse().Ready, 1);
    mouse().Profile(3).Setting(ts::kSpeed) = 1;
    mouse().SaveProfiles(3);
  }
  void SetPath(int profile, const std::string& path) {
    mouse().Profile(profile).SetProgramPath(Utf8ToUtf16(path));
    mouse().SaveProfiles(profile);
  }
  TClassDeviceTavik& mouse() { return static_cast<TClassDeviceTavik&>(r.Model(EmulatedModel::Px2201)); }
  EmulatedMouse& device() { return static_cast<EmulatedMouse&>(*r.DeviceOf(EmulatedModel::Px2201)); }
  testing::TempDir dir;
  std::unique_ptr<WindowWatcher> held;
  testing::Rig r;
};

TEST_F(WatchedSwitching, X11WindowOfTheProgramSwitchesTheMouse) {
  XDisplay x(true);
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  Setup(std::make_unique<X11WindowWatcher>(r.runtime, x.name(), [](const std::string&) {}));
  Sleeper program, other;
  ASSERT_FALSE(program.Executable().empty());
  // The profile names the program through a symbolic link, in a folder a shell would trip on.
  auto folder = dir.path() / "My Games; $(x)";
  std::filesystem::create_directories(folder);
  auto link = folder / "Game Launcher";
  std::filesystem::create_symlink(program.Executable(), link);
  SetPath(3, link.string());
  r.program.Switcher().SetReturnOnClose(true);

  std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(x.name().c_str()), XCloseDisplay);
  Display* d = connection.get();
  ASSERT_NE(d, nullptr);
  // Windows that must not switch: the program's own, one naming no process, one whose process is gone.
  pid_t gone = XDisplay::Spawn({"true"}, {});
  XDisplay::Stop(gone);
  TestWindow own(d, ::getpid()), anonymous(d, 0), vanished(d, gone);
  device().ClearTraffic();
  RunUntil(r, [] { return false; }, 1);
  EXPECT_EQ(mouse().CurrentProfile, 0);
  EXPECT_TRUE(device().Traffic().empty());

  TestWindow window(d, program.pid);
  ASSERT_TRUE(RunUntil(r, [&] { return mouse().CurrentProfile == 3; })) << "no switch";
  RunUntil(r, [&] { return device().Settings()[ts::kSpeed] == 1; });
  EXPECT_EQ(device().Settings()[ts::kSpeed], 1);

  // The program's window closes: back to the committed profile.
  window.Close();
  EXPECT_TRUE(RunUntil(r, [&] { return mouse().CurrentProfile == 0; })) << "no return on close";
}

TEST_F(WatchedSwitching, X11ServerGoingAwayEndsTheWatcherQuietly) {
  XDisplay x(true);
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  std::vector<std::string> said;
  auto& watcher =
      Setup(std::make_unique<X11WindowWatcher>(r.runtime, x.name(), [&](const std::string& s) { said.push_back(s); }));
  x.Kill();
  RunUntil(r, [] { return false; }, 1);
  watcher.Stop();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("went away"), std::string::npos) << said[0];
  // Restarting finds no server to watch, unless another test's X server has meanwhile taken the
  // freed display number (tests run side by side).
  Display* successor = XOpenDisplay(x.name().c_str());
  if (successor) XCloseDisplay(successor);
  else EXPECT_FALSE(watcher.Start(&r.program.Switcher())) << "no server to watch";
}

// A headless sway as an unprivileged user (sway refuses to run as root), with its own runtime folder.
class HeadlessSway {
 public:
  explicit HeadlessSway(const std::filesystem::path& runtimeDir) : dir_(runtimeDir) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "config") << "output HEADLESS-1 resolution 800x600\n";
    ::chmod(dir_.c_str(), 0700);
    std::vector<std::string> args;
    if (::geteuid() == 0) {
      if (::chown(dir_.c_str(), 65534, 65534) != 0) return;
      ::chmod((dir_ / "config").c_str(), 0644);
      args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (auto a : {"env", "-u", "WAYLAND_DISPLAY", "-u", "SWAYSOCK", "WLR_BACKENDS=headless",
                   "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"})
      args.push_back(a);
    args.push_back("XDG_RUNTIME_DIR=" + dir_.string());
    args.push_back("HOME=" + dir_.string());
    for (auto a : {"sway", "-c"}) args.push_back(a);
    args.push_back((dir_ / "config").string());
    pid_ = XDisplay::Spawn(args, {});
    for (int i = 0; i < 400 && socket_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::error_code ec;
      for (auto& e : std::filesystem::directory_iterator(dir_, ec))
        if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket_ = e.path().string();
      if (std::filesystem::exists(dir_ / "wayland-1")) wayland_ = "wayland-1";
    }
    if (wayland_.empty()) socket_.clear();
  }
  ~HeadlessSway() { XDisplay::Stop(pid_); }
  bool ok() const { return !socket_.empty(); }
  const std::string& socket() const { return socket_; }
  pid_t Client(const std::vector<std::string>& program) {
    std::vector<std::string> args = {"env", "XDG_RUNTIME_DIR=" + dir_.string(), "WAYLAND_DISPLAY=" + wayland_};
    args.insert(args.end(), program.begin(), program.end());
    return XDisplay::Spawn(args, {});
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string socket_, wayland_;
};

TEST_F(WatchedSwitching, SwayIpcWindowOfTheProgramSwitchesTheMouse) {
  HeadlessSway sway(dir.path() / "run");
  if (!sway.ok()) GTEST_SKIP() << "a headless sway could not start here (sway missing, or no unprivileged user)";
  std::error_code ec;
  auto foot = std::filesystem::canonical("/usr/bin/foot", ec);
  if (ec) GTEST_SKIP() << "no Wayland program (foot) to open a window with";
  Setup(std::make_unique<SwayWindowWatcher>(r.runtime, sway.socket()));
  SetPath(3, "/usr/bin/FOOT");
  pid_t client = sway.Client({foot.string()});
  bool switched = RunUntil(r, [&] { return mouse().CurrentProfile == 3; }, 20);
  XDisplay::Stop(client);
  EXPECT_TRUE(switched);
}

TEST(SwayIpc, WindowEventsAreReadFromTheirPayload) {
  auto ev = sway_ipc::ParseWindowEvent(
      R"({ "change": "new", "container": { "id": 5, "type": "con", "rect": {"x": 0, "y": 0},)"
      R"( "name": null, "nodes": [ ], "marks": ["a\"b"], "pid": 8273, "app_id": "foot" } })");
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->change, "new");
  EXPECT_EQ(ev->id, 5u);
  EXPECT_EQ(ev->pid, 8273);
  auto close = sway_ipc::ParseWindowEvent(R"({"change":"close","container":{"id":12}})");
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->change, "close");
  EXPECT_EQ(close->pid, 0);
  for (const char* bad : {"", "{", "[]", R"({"change":"new"})", R"({"change":"new","container":{"id":)",
                          R"({"change":"new","container":{"id":1,"pid":2})", "{\"change\":\"new\",\"container\":"})
    EXPECT_FALSE(sway_ipc::ParseWindowEvent(bad).has_value()) << bad;
  std::string deep = R"({"change":"new","container":{"x":)" + std::string(10000, '[');
  EXPECT_FALSE(sway_ipc::ParseWindowEvent(deep).has_value());
}

TEST(ProcessInfo, ProgramPathsOfAProcess) {
  EXPECT_TRUE(process_info::IsInterpreter("python3.11"));
  EXPECT_TRUE(process_info::IsInterpreter("bash"));
  EXPECT_FALSE(process_info::IsInterpreter("pythonista"));
  EXPECT_FALSE(process_info::IsInterpreter("game"));
  EXPECT_EQ(process_info::ScriptArgument({"python3", "-u", "/opt/t/run.py", "--x"}), "/opt/t/run.py");
  EXPECT_EQ(process_info::ScriptArgument({"java", "-Xmx1g", "-jar", "/opt/g.jar"}), "/opt/g.jar");
  EXPECT_EQ(process_info::ScriptArgument({"python3", "-m", "http.server"}), "");
  EXPECT_EQ(process_info::SnapLauncher("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                       "snap.firefox.firefox-2a3b.scope\n"),
            "/snap/bin/firefox");
  EXPECT_EQ(process_info::SnapLauncher("0::/system.slice/snap.code.url-handler.service"), "/snap/bin/code.url-handler");
  EXPECT_EQ(process_info::SnapLauncher("0::/app.slice/snap.vlc.vlc-6b4e8d5c-1f6a-4b2f-9b8e-3e4d2f1a0c7b.scope"),
            "/snap/bin/vlc");
  EXPECT_EQ(process_info::SnapLauncher("0::/user.slice/session-2.scope"), "");
  EXPECT_EQ(process_info::FlatpakId("[Application]\nname=org.example.Game\nruntime=x\n[Instance]\nname=no\n"),
            "org.example.Game");

  // A script run by its interpreter shows both.
  testing::TempDir dir;
  auto script = dir.path() / "tool with space.sh";
  std::ofstream(script) << "#!/bin/sh\nsleep 30\n";
  pid_t pid = XDisplay::Spawn({"sh", script.string()}, {});
  std::vector<std::u16string> paths;
  for (int i = 0; i < 200 && paths.size() < 2; ++i) {
    paths = process_info::ProgramPaths(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDisplay::Stop(pid);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], Utf8ToUtf16(std::filesystem::canonical("/bin/sh").string()));
  EXPECT_EQ(paths[1], Utf8ToUtf16(std::filesystem::canonical(script).string()));
  // Processes that are gone give nothing.
  EXPECT_TRUE(process_info::ProgramPaths(pid).empty());
  EXPECT_TRUE(process_info::ProgramPaths(-1).empty());
}

}  // namespace
}  // namespace merovane
