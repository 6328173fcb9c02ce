/*
 * Keeps followers and holders in maps keyed by ids from one shared counter, so ids rise in
 * registration order. Blocker asks holders in that order and returns the first non-empty reason.
 * Changed tells followers in that order.
 */
#include "app/live_model.h"

#include <vector>

namespace merovane {

int LiveModel::Follow(Follower follower) {
  int id = next_++;
  followers_[id] = std::move(follower);
  return id;
}

void LiveModel::Unfollow(int id) { followers_.erase(id); }

int LiveModel::Hold(Holder holder) {
  int id = next_++;
  holders_[id] = std::move(holder);
  return id;
}

void LiveModel::Release(int id) { holders_.erase(id); }

std::string LiveModel::Blocker(const ModelChange& wanted) const {
  for (auto& [id, holder] : holders_) {
    std::string why = holder(wanted);
    if (!why.empty()) return why;
  }
  return {};
}

void LiveModel::Changed(const ModelChange& change) {
  // A follower may stop following (a dialog closing) while it is told: walk a copy of the ids.
  std::vector<int> ids;
  ids.reserve(followers_.size());
  for (auto& [id, f] : followers_) ids.push_back(id);
  for (int id : ids) {
    auto it = followers_.find(id);
    if (it == followers_.end()) continue;
    // Copied before the call so the callable stays alive even if it unfollows itself and its map
    // entry is erased.
    Follower f = it->second;
    f(change);
  }
}

bool Touches(const ModelChange& wanted, const ModelChange& held) {
  // An active-profile change counts as a profile change, so the two collide on the same device.
  auto family = [](ModelSubject s) { return s == ModelSubject::kActive ? ModelSubject::kProfiles : s; };
  if (family(wanted.subject) != family(held.subject)) return false;
  if (wanted.device && held.device && wanted.device != held.device) return false;
  if (wanted.profile >= 0 && held.profile >= 0 && wanted.profile != held.profile) return false;
  return true;
}

}  // namespace merovane
