// The settings a desktop environment keeps for the user (GNOME's settings database, KDE's
// configuration files): key repeat, double-click time and, on GNOME, pointer speed and
// acceleration. Changing them there makes the change last and reach programs that read the
// desktop's values instead of the X server's (and, on Wayland, the compositor itself).
#pragma once

#include <optional>
#include <string>

namespace merovane {

class DesktopSettingsStore {
 public:
  enum class Kind { Absent, Gnome, Kde };

  // The store of the running desktop (from XDG_CURRENT_DESKTOP), or None when it keeps no
  // settings this program knows or its tools are not installed.
  static DesktopSettingsStore Detect();
  explicit DesktopSettingsStore(Kind kind = Kind::Absent, std::string kdeVersion = "5")
      : kind_(kind), kde_(std::move(kdeVersion)) {}

  Kind kind() const { return kind_; }
  const char* Name() const;

  std::optional<int> DoubleClickMs();
  bool SetDoubleClickMs(int ms);
  std::optional<int> RepeatDelayMs();
  std::optional<int> RepeatIntervalMs();
  bool SetRepeat(int delayMs, int intervalMs);
  // GNOME only: libinput speed -1..1 and acceleration ('adaptive' on, 'flat' off).
  std::optional<double> PointerSpeed();
  bool SetPointerSpeed(double value);
  std::optional<bool> PointerAcceleration();
  bool SetPointerAcceleration(bool on);

 private:
  std::optional<std::string> Get(const char* schemaOrFile, const char* groupOrKey, const char* key = nullptr);
  bool Set(const char* schemaOrFile, const char* groupOrKey, const char* key, const std::string& value);

  Kind kind_;
  std::string kde_;
};

}  // namespace merovane
