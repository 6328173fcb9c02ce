#include "cli/folder_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace merovane::cli {

FolderLock::~FolderLock() { Release(); }

FolderLock::Result FolderLock::Acquire(const std::filesystem::path& folder, uint32_t waitMs, const WhileBusy& whileBusy,
                                       const char* program) {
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
  std::optional<FolderHolder> lastHolder;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      // The holder's name, for whoever waits next; a failed write only makes that message vaguer.
      std::string record = std::to_string(::getpid()) + " " + (program ? program : "") + "\n";
      if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd_, record.data(), record.size(), 0);
      }
      return Result::kLocked;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = std::string("cannot lock ") + path_.string() + ": " + std::strerror(errno);
      Release();
      return Result::kError;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Release();
      return Result::kTimedOut;
    }
    if (whileBusy) {
      auto holder = ReadHolder(folder);
      bool changed = !told || holder.has_value() != lastHolder.has_value() ||
                     (holder && (holder->pid != lastHolder->pid || holder->program != lastHolder->program));
      if (changed && !whileBusy(holder)) {
        Release();
        return Result::kGaveUp;
      }
      lastHolder = holder;
    }
    told = true;
    // The holder is another run of a few hundred milliseconds; polling keeps the time-out exact.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void FolderLock::Release() {
  if (fd_ >= 0) {
    // The record goes with the lock; a program that takes the lock without writing one is then
    // not mistaken for this one. (Only the holder empties the file.)
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      [[maybe_unused]] int rc = ::ftruncate(fd_, 0);
    }
    ::close(fd_);  // closing drops the lock
    fd_ = -1;
  }
}

std::optional<FolderHolder> FolderLock::ReadHolder(const std::filesystem::path& folder) {
  std::ifstream in(folder / kFolderLockFile);
  long pid = 0;
  std::string program;
  if (!(in >> pid >> program) || pid <= 0) return std::nullopt;
  // A record of a process that is gone names nobody.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return std::nullopt;
  return FolderHolder{static_cast<pid_t>(pid), program};
}

std::string DescribeHolder(const std::optional<FolderHolder>& holder) {
  if (!holder) return "another program";
  std::string pid = " (process " + std::to_string(holder->pid) + ")";
  if (holder->program == "merovane") return "the running Merovane" + pid;
  return holder->program + pid;
}

}  // namespace merovane::cli
