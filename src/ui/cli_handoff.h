// The tray program as the one owner of the devices and the configuration folder: it holds the
// folder's lock for its whole life (a run of merovane-cli that holds it at start-up is waited
// for), and runs the commands merovane-cli hands it over the instance socket against its own
// program, one at a time, with the main window in busy mode meanwhile so that the window does not
// change a device under a command. A command never runs inside another operation's waiting loop;
// it waits its turn (a bounded number, for a bounded time, then "busy"), and a command its tool
// has stopped waiting for is withdrawn rather than carried out behind the tool's back.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/instance_message.h"
#include "cli/folder_lock.h"
#include "ui/instance_channel.h"

namespace merovane {

class MainWindow;
class Program;
class QtRuntime;

class CliHandOff : public QObject {
  Q_OBJECT
 public:
  // Commands that may wait behind the one running; one more is refused as busy at once.
  static constexpr size_t kMaxWaiting = 8;
  // A command waits at most this long (and at most half its tool's patience) for its turn, then it
  // is refused as busy: the tool hears why instead of waiting in silence.
  static constexpr uint32_t kMaxTurnWaitMs = 30000;

  CliHandOff();
  ~CliHandOff() override;

  // Takes the folder's lock, waiting up to `waitMs` for a run of merovane-cli that holds it; after
  // that the program goes on without it (said on stderr).
  void TakeFolder(const std::filesystem::path& folder, uint32_t waitMs);
  bool HoldsFolder() const { return lock_.Held(); }

  // Serves the commands `server` receives. `window` may be null (no busy mode then).
  void Serve(InstanceServer& server, Program& program, QtRuntime& runtime, MainWindow* window);

  // A command runs or waits for its turn: questions the program would open by itself (a device
  // found in its bootloader, the update hint) wait until this is false.
  bool Busy() const { return running_ || !queue_.empty(); }
  // Called once the last command waiting has been answered.
  std::function<void()> OnIdle;

  // Counts for diagnostics and tests.
  int Ran() const { return ran_; }
  size_t Waiting() const { return queue_.size(); }
  int Withdrawn() const { return withdrawn_; }
  int TurnedAway() const { return turnedAway_; }
  // True while the user is in the middle of something in the window; a command waits until it is
  // over instead of mixing into it. Without it commands run at once.
  std::function<bool()> UserBusy;
  // A command is running now.
  bool Running() const { return running_; }

 private:
  struct Pending {
    HandOffRequest request;
    InstancePeer peer;
    uint32_t arrived = 0;   // tick
    uint32_t lastSent = 0;  // tick of the last frame the tool was sent
  };
  void Take(const InstanceMessage& message, InstancePeer peer);
  void ScheduleRun(int delayMs);
  void RunNext();
  // False once the tool can no longer be waiting for this command's answer: it has gone, or it has
  // heard nothing for (nearly) as long as it waits. Otherwise tells it that the command is still
  // at work when it has heard nothing for a while.
  bool StillWanted(Pending& job);
  void TurnAway(Pending& job, const std::string& why);
  void CheckWaiting();

  cli::FolderLock lock_;
  std::filesystem::path folder_;
  Program* program_ = nullptr;
  QtRuntime* runtime_ = nullptr;
  MainWindow* window_ = nullptr;
  std::deque<Pending> queue_;
  QTimer runLater_;
  QTimer waitCheck_;
  bool running_ = false;
  int ran_ = 0;
  int withdrawn_ = 0;
  int turnedAway_ = 0;
};

}  // namespace merovane
