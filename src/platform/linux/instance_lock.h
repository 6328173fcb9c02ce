// The operating-system side of "one instance per user and desktop": a private folder for the
// instance's lock and socket, the lock itself (held for the life of the instance, released by the
// kernel when the process ends however it ends, so a crashed instance never blocks the next
// start), the peer credentials of a local socket, and ending a process that does not end by itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace merovane {

// Where the lock and the socket of this user's desktop session live: "$XDG_RUNTIME_DIR/merovane"
// when that is usable, else "<temp>/merovane-<uid>"; created with mode 0700 and accepted only when
// it is a real folder (not a link) owned by this user with no access for others.
struct InstancePlace {
  std::filesystem::path folder;
  std::string session;  // the display the instance belongs to, safe as a file name part

  std::filesystem::path LockPath() const { return folder / ("instance-" + session + ".lock"); }
  std::filesystem::path SocketPath() const { return folder / ("instance-" + session + ".sock"); }
};

// `runtimeDir`, `tempDir` and `display` as the environment gives them (empty when unset).
std::optional<InstancePlace> ResolveInstancePlace(const std::string& runtimeDir, const std::string& tempDir,
                                                  const std::string& display, std::string* error = nullptr);
// The same from XDG_RUNTIME_DIR, TMPDIR (else /tmp) and WAYLAND_DISPLAY or DISPLAY.
std::optional<InstancePlace> InstancePlaceFromEnvironment(std::string* error = nullptr);

// True when `folder` is a folder (not a link) owned by `uid` with no group or other access.
bool IsPrivateFolder(const std::filesystem::path& folder, uid_t uid);

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting and writes this process's id into the file. False when another
  // process holds it (or the file cannot be opened).
  bool TryAcquire(const std::filesystem::path& path);
  void Release();
  bool Held() const { return fd_ >= 0; }

  // The process id written by the holder, when the file holds one.
  static std::optional<pid_t> ReadHolderPid(const std::filesystem::path& path);
  // True while some process holds the lock at `path`.
  static bool IsHeld(const std::filesystem::path& path);

 private:
  int fd_ = -1;
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
// The credentials of the process at the other end of a connected local socket.
std::optional<PeerCredentials> GetPeerCredentials(int socketFd);

// The real user id of a running process (from /proc); none when it is gone.
std::optional<uid_t> ProcessUid(pid_t pid);
// Ends a process that did not end when asked: only a process of this user.
bool TerminateProcess(pid_t pid);

}  // namespace merovane
