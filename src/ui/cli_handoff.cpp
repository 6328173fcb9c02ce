#include "ui/cli_handoff.h"

#include <cstdio>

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
  server.OnCommand = [this](const InstanceMessage& m, InstanceServer::Reply reply) { Take(m, std::move(reply)); };
}

void CliHandOff::Take(const InstanceMessage& message, InstanceServer::Reply reply) {
  std::optional<HandOffRequest> request;
  if (message.wParam == kInstanceCommonCode && message.lParam == kInstanceGuard)
    request = DecodeHandOffRequest(message.payload.data(), message.payload.size());
  if (!request) {
    reply(Answer(kHandOffRefused));
    return;
  }
  if (!cli::SameConfigFolder(request->configDir, folder_)) {
    std::string own = folder_.string();
    reply(Answer(kHandOffOtherFolder, std::vector<uint8_t>(own.begin(), own.end())));
    return;
  }
  queue_.push_back(Pending{std::move(*request), std::move(reply)});
  // Commands run from the event loop itself, one after the other: one arriving while another
  // lets device events run waits its turn instead of mixing its traffic into the other's.
  if (!running_ && queue_.size() == 1) QMetaObject::invokeMethod(this, [this] { RunNext(); }, Qt::QueuedConnection);
}

void CliHandOff::RunNext() {
  if (running_ || queue_.empty() || !program_) return;
  if (UserBusy && UserBusy()) {
    // A drag, a held button, a click or an Apply in progress: the command waits for its end.
    QTimer::singleShot(kUserBusyRetryMs, this, [this] { RunNext(); });
    return;
  }
  running_ = true;
  Pending job = std::move(queue_.front());
  queue_.pop_front();
  if (window_) window_->EnterBusy();
  // The tray's own event loop carries the device events while the command waits for them.
  auto runUntil = [this](const std::function<bool()>& pred, uint32_t ms) {
    uint32_t start = runtime_->Tick();
    while (!pred()) {
      if (runtime_->Tick() - start >= ms) return false;
      runtime_->ProcessMessages();
    }
    return true;
  };
  auto sink = [&job](uint32_t stream, std::string_view bytes) {
    job.reply(Answer(stream, std::vector<uint8_t>(bytes.begin(), bytes.end())));
  };
  int rc = cli::RunHandedOffCommand(*program_, runUntil, job.request, sink);
  ++ran_;
  DebugNote("ran a command of merovane-cli");
  if (window_) {
    window_->LeaveBusy();
    // The window shows what the command changed.
    if (window_->isVisible()) {
      window_->UpdateProfileSelector();
      window_->ShowCurrentPage(-1);
    }
  }
  uint32_t status = static_cast<uint32_t>(rc);
  job.reply(Answer(kHandOffDone, {static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8),
                                  static_cast<uint8_t>(status >> 16), static_cast<uint8_t>(status >> 24)}));
  running_ = false;
  if (!queue_.empty()) QMetaObject::invokeMethod(this, [this] { RunNext(); }, Qt::QueuedConnection);
}

}  // namespace merovane
