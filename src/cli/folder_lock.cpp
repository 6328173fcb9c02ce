#include "cli/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace merovane::cli {

FolderLock::~FolderLock() { Release(); }

FolderLock::Result FolderLock::Acquire(const std::filesystem::path& folder, uint32_t waitMs,
                                       void (*onWait)(const char* path)) {
  Release();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  path_ = folder / kFolderLockFile;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = std::string("cannot open ") + path_.string() + ": " + std::strerror(errno);
    return Result::kError;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool told = false;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Result::kLocked;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = std::string("cannot lock ") + path_.string() + ": " + std::strerror(errno);
      Release();
      return Result::kError;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Release();
      return Result::kTimedOut;
    }
    if (!told && onWait) onWait(path_.c_str());
    told = true;
    // The holder is another run of a few hundred milliseconds; polling keeps the time-out exact.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void FolderLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing drops the lock
    fd_ = -1;
  }
}

}  // namespace merovane::cli
