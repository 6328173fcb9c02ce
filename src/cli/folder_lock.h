// The configuration folder's lock: one program at a time talks to the devices and saves the
// folder's files. Two programs saving one folder lose each other's changes, and two programs
// talking to one device break its command-and-echo exchanges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace merovane::cli {

inline constexpr const char* kFolderLockFile = "merovane.lock";

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  enum class Result { kLocked, kTimedOut, kError };
  // Creates the folder when missing and takes the lock, waiting up to `waitMs` while another
  // program holds it. `onWait` runs once when the wait begins.
  Result Acquire(const std::filesystem::path& folder, uint32_t waitMs, void (*onWait)(const char* path) = nullptr);
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  std::filesystem::path Path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::string error_;
};

}  // namespace merovane::cli
