#include "platform/linux/x11_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "core/wide_text.h"
#include "platform/linux/desktop_values.h"
#include "platform/linux/process_launch.h"

namespace merovane {

namespace dv = desktop_values;

// ---------------------------------------------------------------- connection and errors

namespace {

std::mutex gOwnMutex;
std::set<Display*> gOwnDisplays;
thread_local X11ErrorTrap* tTrap = nullptr;
thread_local bool tTrapFailed = false;
XErrorHandler gPreviousHandler = nullptr;
XIOErrorHandler gPreviousIoHandler = nullptr;
std::once_flag gHandlerOnce;

// A connection of this program whose server went away: said by the exit handler, and the
// program goes on. Other connections keep whatever handling they had.
int IoHandler(Display* display) {
  {
    std::lock_guard lock(gOwnMutex);
    if (gOwnDisplays.count(display)) return 0;
  }
  if (gPreviousIoHandler) return gPreviousIoHandler(display);
  return 0;
}

int TrapHandler(Display* display, XErrorEvent* event) {
  if (tTrap) {
    tTrapFailed = true;
    return 0;
  }
  // Errors of these connections' requests outside a trap are harmless (a window that vanished
  // while being looked at); other connections' errors go to whoever handled them before.
  {
    std::lock_guard lock(gOwnMutex);
    if (gOwnDisplays.count(display)) return 0;
  }
  if (gPreviousHandler) return gPreviousHandler(display, event);
  return 0;
}

void InstallHandler() {
  std::call_once(gHandlerOnce, [] {
    gPreviousHandler = XSetErrorHandler(TrapHandler);
    gPreviousIoHandler = XSetIOErrorHandler(IoHandler);
  });
}

}  // namespace

X11Connection::X11Connection(const std::string& displayName) {
  InstallHandler();
  display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display_) {
    XSetIOErrorExitHandler(display_, &X11Connection::OnLost, this);
    std::lock_guard lock(gOwnMutex);
    gOwnDisplays.insert(display_);
  }
}

X11Connection::~X11Connection() {
  if (!display_) return;
  {
    std::lock_guard lock(gOwnMutex);
    gOwnDisplays.erase(display_);
  }
  // A connection whose server went away is left alone: closing it would talk to nobody.
  if (!lost_) XCloseDisplay(display_);
}

void X11Connection::OnLost(Display*, void* self) { static_cast<X11Connection*>(self)->lost_ = true; }

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), outer_(tTrap) {
  if (display_) XSync(display_, False);
  tTrap = this;
  tTrapFailed = false;
}

X11ErrorTrap::~X11ErrorTrap() {
  if (display_) XSync(display_, False);
  tTrap = outer_;
}

bool X11ErrorTrap::Check() {
  if (display_) XSync(display_, False);
  bool ok = !tTrapFailed;
  tTrapFailed = false;
  return ok;
}

// ---------------------------------------------------------------- pointer devices

namespace {

Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

// One property value read as a vector of numbers (8/32-bit integers or floats).
using PropValue = XInputProperty;

std::optional<PropValue> GetProp(Display* d, int device, Atom prop) { return ReadXInputProperty(d, device, prop); }

bool SetProp(Display* d, int device, Atom prop, Atom type, int format, const void* items, int count) {
  return WriteXInputProperty(d, device, prop, type, format, items, count);
}

}  // namespace

float XInputProperty::Float(size_t i) const {
  float f = 0;
  if (4 * (i + 1) <= bytes.size()) std::memcpy(&f, bytes.data() + 4 * i, 4);
  return f;
}

int32_t XInputProperty::Int32(size_t i) const {
  int32_t v = 0;
  if (4 * (i + 1) <= bytes.size()) std::memcpy(&v, bytes.data() + 4 * i, 4);
  return v;
}

std::optional<XInputProperty> ReadXInputProperty(Display* d, int device, unsigned long prop) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  X11ErrorTrap trap(d);
  if (XIGetProperty(d, device, prop, 0, 64, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
          Success ||
      !trap.Check() || type == None || (format != 8 && format != 16 && format != 32)) {
    if (data) XFree(data);
    return std::nullopt;
  }
  XInputProperty v;
  v.type = type;
  v.format = format;
  v.count = count;
  // Unlike XGetWindowProperty, XIGetProperty hands the items packed at their own size: 32-bit
  // items are 4 bytes each, not longs.
  if (data) v.bytes.assign(data, data + count * static_cast<size_t>(format / 8));
  else v.count = 0;
  if (data) XFree(data);
  return v;
}

bool WriteXInputProperty(Display* d, int device, unsigned long prop, unsigned long type, int format,
                         const void* items, int count) {
  if (format != 8 && format != 16 && format != 32) return false;
  X11ErrorTrap trap(d);
  // XIChangeProperty takes the items packed at their own size, as XIGetProperty gives them.
  XIChangeProperty(d, device, prop, type, format, PropModeReplace,
                   const_cast<unsigned char*>(static_cast<const unsigned char*>(items)), count);
  return trap.Check();
}

struct X11DesktopServices::PointerDevice {
  int id = 0;
  bool libinput = false;     // "libinput Accel Speed" and the acceleration profiles
  bool predictable = false;  // the X server's own "Device Accel ..." properties
};

std::vector<X11DesktopServices::PointerDevice> X11DesktopServices::Pointers() {
  std::vector<PointerDevice> out;
  Display* d = X();
  if (!d) return out;
  int opcode, event, error;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return out;
  int major = 2, minor = 0;
  if (XIQueryVersion(d, &major, &minor) != Success) return out;
  int n = 0;
  XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
  if (!info) return out;
  Atom libinputSpeed = Intern(d, "libinput Accel Speed");
  Atom decel = Intern(d, "Device Accel Constant Deceleration");
  Atom xtest = Intern(d, "XTEST Device");
  for (int i = 0; i < n; ++i) {
    if (info[i].use != XISlavePointer) continue;
    int count = 0;
    Atom* props = XIListProperties(d, info[i].deviceid, &count);
    PointerDevice dev{info[i].deviceid, false, false};
    bool isXtest = false;
    for (int j = 0; j < count; ++j) {
      if (props[j] == libinputSpeed) dev.libinput = true;
      if (props[j] == decel) dev.predictable = true;
      if (props[j] == xtest) isXtest = true;
    }
    if (props) XFree(props);
    // The XTest pointer only carries synthetic motion; it keeps its own settings.
    if (!isXtest && (dev.libinput || dev.predictable)) out.push_back(dev);
  }
  XIFreeDeviceInfo(info);
  // libinput devices first: their value is what the user feels.
  std::stable_sort(out.begin(), out.end(), [](const PointerDevice& a, const PointerDevice& b) {
    return a.libinput && !b.libinput;
  });
  return out;
}

// ---------------------------------------------------------------- the service

X11DesktopServices::X11DesktopServices(X11DesktopOptions options)
    : options_(std::move(options)),
      conn_(options_.waylandSession ? nullptr : std::make_unique<X11Connection>(options_.displayName)),
      settings_(options_.settings ? *options_.settings : DesktopSettingsStore::Detect()) {
  if (!options_.report) options_.report = [](const std::string& text) { std::fprintf(stderr, "merovane: %s\n", text.c_str()); };
  typingThread_ = std::thread([this] { TypingLoop(); });
}

X11DesktopServices::~X11DesktopServices() {
  {
    std::lock_guard lock(typingMutex_);
    typingStop_ = true;
  }
  typingCond_.notify_all();
  if (typingThread_.joinable()) typingThread_.join();
}

void X11DesktopServices::Say(const std::string& key, const std::string& text) {
  std::lock_guard lock(sayMutex_);
  if (std::find(said_.begin(), said_.end(), key) != said_.end()) return;
  said_.push_back(key);
  options_.report(text);
}

std::optional<bool> X11DesktopServices::PointerAcceleration() {
  if (options_.waylandSession) return settings_.PointerAcceleration();
  Display* d = X();
  if (!d) return std::nullopt;
  for (const auto& dev : Pointers()) {
    if (dev.libinput) {
      auto v = GetProp(d, dev.id, Intern(d, "libinput Accel Profile Enabled"));
      if (v && v->format == 8 && v->count >= 2) return v->bytes[0] != 0;
    } else if (dev.predictable) {
      auto v = GetProp(d, dev.id, Intern(d, "Device Accel Profile"));
      if (v && v->format == 32 && v->count >= 1) return v->Int32(0) != -1;
    }
  }
  int num = 0, den = 0, threshold = 0;
  XGetPointerControl(d, &num, &den, &threshold);
  return den > 0 && num > den;
}

bool X11DesktopServices::SetPointerAcceleration(bool on) {
  if (options_.waylandSession) {
    auto now = settings_.PointerAcceleration();
    return now && (*now == on || settings_.SetPointerAcceleration(on));
  }
  Display* d = X();
  if (!d) return false;
  bool ok = true, any = false;
  for (const auto& dev : Pointers()) {
    if (dev.libinput) {
      Atom enabled = Intern(d, "libinput Accel Profile Enabled");
      auto v = GetProp(d, dev.id, enabled);
      auto available = GetProp(d, dev.id, Intern(d, "libinput Accel Profiles Available"));
      if (!v || v->format != 8 || v->count < 2) continue;
      // Adaptive is the first profile, flat the second; a device lacking the one asked for keeps its own.
      if (available && available->count >= 2 && !available->bytes[on ? 0 : 1]) continue;
      any = true;
      std::vector<unsigned char> want(v->count, 0);
      want[on ? 0 : 1] = 1;
      if (want == v->bytes) continue;
      ++writes_;
      ok = SetProp(d, dev.id, enabled, v->type, 8, want.data(), static_cast<int>(want.size())) && ok;
    } else if (dev.predictable) {
      Atom profile = Intern(d, "Device Accel Profile");
      auto v = GetProp(d, dev.id, profile);
      if (!v || v->format != 32 || v->count < 1) continue;
      any = true;
      bool isOn = v->Int32(0) != -1;
      if (isOn == on) continue;
      // -1 is no acceleration, 0 the server's classic curve.
      int32_t value = on ? 0 : -1;
      ++writes_;
      ok = SetProp(d, dev.id, profile, v->type, 32, &value, 1) && ok;
    }
  }
  if (!any) {
    int num = 0, den = 0, threshold = 0;
    XGetPointerControl(d, &num, &den, &threshold);
    if ((den > 0 && num > den) != on) {
      ++writes_;
      X11ErrorTrap trap(d);
      XChangePointerControl(d, True, True, on ? 2 : 1, 1, on ? 4 : threshold);
      ok = trap.Check();
    }
  }
  if (settings_.kind() == DesktopSettingsStore::Kind::Gnome) {
    auto now = settings_.PointerAcceleration();
    if (!now || *now != on) ok = settings_.SetPointerAcceleration(on) && ok;
  }
  return ok;
}

std::optional<int> X11DesktopServices::PointerSpeed() {
  if (options_.waylandSession) {
    auto v = settings_.PointerSpeed();
    if (!v) return std::nullopt;
    return dv::SpeedFromLibinput(*v);
  }
  Display* d = X();
  if (!d) return std::nullopt;
  for (const auto& dev : Pointers()) {
    if (dev.libinput) {
      auto v = GetProp(d, dev.id, Intern(d, "libinput Accel Speed"));
      if (v && v->format == 32 && v->count >= 1) return dv::SpeedFromLibinput(v->Float(0));
    } else if (dev.predictable) {
      auto v = GetProp(d, dev.id, Intern(d, "Device Accel Constant Deceleration"));
      if (v && v->format == 32 && v->count >= 1) return dv::SpeedFromDeceleration(v->Float(0));
    }
  }
  Say("speed", "pointer speed: the X server has no pointer whose speed can be set");
  return std::nullopt;
}

bool X11DesktopServices::SetPointerSpeed(int speed) {
  if (!dv::ValidSpeed(speed)) return false;
  if (options_.waylandSession) {
    auto now = settings_.PointerSpeed();
    return now && (dv::SpeedFromLibinput(*now) == speed || settings_.SetPointerSpeed(dv::LibinputSpeed(speed)));
  }
  Display* d = X();
  if (!d) return false;
  bool ok = true, any = false;
  for (const auto& dev : Pointers()) {
    Atom prop = Intern(d, dev.libinput ? "libinput Accel Speed" : "Device Accel Constant Deceleration");
    auto v = GetProp(d, dev.id, prop);
    if (!v || v->format != 32 || v->count < 1) continue;
    any = true;
    float want = static_cast<float>(dev.libinput ? dv::LibinputSpeed(speed) : dv::ConstantDeceleration(speed));
    int now = dev.libinput ? dv::SpeedFromLibinput(v->Float(0)) : dv::SpeedFromDeceleration(v->Float(0));
    if (now == speed) continue;
    ++writes_;
    ok = SetProp(d, dev.id, prop, v->type, 32, &want, 1) && ok;
  }
  if (settings_.kind() == DesktopSettingsStore::Kind::Gnome) {
    auto now = settings_.PointerSpeed();
    if (!now || dv::SpeedFromLibinput(*now) != speed) ok = settings_.SetPointerSpeed(dv::LibinputSpeed(speed)) && ok;
    any = true;
  }
  if (!any) Say("speed", "pointer speed: the X server has no pointer whose speed can be set");
  return any && ok;
}

namespace {

// The XSETTINGS manager's value of an integer setting ("Net/DoubleClickTime").
std::optional<int> XSettingsInt(Display* d, const std::string& name) {
  char selection[32];
  std::snprintf(selection, sizeof selection, "_XSETTINGS_S%d", DefaultScreen(d));
  Window owner = XGetSelectionOwner(d, Intern(d, selection));
  if (owner == None) return std::nullopt;
  Atom prop = Intern(d, "_XSETTINGS_SETTINGS");
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  X11ErrorTrap trap(d);
  int rc = XGetWindowProperty(d, owner, prop, 0, 1 << 16, False, prop, &type, &format, &count, &after, &data);
  bool ok = trap.Check() && rc == Success && data && format == 8;
  std::optional<int> out;
  if (ok) out = ParseXSettingsInt(data, count, name);
  if (data) XFree(data);
  return out;
}

}  // namespace

std::optional<int> ParseXSettingsInt(const unsigned char* data, size_t size, const std::string& name) {
  if (size < 12) return std::nullopt;
  bool msb = data[0] != 0;
  auto card16 = [&](size_t at) -> uint32_t {
    return msb ? (data[at] << 8 | data[at + 1]) : (data[at] | data[at + 1] << 8);
  };
  auto card32 = [&](size_t at) -> uint32_t {
    return msb ? (uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3])
               : (data[at] | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24);
  };
  auto pad4 = [](size_t n) { return (n + 3) & ~size_t(3); };
  uint32_t n = card32(8);
  size_t at = 12;
  for (uint32_t i = 0; i < n && i < 4096; ++i) {
    if (at + 4 > size) return std::nullopt;
    uint8_t type = data[at];
    size_t nameLen = card16(at + 2);
    at += 4;
    if (at + pad4(nameLen) + 4 > size) return std::nullopt;
    std::string key(reinterpret_cast<const char*>(data + at), nameLen);
    at += pad4(nameLen) + 4;  // name, last-change serial
    if (type == 0) {
      if (at + 4 > size) return std::nullopt;
      int32_t value = static_cast<int32_t>(card32(at));
      if (key == name) return value;
      at += 4;
    } else if (type == 1) {
      if (at + 4 > size) return std::nullopt;
      size_t len = card32(at);
      if (len > size) return std::nullopt;
      at += 4 + pad4(len);
    } else if (type == 2) {
      at += 8;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<int> X11DesktopServices::DoubleClickTime() {
  if (settings_.kind() != DesktopSettingsStore::Kind::Absent) {
    if (auto v = settings_.DoubleClickMs()) return v;
  }
  if (Display* d = X()) {
    if (auto v = XSettingsInt(d, "Net/DoubleClickTime")) return v;
  }
  return std::nullopt;
}

bool X11DesktopServices::SetDoubleClickTime(int ms) {
  if (!dv::ValidDoubleClick(ms)) return false;
  if (settings_.kind() == DesktopSettingsStore::Kind::Absent) {
    Say("double-click", "double-click time: this desktop keeps no setting that programs follow; left unchanged");
    return false;
  }
  ++writes_;
  return settings_.SetDoubleClickMs(ms);
}

std::optional<int> X11DesktopServices::KeyRepeatDelay() {
  if (options_.waylandSession) {
    auto v = settings_.RepeatDelayMs();
    if (!v) return std::nullopt;
    return dv::RepeatDelayStep(*v);
  }
  Display* d = X();
  if (!d) return std::nullopt;
  unsigned int delay = 0, interval = 0;
  if (!XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval)) return std::nullopt;
  return dv::RepeatDelayStep(static_cast<int>(delay));
}

std::optional<int> X11DesktopServices::KeyRepeatRate() {
  if (options_.waylandSession) {
    auto v = settings_.RepeatIntervalMs();
    if (!v) return std::nullopt;
    return dv::RepeatRateStep(*v);
  }
  Display* d = X();
  if (!d) return std::nullopt;
  unsigned int delay = 0, interval = 0;
  if (!XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval)) return std::nullopt;
  return dv::RepeatRateStep(static_cast<int>(interval));
}

bool X11DesktopServices::WriteRepeat(int delayMs, int intervalMs) {
  Display* d = X();
  if (!d) return false;
  X11ErrorTrap trap(d);
  ++writes_;
  // Repeat may have been switched off for the whole keyboard; the profile's values mean it is on.
  XkbChangeEnabledControls(d, XkbUseCoreKbd, XkbRepeatKeysMask, XkbRepeatKeysMask);
  bool ok = XkbSetAutoRepeatRate(d, XkbUseCoreKbd, static_cast<unsigned>(delayMs), static_cast<unsigned>(intervalMs));
  return trap.Check() && ok;
}

bool X11DesktopServices::SetKeyRepeatDelay(int delay) {
  if (!dv::ValidRepeatDelay(delay)) return false;
  auto rate = KeyRepeatRate();
  return SetKeyRepeat(delay, rate ? *rate : 31, false);
}

bool X11DesktopServices::SetKeyRepeatRate(int rate) {
  if (!dv::ValidRepeatRate(rate)) return false;
  auto delay = KeyRepeatDelay();
  return SetKeyRepeat(delay ? *delay : 1, rate, false);
}

bool X11DesktopServices::SetKeyRepeat(int delay, int rate, bool persist) {
  if (!dv::ValidRepeatDelay(delay) || !dv::ValidRepeatRate(rate)) return false;
  int delayMs = dv::RepeatDelayMs(delay), intervalMs = dv::RepeatIntervalMs(rate);
  bool ok = true;
  auto nowDelay = KeyRepeatDelay();
  auto nowRate = KeyRepeatRate();
  if (options_.waylandSession) {
    // The compositor takes the desktop's settings; there is no other place to change them.
    if (nowDelay && nowRate && *nowDelay == delay && *nowRate == rate) return true;
    return settings_.SetRepeat(delayMs, intervalMs);
  }
  if (!nowDelay || !nowRate || *nowDelay != delay || *nowRate != rate) ok = WriteRepeat(delayMs, intervalMs);
  if (persist && settings_.kind() != DesktopSettingsStore::Kind::Absent) {
    auto d = settings_.RepeatDelayMs();
    auto i = settings_.RepeatIntervalMs();
    if (!d || !i || dv::RepeatDelayStep(*d) != delay || dv::RepeatRateStep(*i) != rate)
      ok = settings_.SetRepeat(delayMs, intervalMs) && ok;
  }
  return ok;
}

bool X11DesktopServices::LaunchProgram(std::u16string_view path) {
  auto plan = process_launch::PlanLaunch(Utf16ToUtf8(path));
  if (plan.kind == process_launch::LaunchKind::Ignored) return false;
  if (plan.kind == process_launch::LaunchKind::Open && !process_launch::OnPath(plan.program)) {
    Say("open", "opening documents: xdg-open is not installed");
    return false;
  }
  return process_launch::Start(plan) > 0;
}

// ---------------------------------------------------------------- typing

std::vector<unsigned long> TextToKeysyms(std::u16string_view text) {
  std::vector<unsigned long> out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;  // a lone surrogate stands for nothing
    }
    if (cp == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(XK_Return);
    } else if (cp == '\n') {
      out.push_back(XK_Return);
    } else if (cp == '\t') {
      out.push_back(XK_Tab);
    } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      continue;
    } else if (cp < 0x100) {
      out.push_back(cp);  // Latin-1 keysyms equal their code points
    } else {
      out.push_back(0x01000000 | cp);
    }
  }
  return out;
}

bool X11DesktopServices::TypeText(std::u16string_view text) {
  if (text.empty()) return true;
  if (options_.waylandSession) {
    Say("typing", "typing a text: not on a Wayland session");
    return false;
  }
  if (!Connected()) return false;
  {
    std::lock_guard lock(typingMutex_);
    typingQueue_.emplace_back(text);
  }
  typingCond_.notify_all();
  return true;
}

void X11DesktopServices::WaitTypingDone() {
  std::unique_lock lock(typingMutex_);
  typingCond_.wait(lock, [this] { return typingQueue_.empty() && !typingBusy_; });
}

void X11DesktopServices::TypingLoop() {
  std::unique_ptr<X11Connection> conn;
  for (;;) {
    std::u16string text;
    {
      std::unique_lock lock(typingMutex_);
      typingCond_.wait(lock, [this] { return typingStop_ || !typingQueue_.empty(); });
      if (typingStop_) return;
      text = std::move(typingQueue_.front());
      typingQueue_.pop_front();
      typingBusy_ = true;
    }
    if (!conn || !conn->alive()) conn = std::make_unique<X11Connection>(options_.displayName);
    if (conn->alive()) TypeOne(conn->get(), text);
    {
      std::lock_guard lock(typingMutex_);
      typingBusy_ = false;
    }
    typingCond_.notify_all();
  }
}

void X11DesktopServices::TypeOne(Display* d, const std::u16string& text) {
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) {
    Say("xtest", "typing a text: the X server has no XTEST extension");
    return;
  }
  auto keysyms = TextToKeysyms(text);
  if (keysyms.empty()) return;
  auto sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

  int minKc = 8, maxKc = 255;
  XDisplayKeycodes(d, &minKc, &maxKc);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &per);
  if (!map || per <= 0) {
    if (map) XFree(map);
    return;
  }
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  int group = state.group;

  // Where each keysym already is: keycode and whether Shift is needed, in the active group.
  struct Place {
    KeyCode code;
    bool shift;
  };
  std::map<unsigned long, Place> places;
  std::vector<KeyCode> spares;
  for (int kc = minKc; kc <= maxKc; ++kc) {
    bool empty = true;
    for (int j = 0; j < per; ++j)
      if (map[(kc - minKc) * per + j] != NoSymbol) empty = false;
    if (empty) {
      spares.push_back(static_cast<KeyCode>(kc));
      continue;
    }
    for (int level = 1; level >= 0; --level) {
      KeySym ks = XkbKeycodeToKeysym(d, static_cast<KeyCode>(kc), group, level);
      if (ks != NoSymbol && !places.count(ks)) places[ks] = {static_cast<KeyCode>(kc), level == 1};
      else if (ks != NoSymbol && level == 0 && places[ks].shift) places[ks] = {static_cast<KeyCode>(kc), false};
    }
  }
  XFree(map);
  KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
  if (!shiftCode) shiftCode = XKeysymToKeycode(d, XK_Shift_R);

  auto press = [&](KeyCode code, bool shift) {
    if (shift && shiftCode) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift && shiftCode) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
    sleep(options_.typingPaceMs);
  };

  // Characters the keymap lacks borrow the empty keycodes, as many at a time as there are; each
  // batch is mapped once, the receiving programs are given time to take the new keymap, the
  // characters are typed, and the keycodes are emptied again.
  bool saidNoSpare = false;
  size_t i = 0;
  while (i < keysyms.size()) {
    std::map<unsigned long, KeyCode> borrowed;
    size_t end = i;
    for (; end < keysyms.size(); ++end) {
      unsigned long ks = keysyms[end];
      if (places.count(ks) || borrowed.count(ks)) continue;
      if (borrowed.size() >= spares.size()) break;
      KeyCode code = spares[borrowed.size()];
      borrowed[ks] = code;
    }
    if (!borrowed.empty()) {
      for (auto& [ks, code] : borrowed) {
        KeySym syms[2] = {static_cast<KeySym>(ks), static_cast<KeySym>(ks)};
        XChangeKeyboardMapping(d, code, 2, syms, 1);
      }
      XSync(d, False);
      sleep(options_.keymapSettleMs);
    }
    for (size_t k = i; k < end; ++k) {
      unsigned long ks = keysyms[k];
      if (auto p = places.find(ks); p != places.end()) {
        press(p->second.code, p->second.shift);
      } else if (auto b = borrowed.find(ks); b != borrowed.end()) {
        press(b->second, false);
      }
    }
    if (end == i && borrowed.empty()) {
      // A character with no key and no empty keycode to borrow: left out, said once.
      if (!saidNoSpare) Say("spare", "typing a text: the keymap has no free key for characters it lacks");
      saidNoSpare = true;
      end = i + 1;
    }
    if (!borrowed.empty()) {
      sleep(options_.keymapSettleMs);
      for (auto& [ks, code] : borrowed) {
        KeySym none[1] = {NoSymbol};
        XChangeKeyboardMapping(d, code, 1, none, 1);
      }
      XSync(d, False);
    }
    i = end;
  }
}

}  // namespace merovane
