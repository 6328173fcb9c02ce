// Data files as the program reads and writes them: only regular files are read, saves survive
// interrupted calls and full disks, a file that already holds the bytes is left alone, and
// temporary files of an interrupted save are swept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/ini_file.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The system's calls with faults on top, and a log of what was called.
struct FaultyCalls : FileWriteCalls {
  int interruptWrites = 0;   // the next n writes are interrupted before writing anything
  int interruptFsyncs = 0;
  int interruptRenames = 0;
  long diskRoom = -1;        // bytes that still fit (-1: no limit), then ENOSPC
  std::vector<std::string> log;

  int Open(const char* path, int flags, int mode) override {
    int fd = FileWriteCalls::Open(path, flags, mode);
    log.push_back((flags & O_DIRECTORY) ? "open folder" : "open file");
    return fd;
  }
  long Write(int fd, const void* data, size_t size) override {
    if (interruptWrites > 0) {
      --interruptWrites;
      log.push_back("write interrupted");
      errno = EINTR;
      return -1;
    }
    if (diskRoom == 0) {
      log.push_back("write: disk full");
      errno = ENOSPC;
      return -1;
    }
    // Partial writes, as a nearly full disk gives them.
    size_t n = diskRoom < 0 ? size : std::min(size, static_cast<size_t>(diskRoom));
    n = std::min<size_t>(n, 1000);
    long done = FileWriteCalls::Write(fd, data, n);
    if (done > 0 && diskRoom > 0) diskRoom -= done;
    log.push_back("write");
    return done;
  }
  int Fsync(int fd) override {
    if (interruptFsyncs > 0) {
      --interruptFsyncs;
      log.push_back("fsync interrupted");
      errno = EINTR;
      return -1;
    }
    struct stat st;
    ::fstat(fd, &st);
    log.push_back(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file");
    return FileWriteCalls::Fsync(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (interruptRenames > 0) {
      --interruptRenames;
      log.push_back("rename interrupted");
      errno = EINTR;
      return -1;
    }
    log.push_back("rename");
    return FileWriteCalls::Rename(from, to);
  }
};

TEST(WriteFileAtomic, RetriesInterruptedCallsAndMakesTheRenameDurable) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "macro.yor";
  const Bytes data(2500, 0x5A);
  FaultyCalls calls;
  calls.interruptWrites = 2;
  calls.interruptFsyncs = 1;
  calls.interruptRenames = 1;
  ASSERT_TRUE(WriteFileAtomic(file, data, calls));
  EXPECT_EQ(Slurp(file), std::string(data.begin(), data.end()));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"macro.yor"});
  // The data reach the disk before the rename, and the folder's entry after it.
  std::vector<std::string> tail(calls.log.end() - 6, calls.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"fsync interrupted", "fsync file", "rename interrupted", "rename",
                                            "open folder", "fsync folder"}));
}

TEST(WriteFileAtomic, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "lightSyncData.bin";
  std::ofstream(file, std::ios::binary) << "old contents";
  for (long room : {0L, 1L, 1999L}) {
    SCOPED_TRACE(room);
    FaultyCalls calls;
    calls.diskRoom = room;
    EXPECT_FALSE(WriteFileAtomic(file, Bytes(2000, 1), calls));
    EXPECT_EQ(Slurp(file), "old contents");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"lightSyncData.bin"});
  }
}

TEST(ReadFileBytes, OnlyRegularFilesAreReadAndNothingWaits) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "lightSyncData.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir.path() / "Default1.Tavik");
  EXPECT_FALSE(ReadFileBytes(fifo).has_value());
  EXPECT_FALSE(ReadFileBytes(dir.path() / "Default1.Tavik").has_value());
  EXPECT_FALSE(ReadFileBytes("/dev/null").has_value());

  // A settings file that is a FIFO reads as empty, and saving puts a real file in its place.
  const fs::path ini = dir.path() / "Config_Tavik.ini";
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  EXPECT_EQ(ReadIniInt(ini, "Setting", "ActiveProfile", 3), 3);
  EXPECT_TRUE(WriteIniInt(ini, "Setting", "ActiveProfile", 2));
  EXPECT_TRUE(fs::is_regular_file(ini));
  EXPECT_EQ(ReadIniInt(ini, "Setting", "ActiveProfile", 0), 2);
}

TEST(IniFile, LargeFilesAreNeverWrittenBackShorter) {
  testing::TempDir dir;
  const fs::path ini = dir.path() / "config_main.ini";
  struct Case {
    const char* name;
    size_t padding;
    bool written;
  };
  const Case cases[] = {
      {"a settings file of 1.5 MiB is read and written whole", (3u << 20) / 2, true},
      {"a file above the limit is left alone", kMaxIniFileBytes + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original = "[Notes]\r\n; " + std::string(c.padding, 'n') + "\r\n[Setting]\r\nLanguage=1\r\n";
    { std::ofstream(ini, std::ios::binary) << original; }
    EXPECT_EQ(WriteIniInt(ini, "Setting", "Language", 2), c.written);
    std::string now = Slurp(ini);
    if (c.written) {
      EXPECT_EQ(now.size(), original.size());
      EXPECT_EQ(ReadIniInt(ini, "Setting", "Language", 0), 2);
      EXPECT_EQ(now.substr(0, 100), original.substr(0, 100));
    } else {
      EXPECT_EQ(now, original);
    }
  }
}

TEST(SweepInterruptedWrites, RemovesOnlyOldTemporaryFilesOfSaves) {
  testing::TempDir dir;
  auto make = [&](const std::string& name, std::chrono::seconds age) {
    std::ofstream(dir.path() / name) << "x";
    fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - age);
  };
  using std::chrono::hours, std::chrono::seconds;
  make("macro.yor.tmp123456", hours(1));
  make("Default3.Tavik.tmp7", hours(1));
  make("Default3.Tavik.tmp42", seconds(0));  // a save going on right now
  make("notes.tmp", hours(1));
  make("notes.tmpx1", hours(1));
  make("macro.yor", hours(1));
  fs::create_directories(dir.path() / "folder.tmp99");
  fs::create_symlink(dir.path() / "macro.yor", dir.path() / "link.tmp5");
  fs::last_write_time(dir.path() / "folder.tmp99", fs::file_time_type::clock::now() - hours(1));

  EXPECT_EQ(SweepInterruptedWrites(dir.path()), 2);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"Default3.Tavik.tmp42", "folder.tmp99", "link.tmp5",
                                                               "macro.yor", "notes.tmp", "notes.tmpx1"}));
  EXPECT_EQ(SweepInterruptedWrites(dir.path() / "missing"), 0);
}

ino_t Inode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

TEST(WriteFileAtomic, SameBytesLeaveTheFileAloneOtherBytesReplaceIt) {
  testing::TempDir dir;
  auto path = dir.path() / "Default1.Tavik";
  std::vector<uint8_t> record = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(WriteFileAtomic(path, record));
  ino_t first = Inode(path);

  // Unchanged: nothing is rewritten (a rewrite renames a new file over it).
  ASSERT_TRUE(WriteFileAtomic(path, record));
  EXPECT_EQ(Inode(path), first);

  // Changed bytes, a shorter and a longer file with the same start: each is written.
  struct Case {
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{{1, 2, 3, 4, 5, 7}}, Case{{1, 2, 3}}, Case{{1, 2, 3, 4}}, Case{{}}}) {
    ino_t before = Inode(path);
    ASSERT_TRUE(WriteFileAtomic(path, c.bytes));
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
    EXPECT_NE(Inode(path), before);
  }
}

TEST(WriteFileAtomic, AFolderInThePlaceOfTheFileIsNotTakenForIt) {
  testing::TempDir dir;
  auto path = dir.path() / "macro.yor";
  fs::create_directories(path);
  EXPECT_FALSE(WriteFileAtomic(path, std::vector<uint8_t>{}));
}

TEST(WriteFileAtomic, AnUnchangedFileSavesWithoutACallAndALinkIsNeverTakenForTheFile) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "Config_Tavik.ini";
  const Bytes data(3000, 0x41);
  ASSERT_TRUE(WriteFileAtomic(file, data));

  // The same bytes on a full disk: nothing needs writing, so the save succeeds and makes no call.
  FaultyCalls full;
  full.diskRoom = 0;
  EXPECT_TRUE(WriteFileAtomic(file, data, full));
  EXPECT_EQ(full.log, std::vector<std::string>{});
  // One byte different on the same disk fails and keeps the old file.
  Bytes changed = data;
  changed.back() = 0x42;
  EXPECT_FALSE(WriteFileAtomic(file, changed, full));
  EXPECT_EQ(Slurp(file), std::string(data.begin(), data.end()));

  // A link in the file's place holding the same bytes is replaced by a real file, as any save does.
  const fs::path link = dir.path() / "Config_Quorl.ini";
  fs::create_symlink(file, link);
  FaultyCalls calls;
  EXPECT_TRUE(WriteFileAtomic(link, data, calls));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(link), std::string(data.begin(), data.end()));
  EXPECT_NE(calls.log, std::vector<std::string>{});
}

}  // namespace
}  // namespace merovane
