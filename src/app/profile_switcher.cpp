#include "app/profile_switcher.h"

#include <filesystem>
#include <system_error>

#include "core/wide_text.h"
#include "lighting/light_sync.h"

namespace merovane {

namespace {

// The path with every symbolic link resolved, or nothing when it does not name an existing file.
std::u16string Resolved(const std::u16string& path) {
  if (path.size() < 2) return {};
  std::error_code ec;
  auto canonical = std::filesystem::canonical(std::filesystem::path(Utf16ToUtf8(path)), ec);
  if (ec) return {};
  return Utf8ToUtf16(canonical.string());
}

}  // namespace

ProfileSwitcher::ProfileSwitcher(Runtime& runtime, Catalogue& catalogue, LightSync* lightSync)
    : runtime_(runtime), catalogue_(catalogue), lightSync_(lightSync), alive_(std::make_shared<bool>(true)) {}

ProfileSwitcher::~ProfileSwitcher() {
  *alive_ = false;
  if (retryTimer_) runtime_.StopTimer(retryTimer_);
}

bool ProfileSwitcher::SameProgram(const std::u16string& profilePath, const std::vector<std::u16string>& programPaths) {
  if (profilePath.size() < 2) return false;
  std::u16string resolved;
  bool resolvedTried = false;
  for (const auto& path : programPaths) {
    if (path.size() < 2) continue;
    if (EqualsIgnoreCase(profilePath, path)) return true;
    if (!resolvedTried) {
      resolved = Resolved(profilePath);
      resolvedTried = true;
    }
    if (!resolved.empty() && EqualsIgnoreCase(resolved, path)) return true;
  }
  return false;
}

std::vector<ProfileSwitcher::Match> ProfileSwitcher::FindMatches(const WatchedWindow& window) const {
  std::vector<Match> out;
  if (window.programPaths.empty() || window.programPaths.front().size() < 2) return out;
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* model = catalogue_.Model(i);
    if (!model) continue;
    for (int p = 0; p < TClassDevice::kProfileCount; ++p) {
      // The model's own comparison first (the path as the process gives it), then the other forms.
      int committed = -1;
      for (const auto& path : window.programPaths) {
        committed = model->MatchProgram(p, path);
        if (committed >= 0) break;
      }
      if (committed < 0) {
        if (!SameProgram(model->ProgramPaths[static_cast<size_t>(p)].Str(), window.programPaths)) continue;
        committed = model->CommittedProfile;
      }
      out.push_back({i, p, committed});
    }
  }
  return out;
}

void ProfileSwitcher::OnWindowCreated(const WatchedWindow& window) {
  if (!Active()) return;
  auto matches = FindMatches(window);
  if (matches.empty()) return;
  for (const auto& m : matches) Post(static_cast<uint32_t>(m.profile + 256 * m.device));
  matchedWindows_[window.window] = std::move(matches);
}

void ProfileSwitcher::OnWindowDestroyed(uint64_t window) {
  auto it = matchedWindows_.find(window);
  if (it == matchedWindows_.end()) return;
  std::vector<Match> closed = std::move(it->second);
  matchedWindows_.erase(it);
  if (!returnOnClose_ || !Active()) return;
  // A device goes back only when no other open window switched it to the same profile, and only
  // when it still shows that profile (the user may have chosen another since).
  std::set<int> returned;
  for (auto m = closed.rbegin(); m != closed.rend(); ++m) {
    if (returned.count(m->device)) continue;
    returned.insert(m->device);
    bool stillOpen = false;
    for (const auto& [id, matches] : matchedWindows_)
      for (const auto& o : matches)
        if (o.device == m->device && o.profile == m->profile) stillOpen = true;
    if (stillOpen) continue;
    TClassDevice* model = catalogue_.Model(m->device);
    if (!model || model->CurrentProfile != m->profile || m->committed < 0 || m->committed == m->profile) continue;
    Post(static_cast<uint32_t>(model->CommittedProfile + 256 * m->device));
  }
}

void ProfileSwitcher::Post(uint32_t wParam) {
  if (PostSwitchMessage) {
    PostSwitchMessage(wParam);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  runtime_.Post([this, alive, wParam] {
    if (auto a = alive.lock(); a && *a) HandleSwitchMessage(wParam);
  });
}

void ProfileSwitcher::HandleSwitchMessage(uint32_t wParam) {
  int profile = static_cast<int>(wParam & 0xFF);
  int device = static_cast<int>((wParam >> 8) & 0xFF);
  if (profile >= TClassDevice::kProfileCount || device >= catalogue_.DeviceCount) return;
  if (!wanted_) return;
  TClassDevice* model = catalogue_.Model(device);
  if (!model) return;
  // A message that comes up inside a long exchange (busy mode, a device being read, another
  // device's switch waiting for its answers) waits until that is over: a profile change never
  // runs inside another exchange, and the order of the messages is kept.
  if (busy_ > 0 || rewriting_ > 0 || model->Busy || !deferred_.empty() || handling_) {
    deferred_.push_back(wParam);
    ScheduleDeferred();
    return;
  }
  handling_ = true;
  model->SelectProfile(profile);
  model->ApplyEdits(false);
  if (lightSync_) lightSync_->SendTickCounts(device);
  ++switches_;
  handling_ = false;
  if (AfterSwitch) AfterSwitch(device);
}

void ProfileSwitcher::ScheduleDeferred() {
  if (retryTimer_) return;
  retryTimer_ = runtime_.StartTimer(kRetryMs, false, [this] {
    retryTimer_ = 0;
    if (busy_ > 0 || rewriting_ > 0 || handling_) {
      ScheduleDeferred();
      return;
    }
    std::vector<uint32_t> waiting(deferred_.begin(), deferred_.end());
    deferred_.clear();
    for (size_t i = 0; i < waiting.size(); ++i) {
      HandleSwitchMessage(waiting[i]);
      // One that had to wait again keeps the rest behind it.
      if (!deferred_.empty()) {
        deferred_.insert(deferred_.end(), waiting.begin() + static_cast<std::ptrdiff_t>(i) + 1, waiting.end());
        break;
      }
    }
  });
}

}  // namespace merovane
