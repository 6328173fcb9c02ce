// The configuration folder's lock: one program at a time talks to the devices and saves the
// folder's files. Two programs saving one folder lose each other's changes, and two programs
// talking to one device break its command-and-echo exchanges. The tray program holds it for its
// whole life, merovane-cli for one run; the holder writes its process id and program name into
// the lock file, so that a waiting program can say who it waits for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/folders.h"

namespace merovane::cli {

// Who holds a folder's lock, as its lock file says.
struct FolderHolder {
  pid_t pid = 0;
  std::string program;  // "merovane" (the tray program) or "merovane-cli"
};

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  enum class Result { kLocked, kTimedOut, kError, kGaveUp };
  // Called while another program holds the lock: once when the wait begins and again whenever
  // the holder changes (none when the lock file names nobody yet). False ends the wait (kGaveUp).
  using WhileBusy = std::function<bool(const std::optional<FolderHolder>& holder)>;

  // Creates the folder when missing and takes the lock, waiting up to `waitMs` while another
  // program holds it; then writes this process's id and `program` into the file.
  Result Acquire(const std::filesystem::path& folder, uint32_t waitMs, const WhileBusy& whileBusy = nullptr,
                 const char* program = "merovane-cli");
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  std::filesystem::path Path() const { return path_; }

  // The holder the lock file of `folder` names (whether or not the lock is held now).
  static std::optional<FolderHolder> ReadHolder(const std::filesystem::path& folder);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::string error_;
};

// "merovane-cli (process 123)", "the running Merovane (process 45)" or "another program".
std::string DescribeHolder(const std::optional<FolderHolder>& holder);

}  // namespace merovane::cli
