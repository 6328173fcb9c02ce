/*
 * Reads and writes the double-click, key-repeat and pointer settings in the desktop's own store by
 * running gsettings on GNOME, or kreadconfig/kwriteconfig on KDE. Detect fixes the kind. Each
 * getter builds a command through Get and parses the printed text with Number, while each setter
 * goes through Set. With no store, every getter gives nothing and every setter returns false.
 * Pointer speed and acceleration are handled only for GNOME.
 */
#include "platform/linux/desktop_settings.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/linux/process_launch.h"

namespace merovane {

namespace {

constexpr const char* kMouse = "org.gnome.desktop.peripherals.mouse";
constexpr const char* kKeyboard = "org.gnome.desktop.peripherals.keyboard";

// Strips line ends and spaces at the back, but only spaces at the front.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// "uint32 500", "400", "0.25", "'flat'" as gsettings prints them.
std::optional<double> Number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string s = Trim(*text);
  auto space = s.rfind(' ');
  // Only the last space-separated word is parsed, so "uint32 500" reads as 500.
  if (space != std::string::npos) s = s.substr(space + 1);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Text that does not start with a number, such as "'flat'", gives nothing, and so do infinities
  // and NaN.
  if (end == s.c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool Contains(const char* haystack, const char* word) {
  // A null environment value never matches.
  return haystack && std::string(haystack).find(word) != std::string::npos;
}

}  // namespace

DesktopSettingsStore DesktopSettingsStore::Detect() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // GNOME or Unity alone is not enough: gsettings must also list the keyboard schema's keys.
  if ((Contains(desktop, "GNOME") || Contains(desktop, "Unity")) && process_launch::OnPath("gsettings")) {
    // The schema is there only where GNOME's settings are installed.
    if (process_launch::RunAndRead({"gsettings", "list-keys", kKeyboard})) return DesktopSettingsStore(Kind::Gnome);
  }
  if (Contains(desktop, "KDE")) {
    // The KDE 6 tools are preferred, and the suffix kept in kde_ names both the read tool and the
    // write tool.
    if (process_launch::OnPath("kwriteconfig6")) return DesktopSettingsStore(Kind::Kde, "6");
    if (process_launch::OnPath("kwriteconfig5")) return DesktopSettingsStore(Kind::Kde, "5");
  }
  return DesktopSettingsStore(Kind::Absent);
}

const char* DesktopSettingsStore::Name() const {
  switch (kind_) {
    case Kind::Gnome: return "GNOME";
    case Kind::Kde: return "KDE";
    default: return "none";
  }
}

std::optional<std::string> DesktopSettingsStore::Get(const char* a, const char* b, const char* c) {
  if (kind_ == Kind::Gnome) return process_launch::RunAndRead({"gsettings", "get", a, b});
  // KDE needs a key name in c, and without one nothing is read.
  if (kind_ == Kind::Kde && c)
    return process_launch::RunAndRead({"kreadconfig" + kde_, "--file", a, "--group", b, "--key", c});
  return std::nullopt;
}

bool DesktopSettingsStore::Set(const char* a, const char* b, const char* c, const std::string& value) {
  // Success means only that RunAndRead returned output; the printed text itself is ignored.
  if (kind_ == Kind::Gnome) return process_launch::RunAndRead({"gsettings", "set", a, b, value}).has_value();
  if (kind_ == Kind::Kde && c)
    return process_launch::RunAndRead({"kwriteconfig" + kde_, "--file", a, "--group", b, "--key", c, value})
        .has_value();
  return false;
}

std::optional<int> DesktopSettingsStore::DoubleClickMs() {
  // Every kind other than GNOME asks KDE's keys; with no store, Get gives nothing, so the result
  // is empty.
  auto v = kind_ == Kind::Gnome ? Number(Get(kMouse, "double-click")) : Number(Get("kdeglobals", "KDE", "DoubleClickInterval"));
  if (!v) return std::nullopt;
  return static_cast<int>(std::lround(*v));
}

bool DesktopSettingsStore::SetDoubleClickMs(int ms) {
  if (kind_ == Kind::Gnome) return Set(kMouse, "double-click", nullptr, std::to_string(ms));
  return Set("kdeglobals", "KDE", "DoubleClickInterval", std::to_string(ms));
}

std::optional<int> DesktopSettingsStore::RepeatDelayMs() {
  auto v = kind_ == Kind::Gnome ? Number(Get(kKeyboard, "delay")) : Number(Get("kcminputrc", "Keyboard", "RepeatDelay"));
  if (!v) return std::nullopt;
  return static_cast<int>(std::lround(*v));
}

std::optional<int> DesktopSettingsStore::RepeatIntervalMs() {
  if (kind_ == Kind::Gnome) {
    auto v = Number(Get(kKeyboard, "repeat-interval"));
    if (!v) return std::nullopt;
    return static_cast<int>(std::lround(*v));
  }
  // KDE keeps repeats per second.
  auto rate = Number(Get("kcminputrc", "Keyboard", "RepeatRate"));
  if (!rate || *rate <= 0) return std::nullopt;
  // A rate of 25 per second gives 1000 / 25 = 40 ms; zero or negative rates give nothing.
  return static_cast<int>(std::lround(1000.0 / *rate));
}

bool DesktopSettingsStore::SetRepeat(int delayMs, int intervalMs) {
  if (kind_ == Kind::Gnome) {
    bool ok = Set(kKeyboard, "repeat", nullptr, "true");
    // Each Set runs before the &&, so one failure does not skip the later writes; ok stays true
    // only if all three succeed.
    ok = Set(kKeyboard, "delay", nullptr, std::to_string(delayMs)) && ok;
    return Set(kKeyboard, "repeat-interval", nullptr, std::to_string(intervalMs)) && ok;
  }
  if (kind_ == Kind::Kde) {
    std::ostringstream rate;
    // An interval of 40 gives 25 per second, and an interval of 0 or less falls back to 25.
    rate << (intervalMs > 0 ? 1000.0 / intervalMs : 25.0);
    bool ok = Set("kcminputrc", "Keyboard", "RepeatDelay", std::to_string(delayMs));
    return Set("kcminputrc", "Keyboard", "RepeatRate", rate.str()) && ok;
  }
  return false;
}

std::optional<double> DesktopSettingsStore::PointerSpeed() {
  if (kind_ != Kind::Gnome) return std::nullopt;
  return Number(Get(kMouse, "speed"));
}

bool DesktopSettingsStore::SetPointerSpeed(double value) {
  if (kind_ != Kind::Gnome) return false;
  std::ostringstream text;
  text << value;
  return Set(kMouse, "speed", nullptr, text.str());
}

std::optional<bool> DesktopSettingsStore::PointerAcceleration() {
  if (kind_ != Kind::Gnome) return std::nullopt;
  auto v = Get(kMouse, "accel-profile");
  if (!v) return std::nullopt;
  // Any value other than 'flat', including an unexpected one, counts as acceleration on.
  return Trim(*v) != "'flat'";
}

bool DesktopSettingsStore::SetPointerAcceleration(bool on) {
  if (kind_ != Kind::Gnome) return false;
  return Set(kMouse, "accel-profile", nullptr, on ? "adaptive" : "flat");
}

}  // namespace merovane
