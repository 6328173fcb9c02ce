#include "core/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace merovane {

namespace {

// True when `path` is a regular file holding exactly `bytes`.
bool FileHolds(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
  uint8_t buf[4096];
  size_t done = 0;
  while (same && done < bytes.size()) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes.size() - done));
    if (n <= 0 || std::memcmp(buf, bytes.data() + done, static_cast<size_t>(n)) != 0) same = false;
    else done += static_cast<size_t>(n);
  }
  ::close(fd);
  return same;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& path, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> data;
  char buf[65536];
  while (in && data.size() <= maxBytes) {
    in.read(buf, sizeof buf);
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    size_t room = maxBytes + 1 - data.size();
    data.insert(data.end(), buf, buf + std::min<size_t>(room, static_cast<size_t>(got)));
  }
  if (in.bad()) return std::nullopt;
  return data;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // A file that already holds these bytes is left as it is: profiles and settings are saved on
  // every attach and apply, mostly unchanged, and each rewrite would cost a flush to the disk.
  if (FileHolds(path, bytes)) return true;
  std::error_code ec;
  auto dir = path.parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  std::random_device rd;
  auto tmp = path;
  tmp += ".tmp" + std::to_string(rd() & 0xFFFFFF);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) { ok = false; break; }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) std::filesystem::remove(tmp, ec);
  return ok;
}

bool WriteFileAtomic(const std::filesystem::path& path, const std::string& text) {
  return WriteFileAtomic(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace merovane
