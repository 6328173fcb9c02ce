/*
 * Runs the real GUI program on a private Xvfb with openbox and drives it from the outside. The
 * constructor opens the display, requires XTest, interns the EWMH atoms and creates the run,
 * config, state and home folders inside a per-test folder. Start launches the program with an
 * environment that points into that folder and waits for its ready line on stderr. It then
 * optionally starts the emulator on the same HID socket, whose traffic and memory files are read
 * back from the state folder. Windows are found by walking the X tree for the program's
 * _NET_WM_PID, and skin windows are recognised by their bitmap size. Click points come from
 * SkinLayout element rectangles, input is injected through XTest, and each child's output goes to
 * files named after it in the test folder.
 */
#include "support/x_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/x_display.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace merovane::testing {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Width and height from a Windows bitmap's header.
QSize BitmapSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char h[26] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'B' || h[1] != 'M') return {};
  auto i32 = [&](int at) { return static_cast<int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24); };
  return QSize(i32(18), std::abs(i32(22)));
}

}  // namespace

// ------------------------------------------------------------------ SkinLayout

SkinLayout SkinLayout::Load(const fs::path& ini) {
  // A missing file gives an empty layout with an invalid size. Only Normal, OffsetX and OffsetY in
  // [screen] and the values in [ButtonPos] are used, with section and key names compared
  // case-insensitively. Elements are built after the whole file is read, so the offsets apply to
  // every element wherever they appear.
  SkinLayout layout;
  std::ifstream in(ini);
  if (!in) return layout;
  std::string line, section, normal;
  int offsetX = 0, offsetY = 0;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = Lower(line.substr(1, line.find(']') - 1));
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
    if (section == "screen") {
      if (key == "normal") normal = value;
      if (key == "offsetx") offsetX = std::atoi(value.c_str());
      if (key == "offsety") offsetY = std::atoi(value.c_str());
    } else if (section == "buttonpos") {
      lines.push_back(value);
    }
  }
  // The Normal bitmap is looked up relative to the ini file's own folder.
  if (!normal.empty()) layout.size_ = BitmapSize(ini.parent_path() / normal);
  for (const std::string& value : lines) {
    // The engine's own reading: name up to the first comma, flags up to the first digit.
    char name[260] = {}, flags[260] = {};
    int x = 0, y = 0, w = 0, h = 0;
    // For "Btn,X,10,10,40,20" this gives name "Btn", flags "X," (the comma before the first digit
    // included) and the rectangle 10,10,40,20. Lines with fewer than six fields are skipped.
    if (std::sscanf(value.c_str(), "%259[^,],%259[^0-9]%d,%d,%d,%d", name, flags, &x, &y, &w, &h) < 6) continue;
    if (w <= 0 || h <= 0) continue;
    QRect r(x + offsetX, y + offsetY, w, h);
    if (layout.size_.isValid()) {
      // Right and bottom stop at the picture's last column and row.
      r.setRight(std::min(r.right(), layout.size_.width() - 2));
      r.setBottom(std::min(r.bottom(), layout.size_.height() - 2));
    }
    layout.elements_.push_back(Element{name, flags, r});
  }
  return layout;
}

// Returns the rectangle of the first element with that exact name, or nothing when none matches.
std::optional<QRect> SkinLayout::Find(const std::string& name) const {
  for (const Element& e : elements_)
    if (e.name == name) return e.rect;
  return std::nullopt;
}

// ------------------------------------------------------------------ XProgram

struct XProgram::Impl {
  Display* dpy = nullptr;
  Atom pid = 0, netName = 0, utf8 = 0, active = 0;
};

namespace {
// Caps how long Sync pauses, whatever it is asked for.
constexpr int kSettleMs = 150;
// Windows come and go while the test looks at them (a dialog closing during a walk of the tree):
// a request on a window that is gone fails, and the walk goes on without it.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

// If any step fails, dpy stays null, so HaveDisplay is false and Start reports why; the folders
// are then not created. The error handler applies to the whole test process.
XProgram::XProgram() : display_(std::make_unique<XDisplay>(true)), impl_(std::make_unique<Impl>()) {
  if (!display_->ok()) return;
  XSetErrorHandler(IgnoreXError);
  impl_->dpy = XOpenDisplay(display_->name().c_str());
  if (!impl_->dpy) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl_->dpy, &event, &error, &major, &minor)) {
    XCloseDisplay(impl_->dpy);
    impl_->dpy = nullptr;
    return;
  }
  impl_->pid = XInternAtom(impl_->dpy, "_NET_WM_PID", False);
  impl_->netName = XInternAtom(impl_->dpy, "_NET_WM_NAME", False);
  impl_->utf8 = XInternAtom(impl_->dpy, "UTF8_STRING", False);
  impl_->active = XInternAtom(impl_->dpy, "_NET_ACTIVE_WINDOW", False);
  fs::create_directories(dir_.path() / "run");
  ::chmod((dir_.path() / "run").c_str(), 0700);
  fs::create_directories(ConfigDir());
  fs::create_directories(StateDir());
  fs::create_directories(HomeDir());
}

XProgram::~XProgram() {
  Stop();
  if (impl_->dpy) XCloseDisplay(impl_->dpy);
}

bool XProgram::HaveDisplay() const { return impl_->dpy != nullptr; }
const std::string& XProgram::DisplayName() const { return display_->name(); }
fs::path XProgram::SkinDir() const { return MEROVANE_SKIN_DIR; }

// Starts from the test's own environment and removes the Wayland display and both folder
// overrides, so outer values do not reach the program. It then forces the xcb platform on the
// private display and points runtime, home and config folders into the test folder.
std::map<std::string, std::string> XProgram::Environment() const {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env.erase("WAYLAND_DISPLAY");
  env.erase("MEROVANE_CONFIG_DIR");
  env.erase("MEROVANE_DATA_DIR");
  env["DISPLAY"] = display_->name();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["XDG_RUNTIME_DIR"] = (dir_.path() / "run").string();
  env["HOME"] = HomeDir().string();
  env["XDG_CONFIG_HOME"] = (HomeDir() / ".config").string();
  env["MEROVANE_DEBUG"] = "1";
  env["NO_AT_BRIDGE"] = "1";
  return env;
}

// Unlike XDisplay::Spawn, this uses posix_spawn without a PATH search, so args[0] must be a path.
// Standard output and error go to <outputName>.stdout and .stderr in the test folder, truncated on
// each spawn, so reusing a name overwrites earlier output.
pid_t XProgram::Spawn(const std::vector<std::string>& args, const std::string& outputName) const {
  std::vector<std::string> envs;
  for (auto& [k, v] : Environment()) envs.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string out = (dir_.path() / (outputName + ".stdout")).string();
  std::string err = (dir_.path() / (outputName + ".stderr")).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

namespace {
// The exit status, or -1 when the process still runs after `ms`.
int WaitProcess(pid_t pid, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
// Allows 5 seconds after SIGTERM before SIGKILL and a blocking wait.
void EndProcess(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (WaitProcess(pid, 5000) < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
}
}  // namespace

bool XProgram::Start(const Options& options) {
  why_.clear();
  if (!HaveDisplay()) {
    why_ = "no X server (Xvfb, openbox and XTest are needed)";
    return false;
  }
  // The language file is written before the program starts, so the program finds it in its config
  // folder.
  if (options.language >= 0) {
    std::ofstream ini(ConfigDir() / "config_main.ini");
    ini << "[Setting]\nLanguage=" << options.language << "\n";
  }
  fs::path socket = dir_.path() / "run" / "hid.sock";
  std::vector<std::string> args{MEROVANE_GUI_PATH, "--hid-socket", socket.string(), "--config-dir",
                                ConfigDir().string()};
  args.insert(args.end(), options.args.begin(), options.args.end());
  program_ = Spawn(args, "merovane");
  if (program_ <= 0) {
    why_ = "merovane could not be started";
    return false;
  }
  // Waits up to 30 seconds for the ready line on stderr and stops early if the program exits; an
  // exit counts as not ready.
  bool ready = WaitFor([&] {
    return !Running() || ProgramStderr().find("merovane: ready") != std::string::npos;
  }, 30000);
  if (!ready || !Running()) {
    why_ = "merovane did not get ready";
    return false;
  }
  // The emulator is started only after the program is ready, and only when devices are asked for.
  // Processes already started keep running after a later failure here until Stop runs.
  if (!options.devices.empty()) {
    std::vector<std::string> emu{MEROVANE_EMULATOR_PATH, "--hid-socket", socket.string(), "--state",
                                 StateDir().string()};
    emu.insert(emu.end(), options.devices.begin(), options.devices.end());
    emulator_ = Spawn(emu, "emulator");
    if (emulator_ <= 0) {
      why_ = "merovane-emulator could not be started";
      return false;
    }
  }
  if (options.waitForMainWindow && !MainWindow(20000)) {
    why_ = "no main window appeared";
    return false;
  }
  return true;
}

// EndProcess resets each id, so calling Stop again, as the destructor does, ends nothing twice.
void XProgram::Stop() {
  EndProcess(program_);
  EndProcess(emulator_);
  EndProcess(moreEmulator_);
}

// Ends any earlier extra emulator first and logs under its own name, so the main emulator's output
// stays readable. It does not wait for the devices to appear.
bool XProgram::PlugMore(const std::vector<std::string>& devices) {
  UnplugMore();
  std::vector<std::string> emu{MEROVANE_EMULATOR_PATH, "--hid-socket", (dir_.path() / "run" / "hid.sock").string(),
                               "--state", StateDir().string()};
  emu.insert(emu.end(), devices.begin(), devices.end());
  moreEmulator_ = Spawn(emu, "emulator-more");
  if (moreEmulator_ <= 0) why_ = "merovane-emulator could not be started";
  return moreEmulator_ > 0;
}

void XProgram::UnplugMore() { EndProcess(moreEmulator_); }

// WNOWAIT leaves the exit status in place. A zero si_pid means no state change, so the program
// still runs; a failed waitid counts as not running.
bool XProgram::Running() const {
  if (program_ <= 0) return false;
  siginfo_t info{};
  // Looks without reaping, so Stop still collects the process.
  if (::waitid(P_PID, static_cast<id_t>(program_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

std::string XProgram::ProgramStderr() const { return ReadText(dir_.path() / "merovane.stderr"); }

// Combines the last failure reason with the program's stderr and the main emulator's output for a
// test's failure message.
std::string XProgram::Why() const {
  return why_ + "\n--- merovane stderr:\n" + ProgramStderr() + "\n--- emulator:\n" +
         ReadText(dir_.path() / "emulator.stdout") + ReadText(dir_.path() / "emulator.stderr");
}

// ------------------------------------------------------------------ devices

bool XProgram::WaitDeviceReady(const std::string& device, int ms, size_t from) const {
  // A device counts as ready once the traffic from index `from` on holds a "set" transfer starting
  // with this report id, whether that transfer failed or not.
  constexpr uint8_t kClockReportId = 63;
  return WaitFor([&] {
    for (const Transfer& t : Traffic(device, from))
      if (t.kind == "set" && !t.bytes.empty() && t.bytes[0] == kClockReportId) return true;
    return false;
  }, ms);
}

// Fails when the offer window does not appear within `ms`; otherwise it clicks the offer's Cancel
// element and waits for the window to go.
bool XProgram::CloseUpdateOffer(int ms) const {
  constexpr const char* kOffer = "skin_update_hint.ini";
  // The offer waits for the main window to be in front.
  if (auto main = MainWindow(ms)) Activate(*main);
  auto w = WaitSkinWindow(kOffer, ms);
  if (!w) return false;
  Click(At(*w, kOffer, "Cancel"));
  return WaitSkinWindowGone(kOffer);
}

// A missing file gives no bytes.
std::vector<uint8_t> FileBytes(const fs::path& file) {
  std::string bytes = ReadText(file);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> XProgram::Memory(const std::string& device) const { return FileBytes(StateDir() / (device + ".memory")); }

// Re-reads the whole file on each call, with one "tick kind hex" line per transfer. A kind ending
// in '!' marks a failed transfer, so "12 out! 0102" gives kind "out", ok false and bytes {1, 2}. A
// trailing odd hex digit is dropped, and `from` counts parsed transfers.
std::vector<XProgram::Transfer> XProgram::Traffic(const std::string& device, size_t from) const {
  std::vector<Transfer> all;
  std::istringstream in(ReadText(StateDir() / (device + ".traffic")));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string tick, kind, hex;
    if (!(fields >> tick >> kind >> hex)) continue;  // a line being written
    Transfer t;
    t.ok = kind.back() != '!';
    t.kind = t.ok ? kind : kind.substr(0, kind.size() - 1);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) t.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    all.push_back(std::move(t));
  }
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

// Counts "out" transfers, failed ones included, whose second byte equals `command`.
size_t XProgram::CountCommands(const std::string& device, uint8_t command, size_t from) const {
  size_t n = 0;
  for (const Transfer& t : Traffic(device, from)) n += t.kind == "out" && t.bytes.size() > 1 && t.bytes[1] == command;
  return n;
}

// ------------------------------------------------------------------ windows

std::vector<XProgram::Window> XProgram::Windows() const {
  // Walks the tree depth-first from the root. A window carrying the program's pid is listed when
  // viewable, and its subtree is not searched; windows without the property are descended.
  // XQueryTree lists children bottom to top, so later entries among siblings are stacked higher.
  std::vector<Window> found;
  Display* d = impl_->dpy;
  if (!d || program_ <= 0) return found;
  std::function<void(::Window)> walk = [&](::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, impl_->pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      // Xlib returns format-32 property data as an array of long, hence the unsigned long read.
      bool ours = count == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == program_;
      XFree(data);
      XWindowAttributes a{};
      // IsViewable also requires every ancestor to be mapped.
      if (ours && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        int x = 0, y = 0;
        ::Window child = 0;
        // Translating the origin to the root gives the window's rectangle in screen coordinates.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        Window win;
        win.id = w;
        win.rect = QRect(x, y, a.width, a.height);
        data = nullptr;
        // Prefers the UTF-8 _NET_WM_NAME and falls back to the legacy WM_NAME.
        if (XGetWindowProperty(d, w, impl_->netName, 0, 1024, False, impl_->utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
          win.title.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        } else {
          char* name = nullptr;
          if (XFetchName(d, w, &name) && name) {
            win.title = name;
            XFree(name);
          }
        }
        found.push_back(win);
      }
      if (ours) return;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    std::vector<::Window> kids(children, children + n);
    if (children) XFree(children);
    for (::Window c : kids) walk(c);
  };
  // Flushes earlier requests so the walk sees their effect.
  XSync(d, False);
  walk(DefaultRootWindow(d));
  return found;
}

// Matches on a title substring and returns the first match in walk order.
std::optional<XProgram::Window> XProgram::FindWindow(const std::string& title) const {
  for (const Window& w : Windows())
    if (w.title.find(title) != std::string::npos) return w;
  return std::nullopt;
}

// Polls until the main window's title appears; gives nothing when `ms` passes first.
std::optional<XProgram::Window> XProgram::MainWindow(int ms) const {
  std::optional<Window> w;
  WaitFor([&] { return (w = FindWindow("Merovane Application Software")).has_value(); }, ms);
  return w;
}

// A skin window is recognised only by having the same size as its Normal bitmap; among several
// matches the last in walk order wins. A missing ini gives an invalid size, which no window
// matches.
std::optional<XProgram::Window> XProgram::WaitSkinWindow(const std::string& skinIni, int ms) const {
  QSize size = Skin(skinIni).size();
  std::optional<Window> found;
  WaitFor([&] {
    found.reset();
    for (const Window& w : Windows())
      if (w.rect.size() == size) found = w;
    return found.has_value();
  }, ms);
  return found;
}

// True once no window of the skin's size remains within `ms`.
bool XProgram::WaitSkinWindowGone(const std::string& skinIni, int ms) const {
  QSize size = Skin(skinIni).size();
  return WaitFor([&] {
    for (const Window& w : Windows())
      if (w.rect.size() == size) return false;
    return true;
  }, ms);
}

// Returns at once if _NET_ACTIVE_WINDOW already names the window. Otherwise it sends the EWMH
// activation request to the root window and waits up to 3 seconds for the property to change.
bool XProgram::Activate(const Window& window) const {
  Display* d = impl_->dpy;
  if (!d) return false;
  auto activeNow = [&] {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), impl_->active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      if (count == 1) value = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
    }
    return value == window.id;
  };
  if (activeNow()) return true;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window.id;
  e.xclient.message_type = impl_->active;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // as a pager asks: always honoured
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  return WaitFor(activeNow, 3000);
}

// ------------------------------------------------------------------ skins

SkinLayout XProgram::Skin(const std::string& skinIni) const { return SkinLayout::Load(SkinDir() / skinIni); }

// The element's rectangle in the skin is moved by the window's screen position plus `origin`; an
// unknown element gives an empty rectangle.
QRect XProgram::RectOn(const Window& window, const std::string& skinIni, const std::string& element,
                       QPoint origin) const {
  auto r = Skin(skinIni).Find(element);
  if (!r) return {};
  return r->translated(window.rect.topLeft() + origin);
}

// fx and fy run from 0 at the left or top pixel to 1 at the right or bottom pixel. For a rectangle
// at left 10 with width 40, fx 0.5 gives 10 + int(0.5 * 39 + 0.5) = 30. An empty rectangle gives
// (0,0).
QPoint XProgram::At(const Window& window, const std::string& skinIni, const std::string& element, double fx, double fy,
                    QPoint origin) const {
  QRect r = RectOn(window, skinIni, element, origin);
  if (r.isEmpty()) return {};
  return QPoint(r.left() + static_cast<int>(fx * (r.width() - 1) + 0.5),
                r.top() + static_cast<int>(fy * (r.height() - 1) + 0.5));
}

// Page skins are laid out from the top-left of the main skin's "Page Pos" element inside the main
// window.
QPoint XProgram::PageAt(const Window& main, const std::string& pageIni, const std::string& element, double fx,
                        double fy) const {
  auto pos = Skin("skin_main.ini").Find("Page Pos");
  if (!pos) return {};
  return At(main, pageIni, element, fx, fy, pos->topLeft());
}

// ------------------------------------------------------------------ input

namespace {
// Returns the last window in the list that contains the point, which is the highest in the walk's
// stacking order.
const XProgram::Window* TopmostAt(const std::vector<XProgram::Window>& windows, QPoint p) {
  const XProgram::Window* hit = nullptr;
  for (const auto& w : windows)
    if (w.rect.contains(p)) hit = &w;
  return hit;
}
}  // namespace

// Makes up to three attempts. Each attempt clicks the opener, waits up to 2 seconds for a new
// window (the menu), pauses and types the keys, then waits up to 4 seconds for the skin window.
// When that window does not come, Escape closes whatever is open before the next try.
std::optional<XProgram::Window> XProgram::ChooseFromMenu(QPoint opener, const std::vector<std::string>& keys,
                                                        const std::string& skinIni) const {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const size_t windows = Windows().size();
    Click(opener);
    WaitFor([&] { return Windows().size() > windows; }, 2000);
    Sync(300);
    for (const std::string& k : keys) Key(k);
    if (auto w = WaitSkinWindow(skinIni, 4000)) return w;
    Key("Escape");
  }
  return std::nullopt;
}

// Returns false without a display; otherwise the pause is `ms` capped at 150 ms.
bool XProgram::Sync(int ms) const {
  Display* d = impl_->dpy;
  if (!d) return false;
  XSync(d, False);
  // The server has the events now; the program reads them on its next turn. Nothing it does on
  // reading a click into an edit shows outside it, so this leaves it that turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kSettleMs)));
  return true;
}

void XProgram::Move(QPoint p) const {
  if (!impl_->dpy) return;
  // Screen -1 tells XTest to use the current screen.
  XTestFakeMotionEvent(impl_->dpy, -1, p.x(), p.y(), CurrentTime);
  XSync(impl_->dpy, False);
}

// Activates the top window under the point first, except override-redirect windows, then moves
// there and presses the button. Release does no activation.
void XProgram::Press(QPoint p, int button) const {
  Display* d = impl_->dpy;
  if (!d) return;
  auto windows = Windows();
  if (const Window* w = TopmostAt(windows, p)) {
    XWindowAttributes a{};
    // Popup menus are not managed; the window they belong to stays active.
    if (XGetWindowAttributes(d, w->id, &a) && !a.override_redirect) Activate(*w);
  }
  Move(p);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
  XSync(d, False);
}

void XProgram::Release(QPoint p, int button) const {
  Display* d = impl_->dpy;
  if (!d) return;
  Move(p);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
  XSync(d, False);
  // The settle pause after every release means Click ends with one too.
  Sync();
}

void XProgram::Click(QPoint p, int button) const {
  Press(p, button);
  Release(p, button);
}

// The second click follows the first click's pause without activation or a pause between its own
// press and release.
void XProgram::DoubleClick(QPoint p) const {
  Click(p);
  Display* d = impl_->dpy;
  if (!d) return;
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  Sync();
}

// Steps are interpolated in integers and the last lands exactly on `to`; from (0,0) to (10,0) in 3
// steps moves to 3, 6 and 10.
void XProgram::Drag(QPoint from, QPoint to, int steps) const {
  Press(from);
  for (int i = 1; i <= steps; ++i) {
    Move(QPoint(from.x() + (to.x() - from.x()) * i / steps, from.y() + (to.y() - from.y()) * i / steps));
    // The program sees each step as its own motion.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  Release(to);
}

namespace {
struct KeyStroke {
  KeyCode code = 0;
  bool shift = false;
};
// Shift is needed when the keysym sits on level 1, but not level 0, of group 0 of its keycode. A
// keysym with no keycode gives code 0.
KeyStroke StrokeOf(Display* d, KeySym sym) {
  KeyStroke k;
  k.code = XKeysymToKeycode(d, sym);
  if (k.code && XkbKeycodeToKeysym(d, k.code, 0, 0) != sym && XkbKeycodeToKeysym(d, k.code, 0, 1) == sym)
    k.shift = true;
  return k;
}
void SendKey(Display* d, KeyCode code, bool down) {
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
}
}  // namespace

// Characters are used directly as keysyms, which works for Latin-1 because its keysym values equal
// its codes. Newline and tab become Return and Tab, and characters with no keycode are skipped
// silently.
void XProgram::Type(const std::string& text, int gapMs) const {
  Display* d = impl_->dpy;
  if (!d) return;
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (char c : text) {
    KeySym sym = c == '\n' ? XK_Return : c == '\t' ? XK_Tab : static_cast<KeySym>(static_cast<unsigned char>(c));
    KeyStroke k = StrokeOf(d, sym);
    if (!k.code) continue;
    if (k.shift) SendKey(d, shift, true);
    SendKey(d, k.code, true);
    SendKey(d, k.code, false);
    if (k.shift) SendKey(d, shift, false);
    XSync(d, False);
    if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
  }
  Sync();
}

// "ctrl+shift+a" holds Control_L and Shift_L, taps the key named "a", then releases the modifiers
// in reverse order. Any modifier name other than ctrl, shift or alt maps to Super_L, and the last
// part is looked up by keysym name, such as "Escape".
void XProgram::Key(const std::string& combination) const {
  Display* d = impl_->dpy;
  if (!d) return;
  std::vector<KeyCode> held;
  std::string rest = combination;
  for (;;) {
    auto plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    std::string mod = Lower(rest.substr(0, plus));
    rest = rest.substr(plus + 1);
    KeySym sym = mod == "ctrl" ? XK_Control_L : mod == "shift" ? XK_Shift_L : mod == "alt" ? XK_Alt_L : XK_Super_L;
    held.push_back(XKeysymToKeycode(d, sym));
  }
  KeySym sym = XStringToKeysym(rest.c_str());
  KeyStroke k = StrokeOf(d, sym);
  if (!k.code) return;
  for (KeyCode m : held) SendKey(d, m, true);
  SendKey(d, k.code, true);
  SendKey(d, k.code, false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) SendKey(d, *it, false);
  XSync(d, False);
  Sync();
}

// KeyDown and KeyUp flush the request but add no settle pause.
void XProgram::KeyDown(const std::string& keysym) const {
  if (!impl_->dpy) return;
  SendKey(impl_->dpy, XKeysymToKeycode(impl_->dpy, XStringToKeysym(keysym.c_str())), true);
  XSync(impl_->dpy, False);
}

void XProgram::KeyUp(const std::string& keysym) const {
  if (!impl_->dpy) return;
  SendKey(impl_->dpy, XKeysymToKeycode(impl_->dpy, XStringToKeysym(keysym.c_str())), false);
  XSync(impl_->dpy, False);
}

// ------------------------------------------------------------------ pictures

namespace {
// The rectangle is clipped to the screen, and an area entirely off screen gives a null image. Root
// pixels are taken as 0xRRGGBB values, which matches the 24-bit screen XDisplay starts, and alpha
// is forced to opaque.
QImage GrabRect(Display* d, QRect r) {
  if (!d) return {};
  QRect screen(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
  r = r.intersected(screen);
  if (r.isEmpty()) return {};
  XImage* img = XGetImage(d, DefaultRootWindow(d), r.x(), r.y(), static_cast<unsigned>(r.width()),
                          static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
  if (!img) return {};
  QImage out(r.width(), r.height(), QImage::Format_RGB32);
  for (int y = 0; y < r.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < r.width(); ++x) line[x] = static_cast<QRgb>(XGetPixel(img, x, y)) | 0xFF000000u;
  }
  XDestroyImage(img);
  return out;
}
}  // namespace

QImage XProgram::Grab(const Window& window) const {
  XSync(impl_->dpy, False);
  return GrabRect(impl_->dpy, window.rect);
}

QImage XProgram::GrabScreen() const {
  if (!impl_->dpy) return {};
  // The oversized rectangle is clipped to the screen, so this grabs the whole screen.
  return GrabRect(impl_->dpy, QRect(0, 0, 1 << 14, 1 << 14));
}

// An earlier picture saved under the same name is overwritten.
fs::path XProgram::Screenshot(const std::string& name, const std::optional<Window>& window) const {
  fs::create_directories(MEROVANE_SCREENSHOT_DIR);
  fs::path file = fs::path(MEROVANE_SCREENSHOT_DIR) / (name + ".png");
  QImage image = window ? Grab(*window) : GrabScreen();
  image.save(QString::fromStdString(file.string()));
  return file;
}

// ------------------------------------------------------------------ command-line tool

XProgram::CliResult XProgram::Cli(const std::vector<std::string>& args, int ms) const {
  // The counter gives each run its own output files. On timeout the tool is killed and status
  // stays -1; when spawning fails, the default result is returned with nothing read.
  static int counter = 0;
  std::string name = "cli" + std::to_string(counter++);
  std::vector<std::string> argv{MEROVANE_CLI_PATH, "--config-dir", ConfigDir().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  CliResult r;
  pid_t pid = Spawn(argv, name);
  if (pid <= 0) return r;
  r.status = WaitProcess(pid, ms);
  if (r.status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  r.out = ReadText(dir_.path() / (name + ".stdout"));
  r.err = ReadText(dir_.path() / (name + ".stderr"));
  return r;
}

}  // namespace merovane::testing
