// Whole-file reading and the atomic replacement every data file is written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace merovane {

// The file's bytes, or nothing when it cannot be read. Only a regular file is read: a FIFO, a
// device node or a folder in place of a data file is refused without waiting on it. Files above
// maxBytes are not read whole (the result then holds maxBytes + 1 bytes, enough to tell it is too
// long).
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& path,
                                                  size_t maxBytes = 64u << 20);

// The system calls an atomic write makes. The program uses the system's own; a test passes calls
// that fail the way a full disk or an interrupted call does.
class FileWriteCalls {
 public:
  virtual ~FileWriteCalls() = default;
  // As open(2), write(2), fsync(2), close(2) and rename(2): -1 with errno set on failure.
  virtual int Open(const char* path, int flags, int mode);
  virtual long Write(int fd, const void* data, size_t size);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
};
FileWriteCalls& SystemFileWriteCalls();

// Writes to a temporary file "NAME.tmpNNNN" in the same folder, flushes it to disk, renames it over
// the old file and flushes the folder, so neither a crash nor a power loss after the save leaves a
// half-written or an old file behind. A regular file that already holds exactly these bytes is
// left untouched and the save succeeds without a call. Interrupted calls are retried; any other
// failure leaves the old file as it was, removes the temporary file and returns false.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);
bool WriteFileAtomic(const std::filesystem::path& path, const std::string& text);
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, FileWriteCalls& calls);

// Why a file the user named (an export, a copy of the emulated devices' memory) cannot be written
// at `path`, or empty when it can. Only a regular file is ever created or replaced there: a device
// node, a FIFO, a socket or a folder is refused, and so is a symbolic link, which is neither
// followed to what it points at nor replaced by a file (the user named the link). A name the system
// cannot use (too long, a loop of links in its folders, a folder that cannot be searched) is
// refused with the system's reason.
std::string UserFileWriteProblem(const std::filesystem::path& path);
// WriteFileAtomic for a file the user named: false, without writing, when UserFileWriteProblem
// says why not.
bool WriteUserFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Why the file at a path the user named cannot be read as data, or empty when it is a regular file
// this process may open: missing, not a regular file (folder, device, FIFO, socket, dangling
// link), or the system's reason (too long a name, a loop of links, no permission). Never waits on
// a FIFO and never throws.
std::string UserFileReadProblem(const std::filesystem::path& path);

// True for the name WriteFileAtomic gives its temporary files: "NAME.tmp" and decimal digits.
bool IsInterruptedWriteName(const std::string& fileName);
// Removes the temporary files an interrupted save left in `folder` (regular files only, and only
// those older than `minAgeSeconds`, so another program's save in progress is left alone). Returns
// how many were removed.
int SweepInterruptedWrites(const std::filesystem::path& folder, int minAgeSeconds = 60);

}  // namespace merovane
