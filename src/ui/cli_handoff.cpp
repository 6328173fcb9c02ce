#include "ui/cli_handoff.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <QMetaObject>
#include <QTimer>

#include "app/program.h"
#include "cli/handoff.h"
#include "ui/main_window.h"
#include "ui/qt_runtime.h"

namespace merovane {

namespace {

constexpr int kUserBusyRetryMs = 20;

InstanceMessage Answer(uint32_t what, std::vector<uint8_t> payload = {}) {
  InstanceMessage m;
  m.kind = kMessageCommandLine;
  m.wParam = what;
  m.lParam = kInstanceGuard;
  m.payload = std::move(payload);
  return m;
}

}  // namespace

CliHandOff::CliHandOff() {
  runLater_.setSingleShot(true);
  connect(&runLater_, &QTimer::timeout, this, [this] { RunNext(); });
  waitCheck_.setInterval(100);
  connect(&waitCheck_, &QTimer::timeout, this, [this] { CheckWaiting(); });
}

CliHandOff::~CliHandOff() = default;

void CliHandOff::TakeFolder(const std::filesystem::path& folder, uint32_t waitMs) {
  folder_ = folder;
  auto whileBusy = [&](const std::optional<cli::FolderHolder>& holder) {
    std::fprintf(stderr, "merovane: %s is using the settings in %s; waiting for it\n",
                 cli::DescribeHolder(holder).c_str(), folder.c_str());
    return true;
  };
  switch (lock_.Acquire(folder, waitMs, whileBusy, "merovane")) {
    case cli::FolderLock::Result::kLocked:
      break;
    case cli::FolderLock::Result::kError:
      // A folder that cannot hold files: the settings stay in memory, nobody can overwrite them.
      break;
    case cli::FolderLock::Result::kTimedOut:
    case cli::FolderLock::Result::kGaveUp:
      std::fprintf(stderr, "merovane: the settings in %s are still in use; going on without owning them\n",
                   folder.c_str());
      break;
  }
}

void CliHandOff::Serve(InstanceServer& server, Program& program, QtRuntime& runtime, MainWindow* window) {
  program_ = &program;
  runtime_ = &runtime;
  window_ = window;
  server.OnCommand = [this](const InstanceMessage& m, InstancePeer peer) { Take(m, std::move(peer)); };
}

void CliHandOff::Take(const InstanceMessage& message, InstancePeer peer) {
  std::optional<HandOffRequest> request;
  if (message.wParam == kInstanceCommonCode && message.lParam == kInstanceGuard)
    request = DecodeHandOffRequest(message.payload.data(), message.payload.size());
  if (!request) {
    peer.Send(Answer(kHandOffRefused));
    return;
  }
  if (!cli::SameConfigFolder(request->configDir, folder_)) {
    std::string own = folder_.string();
    peer.Send(Answer(kHandOffOtherFolder, std::vector<uint8_t>(own.begin(), own.end())));
    return;
  }
  const uint32_t now = runtime_ ? runtime_->Tick() : 0;
  Pending job{std::move(*request), std::move(peer), now, now};
  if (queue_.size() >= kMaxWaiting) {
    TurnAway(job, "is busy with " + std::to_string(queue_.size() + (running_ ? 1 : 0)) + " other commands");
    return;
  }
  queue_.push_back(std::move(job));
  if (!waitCheck_.isActive()) waitCheck_.start();
  // Commands run from the event loop itself, one after the other: one arriving while another
  // lets device events run waits its turn instead of mixing its traffic into the other's.
  if (!running_) ScheduleRun(0);
}

void CliHandOff::ScheduleRun(int delayMs) {
  if (runLater_.isActive() && runLater_.remainingTime() <= delayMs) return;
  runLater_.start(delayMs);
}

void CliHandOff::TurnAway(Pending& job, const std::string& why) {
  ++turnedAway_;
  std::string text = "merovane-cli: the running Merovane " + why + "; nothing was done (try again later)\n";
  job.peer.Send(Answer(kHandOffStderr, std::vector<uint8_t>(text.begin(), text.end())));
  job.peer.Send(Answer(kHandOffDone, {static_cast<uint8_t>(cli::kExitFailed), 0, 0, 0}));
}

void CliHandOff::CheckWaiting() {
  if (!runtime_) return;
  const uint32_t now = runtime_->Tick();
  for (auto it = queue_.begin(); it != queue_.end();) {
    const uint32_t limit = std::min<uint32_t>(kMaxTurnWaitMs, static_cast<uint32_t>(it->request.patienceMs) / 2);
    if (!it->peer.Connected()) {
      it = queue_.erase(it);
    } else if (now - it->arrived >= limit) {
      TurnAway(*it, "has been busy with another command for " + std::to_string((now - it->arrived) / 1000) + " s");
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  if (queue_.empty()) {
    waitCheck_.stop();
    if (!running_ && OnIdle) OnIdle();
  }
}

bool CliHandOff::StillWanted(Pending& job) {
  if (!job.peer.Connected()) return false;
  const uint32_t now = runtime_->Tick();
  const uint32_t patience = static_cast<uint32_t>(job.request.patienceMs);
  const uint32_t quiet = now - job.lastSent;
  // The answer has to be on its way a little before the tool gives up.
  if (quiet + std::max<uint32_t>(100, patience / 10) >= patience) return false;
  if (quiet >= std::min<uint32_t>(2000, patience / 4)) {
    job.peer.Send(Answer(kHandOffWorking));
    job.lastSent = now;
  }
  return true;
}

void CliHandOff::RunNext() {
  if (running_ || queue_.empty() || !program_) return;
  // Never inside another operation's waiting loop (a page writing to its device, the window
  // opening): its device traffic and its state are its own until it returns. Nor in the middle of
  // what the user is doing in the window (a drag, a held button, a click or an Apply).
  if (runtime_->TurnDepth() > 0 || (UserBusy && UserBusy())) {
    ScheduleRun(kUserBusyRetryMs);
    return;
  }
  running_ = true;
  Pending job = std::move(queue_.front());
  queue_.pop_front();
  if (!StillWanted(job)) {
    // Its tool has gone or given up while it waited: it is not run at all.
    ++withdrawn_;
    running_ = false;
    job.peer.Send(Answer(kHandOffDone, {static_cast<uint8_t>(cli::kExitFailed), 0, 0, 0}));
    DebugNote("withdrew a command of merovane-cli before it ran");
    if (!queue_.empty()) ScheduleRun(0);
    else if (OnIdle) OnIdle();
    return;
  }
  bool withdrawn = false;
  if (window_) window_->EnterBusy();
  // The tray's own event loop carries the device events while the command waits for them. Each
  // turn first makes sure the tool still waits: once it has given up the command is withdrawn, so
  // that a device arriving later does not carry out what the tool reported as failed.
  auto runUntil = [this, &job, &withdrawn](const std::function<bool()>& pred, uint32_t ms) {
    uint32_t start = runtime_->Tick();
    for (;;) {
      if (withdrawn || !StillWanted(job)) {
        withdrawn = true;
        return false;
      }
      if (pred()) return true;
      if (runtime_->Tick() - start >= ms) return false;
      runtime_->ProcessMessages();
    }
  };
  auto sink = [this, &job](uint32_t stream, std::string_view bytes) {
    job.peer.Send(Answer(stream, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    job.lastSent = runtime_->Tick();
  };
  int rc = cli::RunHandedOffCommand(*program_, runUntil, job.request, sink, [&withdrawn] { return withdrawn; });
  ++ran_;
  if (withdrawn) {
    ++withdrawn_;
    rc = cli::kExitFailed;
    DebugNote("withdrew a command of merovane-cli: its tool stopped waiting");
  } else {
    DebugNote("ran a command of merovane-cli");
  }
  if (window_) {
    window_->LeaveBusy();
    // The window shows what the command changed.
    if (window_->isVisible()) {
      window_->UpdateProfileSelector();
      window_->ShowCurrentPage(-1);
    }
  }
  uint32_t status = static_cast<uint32_t>(rc);
  job.peer.Send(Answer(kHandOffDone, {static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8),
                                      static_cast<uint8_t>(status >> 16), static_cast<uint8_t>(status >> 24)}));
  running_ = false;
  if (!queue_.empty()) ScheduleRun(0);
  else if (OnIdle) OnIdle();
}

}  // namespace merovane
