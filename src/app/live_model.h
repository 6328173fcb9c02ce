// The one live model behind every view of the running program. The models' profile records (with
// the window's unapplied edits), the macro library and the Light Sync record are changed by the
// pages, the dialogs, handed-over commands and the servers alike; this is where they meet:
// - a view that changes something says so (`Changed`), and every view that shows it follows;
// - a view that holds something open (unapplied edits, a dialog that edits it) says what would
//   have to be applied or cancelled first (`Hold`), and a change from another view asks first
//   (`Blocker`) and is refused, never interleaved, while anything holds it.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace merovane {

class TClassDevice;

enum class ModelSubject {
  kProfiles,   // a device's profile records (device and profile say which; -1 = all)
  kActive,     // which profile a device runs
  kMacros,     // the macro library
  kLightSync,  // the Light Sync record
  kDevices,    // a device came or went
};

struct ModelChange {
  ModelSubject subject = ModelSubject::kProfiles;
  TClassDevice* device = nullptr;  // none: every device
  int profile = -1;                // -1: every profile of the device
  const void* origin = nullptr;    // the view that made the change (it shows it already)
};

class LiveModel {
 public:
  using Follower = std::function<void(const ModelChange&)>;
  // Empty when `wanted` may go ahead, else what to apply, cancel or close first.
  using Holder = std::function<std::string(const ModelChange& wanted)>;

  int Follow(Follower follower);
  void Unfollow(int id);
  int Hold(Holder holder);
  void Release(int id);

  // The first holder's reason to refuse `wanted`; empty when nothing holds it.
  std::string Blocker(const ModelChange& wanted) const;
  // Tells every follower (in the order they came) that `change` happened.
  void Changed(const ModelChange& change);

 private:
  int next_ = 1;
  std::map<int, Follower> followers_;
  std::map<int, Holder> holders_;
};

// Whether `wanted` touches what `held` names: same subject, and the same device and profile where
// both name one.
bool Touches(const ModelChange& wanted, const ModelChange& held);

// Follows or holds for as long as the object lives.
class LiveModelTicket {
 public:
  LiveModelTicket() = default;
  LiveModelTicket(LiveModel* model, int id, bool holder) : model_(model), id_(id), holder_(holder) {}
  LiveModelTicket(LiveModelTicket&& o) noexcept { *this = std::move(o); }
  LiveModelTicket& operator=(LiveModelTicket&& o) noexcept {
    if (this != &o) {
      Reset();
      model_ = o.model_;
      id_ = o.id_;
      holder_ = o.holder_;
      o.model_ = nullptr;
    }
    return *this;
  }
  ~LiveModelTicket() { Reset(); }
  void Reset() {
    if (!model_) return;
    if (holder_) model_->Release(id_);
    else model_->Unfollow(id_);
    model_ = nullptr;
  }

 private:
  LiveModel* model_ = nullptr;
  int id_ = 0;
  bool holder_ = false;
};

}  // namespace merovane
