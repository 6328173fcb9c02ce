// The program's end of the hid socket: a Unix-domain stream socket where each accepted connection
// is one HID interface of a device living in another process. The interface is plugged into the
// HID controller when its CREATE arrives and unplugged when the connection ends, so everything
// above the controller (descriptor parsing, matching, commands, feature reports, detach) runs
// exactly as for a hidraw device.
//
// A connection that breaks the protocol (anything before CREATE, a second CREATE, an unknown
// type, a bad length, a payload that does not fit its type, a message only the program sends) is
// closed and its interface unplugged; the server goes on serving the others.
//
// Abuse from a misbehaving device end (the socket is private to its user, so this is robustness,
// not access): at most kMaxConnections connections live at once (more are closed at once), one
// that sends no CREATE within the create time-out is closed, and a reader thread that cannot be
// started closes its connection; the program goes on in every case. Input reports waiting for the
// main thread are bounded by the HID controller, as hidraw's own queue bounds them.
//
// Threads: one accept thread and one reader thread per connection. Readers plug and unplug
// through the controller (which accepts that from any thread) and hand input reports to the
// controller's sink in arrival order. The transports are used on the main thread; a feature
// request blocks it until its reply or kFeatureTimeoutMs of real time, like a hidraw request.
//
// Feature replies: only the reply carrying the id of the request being waited for counts; a late
// reply, or one for a request never made, is dropped without closing the connection. A GetFeature
// reply must carry the requested report id and at most the requested length; a longer one or one
// for another report id fails the request, and a shorter one is reported with its true length
// (the controller takes it as a failed read).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/hid_controller.h"

namespace merovane {

class HidSocketServer {
 public:
  // Longest wait for a feature reply; a reply arriving later is discarded.
  static constexpr uint32_t kFeatureTimeoutMs = 1000;
  // Connections alive at once: far more interfaces than any desk holds.
  static constexpr size_t kMaxConnections = 32;
  // How long a new connection may take to send its CREATE.
  static constexpr uint32_t kCreateTimeoutMs = 3000;

  // The controller must outlive the server.
  explicit HidSocketServer(HidController& controller);
  // Stops, which also removes the socket file.
  virtual ~HidSocketServer();
  HidSocketServer(const HidSocketServer&) = delete;
  HidSocketServer& operator=(const HidSocketServer&) = delete;

  // Listens at `path` (mode 0600). A socket left there by a program that has ended (one that
  // refuses connections) is replaced; a live one, where another program is listening, is left to
  // it, and any other kind of file is left alone. False in those cases, when already started, or
  // when the socket cannot be made; Error() then says why in a few words.
  bool Start(const std::string& path);
  const std::string& Error() const { return error_; }
  // Closes the listening socket and every connection, waits for their threads and removes the
  // socket file (unless something else has replaced it meanwhile). Interfaces of the closed
  // connections are unplugged. Safe to call twice.
  void Stop();
  bool Running() const { return running_; }
  const std::string& Path() const { return path_; }
  // Connections whose reader is still running.
  size_t LiveConnections();
  // Before Start: a shorter create time-out (tests).
  void SetCreateTimeoutMs(uint32_t ms) { createTimeoutMs_ = ms; }

 protected:
  // Starts a connection's reader thread; throws std::system_error when no thread can be made
  // (a test overrides it to fail).
  virtual std::thread StartReader(std::function<void()> body);

 private:
  struct Connection;
  class Transport;
  struct Reader;

  bool Fail(const std::string& why);
  void AcceptLoop();
  void ReadLoop(const std::shared_ptr<Connection>& connection);
  // Joins the reader threads whose connection has ended (caller holds mutex_).
  void ReapFinished();

  HidController& controller_;
  std::string path_;
  std::string error_;
  uint32_t createTimeoutMs_ = kCreateTimeoutMs;
  bool running_ = false;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};  // a byte written wakes the accept thread to stop
  dev_t socketDev_ = 0;
  ino_t socketIno_ = 0;
  std::thread acceptThread_;

  std::mutex mutex_;  // guards the fields below
  bool stopping_ = false;
  uint64_t nextConnection_ = 1;
  std::list<Reader> readers_;
};

}  // namespace merovane
