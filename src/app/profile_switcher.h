// Automatic profile switching: when a window of a program that a profile names appears, that
// profile becomes the shown and written profile of its device. The watcher's notification only
// finds the matches; each match is posted as a switch message (1136) and carried out from the
// main loop, in order, so the last matching profile of a device wins and every device naming the
// program switches.
#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/window_watch.h"
#include "core/runtime.h"

namespace merovane {

class LightSync;

class ProfileSwitcher : public CatalogueHooks, public WindowWatchListener {
 public:
  static constexpr uint32_t kSwitchMessage = 1136;

  ProfileSwitcher(Runtime& runtime, Catalogue& catalogue, LightSync* lightSync = nullptr);
  ~ProfileSwitcher() override;
  ProfileSwitcher(const ProfileSwitcher&) = delete;
  ProfileSwitcher& operator=(const ProfileSwitcher&) = delete;

  // ---- the hook's state: active while wanted, not busy and no program paths being rewritten
  // A device event left at least one model available (or none).
  void SetProfileSwitchingWanted(bool wanted) override { wanted_ = wanted; }
  // The main window's busy mode; nestable, the outermost pair counts.
  void EnterBusy() { ++busy_; }
  void LeaveBusy() {
    if (busy_ > 0) --busy_;
  }
  // A model copies its profiles' program paths; nestable.
  void BeginProgramPathsRewrite() { ++rewriting_; }
  void EndProgramPathsRewrite() {
    if (rewriting_ > 0) --rewriting_;
  }
  // The main window is going away: not wanted any more.
  void Shutdown() { wanted_ = false; }
  bool Wanted() const { return wanted_; }
  bool Active() const { return wanted_ && busy_ == 0 && rewriting_ == 0; }

  // When the last window of a program that switched a device closes, that device goes back to
  // its committed profile (off unless the user turned it on).
  void SetReturnOnClose(bool on) { returnOnClose_ = on; }
  bool ReturnOnClose() const { return returnOnClose_; }

  // ---- the watcher's notifications
  void OnWindowCreated(const WatchedWindow& window) override;
  void OnWindowDestroyed(uint64_t window) override;

  // ---- message 1136: wParam = profile + 256 × catalogue index
  // How a switch message is posted; by default onto the runtime's queue, handled by
  // HandleSwitchMessage. The main window may route it through its own message handling.
  std::function<void(uint32_t wParam)> PostSwitchMessage;
  void HandleSwitchMessage(uint32_t wParam);
  // Called after a device switched (the main window refreshes its profile selector and pages).
  std::function<void(int device)> AfterSwitch;
  // How many switches were carried out so far.
  int SwitchCount() const { return switches_; }

  // Whether one of the window's program paths names the same program as a profile's path: equal
  // ignoring case, either as written or with symbolic links resolved.
  static bool SameProgram(const std::u16string& profilePath, const std::vector<std::u16string>& programPaths);

 private:
  struct Match {
    int device;
    int profile;
    int committed;
  };
  std::vector<Match> FindMatches(const WatchedWindow& window) const;
  void Post(uint32_t wParam);
  void ScheduleDeferred();
  static constexpr uint32_t kRetryMs = 10;

  Runtime& runtime_;
  Catalogue& catalogue_;
  LightSync* lightSync_;
  bool wanted_ = false;
  int busy_ = 0;
  int rewriting_ = 0;
  bool returnOnClose_ = false;
  int switches_ = 0;
  bool handling_ = false;
  std::deque<uint32_t> deferred_;
  Runtime::TimerId retryTimer_ = 0;
  // Windows that switched devices, with the devices' committed profiles at that time.
  std::map<uint64_t, std::vector<Match>> matchedWindows_;
  // Posted tasks check this so that none outlives the switcher.
  std::shared_ptr<bool> alive_;
};

}  // namespace merovane
