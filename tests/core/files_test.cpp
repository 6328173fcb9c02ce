// Atomic file writes: a file that already holds the bytes is left alone; anything else replaces it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "core/files.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

ino_t Inode(const std::filesystem::path& path) {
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
  std::filesystem::create_directories(path);
  EXPECT_FALSE(WriteFileAtomic(path, std::vector<uint8_t>{}));
}

}  // namespace
}  // namespace merovane
