/*
 * Tests that IniFile finds sections and keys whatever their case and trims spaces around them,
 * that setting one key rewrites only that key's line and leaves every other byte of the text
 * alone, and that the file helpers write through a temporary file that is renamed over the target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "core/ini_file.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

TEST(IniFile, ReadsWithoutCaseAndTrims) {
  // [Other] comes first with its own ActiveProfile, so a lookup must go by the section it names,
  // not by the first key that matches.
  IniFile f = IniFile::Parse("; comment\r\n[Other]\r\nActiveProfile=4\r\n[setting]\r\n  activeprofile =  2 \r\nX=abc\r\n");
  EXPECT_EQ(f.GetInt("Setting", "ActiveProfile", 0), 2);
  EXPECT_EQ(f.GetInt("OTHER", "ACTIVEPROFILE", 0), 4);
  EXPECT_EQ(f.GetInt("Setting", "Missing", 7), 7);
  EXPECT_EQ(f.GetInt("Nowhere", "ActiveProfile", -1), -1);
  // GetInt gives 0 here rather than the default 5, unlike ReadInteger, which falls back on bad
  // text.
  EXPECT_EQ(f.GetInt("Setting", "X", 5), 0) << "a value without digits reads 0";
}

TEST(IniFile, WritingOneKeyKeepsEverythingElse) {
  const std::string original = "; keep me\r\n[Setting]\r\nLanguage=1\r\n\r\n[Window]\r\nLeft=10\r\n";
  IniFile f = IniFile::Parse(original);
  // The existing line is rewritten in place, with the key spelled as passed, so the CRLF endings
  // and the blank line stay as they were.
  f.SetInt("setting", "LANGUAGE", 3);
  EXPECT_EQ(f.Text(), "; keep me\r\n[Setting]\r\nLANGUAGE=3\r\n\r\n[Window]\r\nLeft=10\r\n");
  // A new key goes after the last key line of its section, before the blank line that separates it
  // from [Window].
  f.SetInt("Setting", "ActiveProfile", 2);
  EXPECT_EQ(f.Text(), "; keep me\r\n[Setting]\r\nLANGUAGE=3\r\nActiveProfile=2\r\n\r\n[Window]\r\nLeft=10\r\n");
  // A missing section is added; only reading it back is checked here.
  f.SetInt("New", "Key", -5);
  EXPECT_EQ(f.GetInt("New", "Key", 0), -5);
  EXPECT_EQ(f.GetInt("Window", "Left", 0), 10);
}

TEST(IniFile, SavedAtomically) {
  testing::TempDir dir;
  auto path = dir.path() / "config_main.ini";
  EXPECT_EQ(ReadIniInt(path, "Setting", "Language", -1), -1) << "a missing file gives the default";
  ASSERT_TRUE(WriteIniInt(path, "Setting", "Language", 1));
  ASSERT_TRUE(WriteIniInt(path, "Setting", "Language", 0));
  EXPECT_EQ(ReadIniInt(path, "Setting", "Language", -1), 0);
  int files = 0;
  // Only the ini file may remain, so the temporary file used for each atomic write was renamed
  // over the target or removed.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST(Files, AtomicWriteReplacesAndReadBackIsExact) {
  testing::TempDir dir;
  // The "sub" folder does not exist yet, so the write has to create it.
  auto path = dir.path() / "sub" / "data.bin";
  std::vector<uint8_t> a(1000, 0x5A), b = {0, 1, 2};
  ASSERT_TRUE(WriteFileAtomic(path, a));
  ASSERT_TRUE(WriteFileAtomic(path, b));
  auto back = ReadFileBytes(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);
  // With a cap of 2, the read of the 3-byte file returns 3 bytes, that is cap plus one.
  auto capped = ReadFileBytes(dir.path() / "sub" / "data.bin", 2);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 3u) << "one byte more than the cap tells the file is too long";
  EXPECT_FALSE(ReadFileBytes(dir.path() / "none"));
  // The parent "data.bin" is a plain file, so no folder can be made under it and the write returns
  // false.
  EXPECT_FALSE(WriteFileAtomic(dir.path() / "sub" / "data.bin" / "below", b)) << "a file is not a folder";
}

}  // namespace
}  // namespace merovane
