/*
 * Picks a private per-user folder for the instance's lock and socket, then holds an exclusive
 * flock on a file there whose content is the holder's pid. The place is resolved first (runtime
 * folder, else temp folder), then TryAcquire takes LockPath. A later start uses IsHeld and
 * ReadHolderPid to inspect another holder, and TerminateProcess ends it only when it runs as the
 * same real user.
 */
#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace merovane {
namespace fs = std::filesystem;

namespace {

// Keeps letters, digits, '-' and '.' and turns every other character into '_', so ":0" becomes
// "_0" and no slash reaches the file name. The result is cut to 64 characters.
std::string SafeSessionName(const std::string& display) {
  if (display.empty()) return "none";
  std::string out;
  for (char c : display) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    out += plain ? c : '_';
  }
  return out.substr(0, 64);
}

bool MakePrivateFolder(const fs::path& folder, std::string* error) {
  // An existing folder passes here only so that the ownership and mode check below decides about
  // it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!IsPrivateFolder(folder, ::getuid())) {
    if (error) *error = folder.string() + " is not a private folder of this user";
    return false;
  }
  return true;
}

}  // namespace

bool IsPrivateFolder(const fs::path& folder, uid_t uid) {
  struct stat st {};
  // lstat does not follow a link, so a symbolic link standing in the folder's place fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

std::optional<InstancePlace> ResolveInstancePlace(const std::string& runtimeDir, const std::string& tempDir,
                                                  const std::string& display, std::string* error) {
  InstancePlace place;
  place.session = SafeSessionName(display);
  // The session's runtime folder is the user's own; a private subfolder of it keeps the socket
  // away from anyone else even when the runtime folder is shared by mistake.
  if (!runtimeDir.empty() && fs::path(runtimeDir).is_absolute()) {
    place.folder = fs::path(runtimeDir) / "merovane";
    // A failure here is silent and falls through to the temp folder, so any error reported belongs
    // to the temp folder.
    if (MakePrivateFolder(place.folder, nullptr)) return place;
  }
  fs::path temp = tempDir.empty() || !fs::path(tempDir).is_absolute() ? fs::path("/tmp") : fs::path(tempDir);
  place.folder = temp / ("merovane-" + std::to_string(::getuid()));
  if (MakePrivateFolder(place.folder, error)) return place;
  return std::nullopt;
}

std::optional<InstancePlace> InstancePlaceFromEnvironment(std::string* error) {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  std::string display = env("WAYLAND_DISPLAY");
  if (display.empty()) display = env("DISPLAY");
  return ResolveInstancePlace(env("XDG_RUNTIME_DIR"), env("TMPDIR"), display, error);
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::TryAcquire(const fs::path& path) {
  Release();
  // O_NOFOLLOW refuses a link planted at the lock path. A newly created file is readable and
  // writable only by its owner.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The holder's id, for a later start that must end this one when it does not end by itself.
  std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first removes any longer pid left by an earlier holder.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock still counts; only the id is missing, and without it nobody is ever ended by force.
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

std::optional<pid_t> InstanceLock::ReadHolderPid(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  // An empty file, as between a holder's flock and its write, gives none.
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  long v = std::strtol(buf, &end, 10);
  if (end == buf || v <= 0 || v > 0x3FFFFFFF) return std::nullopt;
  return static_cast<pid_t>(v);
}

bool InstanceLock::IsHeld(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Only a refusal with EWOULDBLOCK means another holder. If this probe gets the lock itself,
  // closing the descriptor drops it again.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::optional<PeerCredentials> GetPeerCredentials(int socketFd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (socketFd < 0 || ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return std::nullopt;
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

std::optional<uid_t> ProcessUid(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Only the first number after "Uid:", the real id, is read. The effective and saved ids follow
    // it on the same line.
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream in(line.substr(4));
      long real = -1;
      in >> real;
      if (real < 0) return std::nullopt;
      return static_cast<uid_t>(real);
    }
  }
  return std::nullopt;
}

bool TerminateProcess(pid_t pid) {
  auto uid = ProcessUid(pid);
  // Refuses pid 1 and below, this process itself, a process that is gone and any process of
  // another real user.
  if (pid <= 1 || pid == ::getpid() || !uid || *uid != ::getuid()) return false;
  return ::kill(pid, SIGKILL) == 0;
}

}  // namespace merovane
