// The running instance's end of the instance socket, and the second start's end. Requests come as
// length-prefixed frames (app/instance_message.h); a peer counts only when the socket's peer
// credentials show this same user, and every request is answered with accepted or refused.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>

#include "app/instance_message.h"

namespace merovane {

class InstanceServer : public QObject {
  Q_OBJECT
 public:
  InstanceServer();
  ~InstanceServer() override;

  // Listens at `socketPath`, taking over a socket file left by an instance that is gone (the
  // caller holds the instance lock, so nobody else can be listening there).
  bool Listen(const std::filesystem::path& socketPath);
  void Close();

  // Runs each request of a peer of this user; its result is the answer (accepted or refused).
  std::function<bool(const InstanceMessage&)> OnRequest;
  // Takes each command handed over by merovane-cli (kind 1140); it answers through `reply`, now or
  // later (a reply to a peer that has gone is dropped). Without it such requests are refused.
  using Reply = std::function<void(const InstanceMessage&)>;
  std::function<void(const InstanceMessage&, Reply reply)> OnCommand;

  // Requests answered so far, accepted or not (for diagnostics and tests).
  int Received() const { return received_; }
  int Refused() const { return refused_; }

 private:
  void Accept();

  QLocalServer server_;
  std::map<QLocalSocket*, std::unique_ptr<InstanceMessageReader>> readers_;
  int received_ = 0;
  int refused_ = 0;
};

struct InstanceReply {
  bool connected = false;      // a process of this user listens at the socket
  bool answered = false;       // it answered in time
  bool accepted = false;       // and took the request
  pid_t serverPid = 0;         // the listener's process id as the kernel tells it
};

// Sends one request to the instance listening at `socketPath` and waits up to `timeoutMs` for its
// answer. A listener of another user is never talked to.
InstanceReply SendInstanceRequest(const std::filesystem::path& socketPath, const InstanceMessage& message,
                                  int timeoutMs);

}  // namespace merovane
