// The running instance's end of the instance socket, and the second start's end. Requests come as
// length-prefixed frames (app/instance_message.h); a peer counts only when the socket's peer
// credentials show this same user, and every request is answered with accepted or refused.
//
// The instance keeps answering whatever its peers do: a request is never carried out inside the
// socket's own signal (the handler may open a window with a loop of its own), a connection is
// only ever let go of with deleteLater, a failed accept (no descriptor left) is retried instead of
// closing the socket, the number of peers is capped and a peer that asks nothing is let go.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "app/instance_message.h"

namespace merovane {

class InstanceServer;

// The way back to the peer that sent a request: answers written later reach it while it is still
// connected and are dropped once it has gone.
class InstancePeer {
 public:
  InstancePeer() = default;
  InstancePeer(InstanceServer* server, uint64_t id) : server_(server), id_(id) {}
  void Send(const InstanceMessage& answer) const;
  bool Connected() const;

 private:
  QPointer<InstanceServer> server_;
  uint64_t id_ = 0;
};

class InstanceServer : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    // Connections at once. Beyond it the peer idle for longest is let go, or, when every peer
    // waits for an answer, the newcomer.
    int maxPeers = 32;
    // A peer with no request waiting for its answer is let go after this long without a byte.
    int idleMs = 10000;
    // After a failed accept (out of descriptors or memory) the socket is tried again this often.
    int acceptRetryMs = 250;
    // Requests read but not yet carried out, over all peers; more are refused at once.
    int maxQueued = 64;
  };

  InstanceServer();
  explicit InstanceServer(Limits limits);
  ~InstanceServer() override;

  // Listens at `socketPath`, taking over a socket file left by an instance that is gone (the
  // caller holds the instance lock, so nobody else can be listening there).
  bool Listen(const std::filesystem::path& socketPath);
  bool Listening() const { return listenFd_ >= 0; }
  void Close();

  // Carries out each request of a peer of this user; its result is the answer (accepted or
  // refused). Called from the event loop, never from inside a socket's signal; while one runs, the
  // requests that arrive meanwhile wait for it to return.
  std::function<bool(const InstanceMessage&)> OnRequest;
  // Takes each command handed over by merovane-cli (kind 1140); it answers through `peer`, now or
  // later. Without it such requests are refused.
  std::function<void(const InstanceMessage&, InstancePeer peer)> OnCommand;

  // Counts for diagnostics and tests.
  int Received() const { return received_; }
  int Refused() const { return refused_; }
  int Peers() const { return static_cast<int>(peers_.size()); }
  int AcceptErrors() const { return acceptErrors_; }
  int LetGo() const { return letGo_; }  // peers dropped for idling or for the cap

 private:
  friend class InstancePeer;
  struct Peer {
    QLocalSocket* socket = nullptr;
    InstanceMessageReader reader;
    QElapsedTimer quiet;  // since the last byte or answer
    int waiting = 0;      // requests of this peer not answered to the end yet
  };

  void Accept();
  void Adopt(int fd);
  void Read(uint64_t id);
  void Drop(uint64_t id);
  void Dispatch();
  void ScheduleDispatch();
  void Sweep();
  void Send(uint64_t id, const InstanceMessage& answer);
  bool MakeRoom();

  Limits limits_;
  int listenFd_ = -1;
  std::filesystem::path path_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer acceptRetry_;
  QTimer sweep_;
  bool acceptErrorSaid_ = false;
  bool capSaid_ = false;
  uint64_t nextId_ = 1;
  std::map<uint64_t, Peer> peers_;
  struct Queued {
    uint64_t peer;
    InstanceMessage message;
  };
  std::deque<Queued> queue_;
  bool dispatchScheduled_ = false;
  bool dispatching_ = false;
  int received_ = 0;
  int refused_ = 0;
  int acceptErrors_ = 0;
  int letGo_ = 0;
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
