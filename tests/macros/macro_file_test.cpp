/*
 * Tests exporting one macro to a file and importing it back. An exported file holds the working
 * record followed by a 16-bit checksum. Export is refused when there is nothing to export. Import
 * picks a name that does not clash, selects the new entry and rejects damaged or wrongly sized
 * files without changing the library. Each test gets a library loaded from its own empty temporary
 * folder, and AddSelected makes the macro that later gets exported.
 */
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/files.h"
#include "core/wide_text.h"
#include "macros/macro_file.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

class MacroFileTest : public ::testing::Test {
 protected:
  // Every test starts from a library loaded from the empty temporary folder, with the name list
  // built (flag true).
  void SetUp() override { lib.LoadMacroLibrary(true); }
  // A library macro with events, selected in the editor.
  int AddSelected(std::u16string_view name, std::vector<uint16_t> words) {
    // NewMacroEntry returns the new row, and Select makes it the working record so CommitEvents
    // has a target; the repeat edit "1" keeps one run.
    int i = lib.NewMacroEntry(name);
    lib.Select(i);
    EXPECT_TRUE(lib.CommitEvents(words, u"1"));
    return i;
  }
  // Joins a narrow-string file name onto the temporary folder, so tests can use non-ASCII names
  // too.
  std::filesystem::path Path(const char* utf8) { return dir.path() / std::filesystem::path(utf8); }
  // Declared before lib so the folder exists when lib is built from its path; members are
  // constructed in declaration order.
  testing::TempDir dir;
  MacroLibrary lib{dir.path()};
};

// The second ExportMacro argument matches the number of events committed in these tests (3 here, 2
// and 1 below, 0 for the empty macro).
TEST_F(MacroFileTest, ExportWritesTheWorkingRecordAndItsChecksum) {
  AddSelected(u"Jump", {0x002C, 0xC014, 0x402C});
  EXPECT_EQ(ExportFileNameProposal(lib), u"Jump");
  // A name with CJK characters, a dash and a check mark checks that export writes to non-ASCII
  // paths.
  auto path = Path("跳躍 — macro ✓.macro");
  ASSERT_TRUE(ExportMacro(lib, 3, path));
  auto bytes = ReadFileBytes(path);
  ASSERT_TRUE(bytes);
  // 302 bytes are the 300-byte working record plus a 2-byte checksum.
  ASSERT_EQ(bytes->size(), 302u);
  EXPECT_TRUE(std::equal(lib.Working().begin(), lib.Working().end(), bytes->begin()));
  // The checksum starts from 0x9999 and covers only the first 300 bytes, not itself.
  EXPECT_EQ(GetU16(bytes->data() + 300), Checksum16(0x9999, std::span(bytes->data(), 300)));
}

TEST_F(MacroFileTest, ExportIsRefusedWithoutAMacroToExport) {
  auto path = Path("x.macro");
  EXPECT_FALSE(ExportMacro(lib, 1, path));  // empty library
  int i = AddSelected(u"Empty", {});
  EXPECT_FALSE(ExportMacro(lib, 0, path));  // no events
  lib.RenameMacro(i, u"x");
  lib.Select(-1);
  EXPECT_FALSE(ExportMacro(lib, 1, path));  // nothing selected
  // None of the three refused exports may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MacroFileTest, ImportNamesAroundExistingMacros) {
  AddSelected(u"Jump", {0x002C, 0x402C});
  auto path = Path("jump.macro");
  ASSERT_TRUE(ExportMacro(lib, 2, path));
  // The window's editor state stays: change it before importing.
  lib.Working()[kRecordFixedDelayOffset] = 99;

  // Import appends after "Jump" at row 0 and, since "Jump" is taken, names the copy "Jump#1".
  int first = ImportMacro(lib, path);
  ASSERT_EQ(first, 1);
  EXPECT_EQ(lib.ListNames()[1], u"Jump#1");
  EXPECT_EQ(lib.Selected(), 1);
  // The entry carries the 99 set in the working record after export, not the value in the file,
  // while its events below come from the file.
  EXPECT_EQ(lib.Entry(1)[kRecordFixedDelayOffset], 99);
  EXPECT_EQ(BlockWords(RecordBlock(lib.Entry(1))), (std::vector<uint16_t>{0x002C, 0x402C}));
  // Importing the same file again does not reuse Jump#1; the suffix counter moves on to #2.
  EXPECT_EQ(ImportMacro(lib, path), 2);
  EXPECT_EQ(lib.ListNames()[2], u"Jump#2");

  // A 15-unit name is cut to 13 before "#1".
  AddSelected(u"ABCDEFGHIJKLMNO", {0x0004});
  auto longPath = Path("long.macro");
  ASSERT_TRUE(ExportMacro(lib, 1, longPath));
  int cut = ImportMacro(lib, longPath);
  // The cut keeps the result within 15 units: 13 kept units plus the two of "#1".
  EXPECT_EQ(lib.ListNames()[cut], u"ABCDEFGHIJKLM#1");
}

TEST_F(MacroFileTest, ImportReusesAnUnnamedEntryAndNamesTheOthers) {
  AddSelected(u"Src", {0x0004});
  auto path = Path("src.macro");
  ASSERT_TRUE(ExportMacro(lib, 1, path));
  lib.RemoveMacro(0);
  lib.NewMacroEntry(u"");
  lib.NewMacroEntry(u"");
  // The import fills the first unnamed row, 0, rather than appending; the other unnamed row is
  // then given a "New-" name.
  EXPECT_EQ(ImportMacro(lib, path), 0);
  EXPECT_EQ(lib.ListNames(), (std::vector<std::u16string>{u"Src", u"New-00001"}));
}

TEST_F(MacroFileTest, BadFilesChangeNothing) {
  AddSelected(u"Src", {0x0004});
  auto path = Path("src.macro");
  ASSERT_TRUE(ExportMacro(lib, 1, path));
  const std::vector<uint8_t> good = *ReadFileBytes(path);
  std::vector<uint8_t> longer = good;
  // 303 bytes are refused even though the first 302 form a valid export, so the size must be
  // exact.
  longer.push_back(0);  // 303 bytes, the first 302 valid
  std::vector<uint8_t> damaged = good;
  // Flipping one bit of byte 10 breaks only the checksum.
  damaged[10] ^= 1;
  const auto before = lib.Image();
  // The third case is one byte short (301 bytes); each bad file must leave count and entries as
  // they were.
  for (const auto& bytes : {longer, damaged, std::vector<uint8_t>(good.begin(), good.end() - 1)}) {
    ASSERT_TRUE(WriteFileAtomic(path, bytes));
    EXPECT_EQ(ImportMacro(lib, path), -1);
    EXPECT_EQ(lib.Count(), before.count);
    EXPECT_EQ(lib.Image().entries, before.entries);
  }
  EXPECT_EQ(ImportMacro(lib, Path("missing.macro")), -1);

  // A full library refuses even a good file.
  ASSERT_TRUE(WriteFileAtomic(path, good));
  while (!lib.Full()) lib.NewMacroEntry(u"n");
  EXPECT_EQ(ImportMacro(lib, path), -1);
}

}  // namespace
}  // namespace merovane
