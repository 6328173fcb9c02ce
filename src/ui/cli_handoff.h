// The tray program as the one owner of the devices and the configuration folder: it holds the
// folder's lock for its whole life (a run of merovane-cli that holds it at start-up is waited
// for), and runs the commands merovane-cli hands it over the instance socket against its own
// program, one at a time, with the main window in busy mode meanwhile so that the window does not
// change a device under a command.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>

#include <QObject>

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
  CliHandOff() = default;
  ~CliHandOff() override;

  // Takes the folder's lock, waiting up to `waitMs` for a run of merovane-cli that holds it; after
  // that the program goes on without it (said on stderr).
  void TakeFolder(const std::filesystem::path& folder, uint32_t waitMs);
  bool HoldsFolder() const { return lock_.Held(); }

  // Serves the commands `server` receives. `window` may be null (no busy mode then).
  void Serve(InstanceServer& server, Program& program, QtRuntime& runtime, MainWindow* window);

  // True while the user is in the middle of something in the window; a command waits until it is
  // over instead of mixing into it. Without it commands run at once.
  std::function<bool()> UserBusy;

  // Commands run so far (for diagnostics and tests).
  int Ran() const { return ran_; }
  // A command is running now.
  bool Running() const { return running_; }

 private:
  struct Pending {
    HandOffRequest request;
    InstanceServer::Reply reply;
  };
  void Take(const InstanceMessage& message, InstanceServer::Reply reply);
  void RunNext();

  cli::FolderLock lock_;
  std::filesystem::path folder_;
  Program* program_ = nullptr;
  QtRuntime* runtime_ = nullptr;
  MainWindow* window_ = nullptr;
  std::deque<Pending> queue_;
  bool running_ = false;
  int ran_ = 0;
};

}  // namespace merovane
