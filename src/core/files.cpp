#include "core/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace merovane {
namespace fs = std::filesystem;

std::optional<std::vector<uint8_t>> ReadFileBytes(const fs::path& path, size_t maxBytes) {
  // Non-blocking open: a FIFO without a writer would otherwise hold the program for ever.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  bool ok = true;
  while (data.size() <= maxBytes) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    size_t room = maxBytes + 1 - data.size();
    data.insert(data.end(), buf, buf + std::min<size_t>(room, static_cast<size_t>(got)));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return data;
}

int FileWriteCalls::Open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long FileWriteCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileWriteCalls::Fsync(int fd) { return ::fsync(fd); }
int FileWriteCalls::Close(int fd) { return ::close(fd); }
int FileWriteCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }

FileWriteCalls& SystemFileWriteCalls() {
  static FileWriteCalls calls;
  return calls;
}

namespace {

// True when `path` is a regular file (not a link to one) holding exactly `bytes`. Opened without
// waiting, so a FIFO in the file's place never holds the save.
bool FileHolds(const fs::path& path, std::span<const uint8_t> bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  // A profile record (tens of kilobytes) in one read.
  std::vector<uint8_t> buf(same ? std::min<size_t>(bytes.size(), size_t{1} << 16) : 0);
  size_t done = 0;
  while (same && done < bytes.size()) {
    ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memcmp(buf.data(), bytes.data() + done, static_cast<size_t>(n)) != 0) same = false;
    else done += static_cast<size_t>(n);
  }
  ::close(fd);
  return same;
}

// Flushes the folder's entries, so the rename itself survives a power loss. A folder that cannot
// be opened for reading, or a file system that cannot sync one (EINVAL), has nothing more to give;
// only a failed flush (an I/O error, a full disk) fails the save.
bool SyncFolder(const fs::path& folder, FileWriteCalls& calls) {
  int fd;
  do {
    fd = calls.Open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;
  int rc;
  do {
    rc = calls.Fsync(fd);
  } while (rc != 0 && errno == EINTR);
  bool ok = rc == 0 || errno == EINVAL || errno == EROFS;
  calls.Close(fd);
  return ok;
}

}  // namespace

bool WriteFileAtomic(const fs::path& path, std::span<const uint8_t> bytes, FileWriteCalls& calls) {
  // A file that already holds these bytes is left as it is: profiles and settings are saved on
  // every attach and apply, mostly unchanged, and each rewrite would cost a flush to the disk.
  // Nothing is written, so nothing can fail: the save succeeds.
  if (FileHolds(path, bytes)) return true;
  std::error_code ec;
  auto dir = path.parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  std::random_device rd;
  fs::path tmp;
  int fd = -1;
  // A fresh name each try; O_EXCL never follows or reuses a file that is already there.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = path;
    tmp += ".tmp" + std::to_string(rd() & 0xFFFFFF);
    fd = calls.Open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
  }
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    long n = calls.Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok) {
    int rc;
    do {
      rc = calls.Fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) ok = false;
  }
  // close() is not retried: on Linux the descriptor is gone even when it reports EINTR.
  if (calls.Close(fd) != 0 && errno != EINTR) ok = false;
  if (ok) {
    int rc;
    do {
      rc = calls.Rename(tmp.c_str(), path.c_str());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) ok = false;
  }
  if (!ok) {
    fs::remove(tmp, ec);
    return false;
  }
  return SyncFolder(dir, calls);
}

bool WriteFileAtomic(const fs::path& path, std::span<const uint8_t> bytes) {
  return WriteFileAtomic(path, bytes, SystemFileWriteCalls());
}

bool WriteFileAtomic(const fs::path& path, const std::string& text) {
  return WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

// What a stat() result is, in the user's words.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string UserFileWriteProblem(const fs::path& path) {
  if (path.empty()) return "no file name";
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link (links are not written through; name the file itself)";
    return std::string("it is ") + KindOf(st.st_mode) + ", not a file";
  }
  if (errno == ENOENT) return "";
  return std::strerror(errno);
}

bool WriteUserFile(const fs::path& path, std::span<const uint8_t> bytes) {
  if (!UserFileWriteProblem(path).empty()) return false;
  return WriteFileAtomic(path, bytes);
}

std::string UserFileReadProblem(const fs::path& path) {
  if (path.empty()) return "no file name";
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    // A link is read through; only what it points at counts.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "a link to nothing" : std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::string("it is ") + KindOf(st.st_mode) + ", not a file";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

bool IsInterruptedWriteName(const std::string& name) {
  size_t at = name.rfind(".tmp");
  if (at == std::string::npos || at == 0 || at + 4 == name.size()) return false;
  for (size_t i = at + 4; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

int SweepInterruptedWrites(const fs::path& folder, int minAgeSeconds) {
  std::error_code ec;
  int removed = 0;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code e;
    // Plain files only: a link is never followed to something else.
    if (entry.is_symlink(e) || !entry.is_regular_file(e) || e) continue;
    if (!IsInterruptedWriteName(entry.path().filename().string())) continue;
    auto written = entry.last_write_time(e);
    if (e || now - written < std::chrono::seconds(minAgeSeconds)) continue;
    if (fs::remove(entry.path(), e)) ++removed;
  }
  return removed;
}

}  // namespace merovane
