/*
 * Tests the macro record helpers and the macro library. They cover the record's default bytes,
 * composing editor macro kinds, and the repeat rule on the block's kind and repeat bytes. They
 * cover the library file (a 2-byte count at the front, two final check bytes, 30004 bytes in all)
 * and how damaged files are replaced. They also cover naming, removal and selection, content and
 * name search, adopting macros from the device or from import, and deriving shortcut flags.
 * Library changes reach disk only through SaveMacroLibrary, adoption or ConfirmMacroManager; the
 * tests check this by rereading the folder with a second MacroLibrary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/folders.h"
#include "core/bytes.h"
#include "core/files.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// Builds a record with the given name and a block holding kind, repeat, a count byte and the event
// words. The count is cast to one byte, so callers keep lists short. The edited block is written
// back with SetRecordBlock.
MacroRecord MacroWith(std::u16string_view name, std::vector<uint16_t> words, uint8_t kind = kKindMacro,
                      uint8_t repeat = 1) {
  MacroRecord r = NewMacroRecord();
  SetRecordName(r, name);
  AssignmentBlock b = RecordBlock(r);
  b[kBlockKindOffset] = kind;
  b[kBlockRepeatOffset] = repeat;
  b[kBlockCountOffset] = static_cast<uint8_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) SetBlockEventWord(b, i, words[i]);
  SetRecordBlock(r, b);
  return r;
}

// Dereferences the read result directly, so callers use it only after a load or save has written
// the file.
std::vector<uint8_t> FileOf(const MacroLibrary& lib) { return *ReadFileBytes(lib.FilePath()); }

TEST(MacroRecord, NewMacroDefaults) {
  MacroRecord r = NewMacroRecord();
  EXPECT_EQ(RecordName(r), u"");
  // Byte 32 is the editor's repeat count; the adopt test below shows it is set to 1 when the
  // block's repeat byte is 0.
  EXPECT_EQ(r[32], 1);
  EXPECT_EQ(r[33], 0x05);
  EXPECT_EQ(GetI32(r.data() + 34), 20);
  EXPECT_EQ((std::vector<uint8_t>{r[38], r[39], r[40], r[41]}), (std::vector<uint8_t>{1, 0, 0, 0}));
  AssignmentBlock b = RecordBlock(r);
  EXPECT_EQ((std::vector<uint8_t>{b[0], b[1], b[2], b[3], b[4], b[5]}),
            (std::vector<uint8_t>{8, 0x07, 1, 0, 0x0A, 0xC0}));
  EXPECT_TRUE(std::all_of(b.begin() + 6, b.end(), [](uint8_t v) { return v == 0; }));
}

// Event words seen here mark a release by setting 0x4000 on the press (0x0004 to 0x4004) and a
// delay as 0xC000 plus milliseconds.
TEST(MacroRecord, ComposeEditorKinds) {
  MacroRecord r = NewMacroRecord();
  ComposeMouseFire(r, 1, u"300", u"7");
  // The delay edit "300" ends as 0xC0FF, so a mouse fire delay is capped at 255 ms; repeat "7"
  // goes to the block's repeat byte.
  EXPECT_EQ(BlockWords(RecordBlock(r)), (std::vector<uint16_t>{0x2002, 0xC0FF, 0x6002, 0xC0FF}));
  EXPECT_EQ(RecordBlock(r)[kBlockRepeatOffset], 7);
  ComposeMouseFire(r, 9, u"", u"");  // unknown choice counts as left, empty edits as 0
  EXPECT_EQ(BlockWords(RecordBlock(r)), (std::vector<uint16_t>{0x2001, 0xC000, 0x6001, 0xC000}));

  MacroRecord before = r;
  // Key word 0 is refused and the record is left byte for byte as before.
  EXPECT_FALSE(ComposeKeyFire(r, 0, u"10", u"3"));
  EXPECT_EQ(r, before);
  EXPECT_TRUE(ComposeKeyFire(r, 0x0004, u"10", u"3"));
  EXPECT_EQ(BlockWords(RecordBlock(r)), (std::vector<uint16_t>{0x0004, 0xC00A, 0x4004, 0xC00A}));
  EXPECT_TRUE(ComposeKeyFire(r, 0x10E9, u"5", u"0"));  // a consumer key keeps its source bits
  // 0x10E9 keeps its 0x1000 bits and gains 0x4000 on release, giving 0x50E9.
  EXPECT_EQ(BlockWords(RecordBlock(r))[2], 0x50E9);

  EXPECT_TRUE(ComposeShortcut(r, {.ctrl = true}));
  // A shortcut fills five word slots, and its flag bytes 41 to 45 record the modifiers; here only
  // Ctrl, so byte 42 is 1 and the repeat byte is 0.
  EXPECT_EQ(BlockWords(RecordBlock(r)), (std::vector<uint16_t>{0x0100, 0, 0, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>{r[41], r[42], r[43], r[44], r[45]}), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
  EXPECT_EQ(RecordBlock(r)[kBlockRepeatOffset], 0);
  // "None" empties the slots but keeps the flag bytes.
  EXPECT_TRUE(ComposeShortcut(r, {.none = true, .shift = true, .keyWord = 0x0004}));
  EXPECT_EQ(BlockWords(RecordBlock(r)), (std::vector<uint16_t>{0, 0, 0, 0, 0x0004}));
  EXPECT_EQ((std::vector<uint8_t>{r[41], r[42], r[43]}), (std::vector<uint8_t>{1, 1, 0}));
  // "None" combined with a modifier is refused, as is a shortcut with nothing chosen.
  EXPECT_FALSE(ComposeShortcut(r, {.none = true, .ctrl = true}));
  EXPECT_FALSE(ComposeShortcut(r, {}));
}

TEST(MacroRecord, RepeatRule) {
  struct Case {
    RepeatMode mode;
    uint8_t kindBefore, repeatBefore;
    const char16_t* edit;
    uint8_t kind, repeat, stored;
  } cases[] = {
      {RepeatMode::kTimes, 0x88, 9, u"4", 0x08, 4, 4},
      {RepeatMode::kTimes, 0x08, 9, u"", 0x08, 1, 1},
      {RepeatMode::kTimes, 0x08, 9, u"x", 0x08, 1, 1},
      {RepeatMode::kUntilPressedAgain, 0x08, 9, u"4", 0x88, 9, 4},
      {RepeatMode::kWhileHeld, 0x88, 9, u"4", 0x08, 0, 4},
  };
  // Kind bit 0x80 marks until-pressed-again. kTimes clears it and stores the parsed count (1 for
  // empty or non-numeric edits). kUntilPressedAgain sets it and keeps the block repeat 9.
  // kWhileHeld clears it with repeat 0. The record's count byte always gets the edit's value.
  for (const Case& c : cases) {
    MacroRecord r = MacroWith(u"m", {1}, c.kindBefore, c.repeatBefore);
    SetRecordRepeatMode(r, c.mode);
    std::vector<uint16_t> words = {0x0004, 0xC014, 0x4004};
    ASSERT_TRUE(ComposeMacro(r, words, c.edit));
    AssignmentBlock b = RecordBlock(r);
    EXPECT_EQ(b[kBlockKindOffset], c.kind) << static_cast<int>(c.mode);
    EXPECT_EQ(b[kBlockRepeatOffset], c.repeat) << static_cast<int>(c.mode);
    EXPECT_EQ(r[kRecordRepeatCountOffset], c.stored);
    EXPECT_EQ(BlockWords(b), words);
  }
  MacroRecord r = NewMacroRecord();
  // 126 words are over the limit; the recorder test below stops at 125 rows.
  std::vector<uint16_t> tooMany(126, 0x0004);
  EXPECT_FALSE(ComposeMacro(r, tooMany, u"1"));
}

TEST(MacroLibraryFile, MissingFileBecomesEmptyLibraryEndingDBDB) {
  testing::TempDir dir;
  MacroLibrary lib(dir.path() / "config");  // the folder is created on writing
  lib.LoadMacroLibrary(true);
  EXPECT_EQ(lib.Count(), 0);
  std::vector<uint8_t> bytes = FileOf(lib);
  // 30004 bytes allow a 2-byte count, 100 entries and two trailing bytes; an empty library is all
  // zero up to those last two.
  ASSERT_EQ(bytes.size(), 30004u);
  EXPECT_EQ(bytes[30002], 0xDB);
  EXPECT_EQ(bytes[30003], 0xDB);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 30002, [](uint8_t v) { return v == 0; }));
}

TEST(MacroLibraryFile, DamagedFilesAreReplacedByAnEmptyLibrary) {
  testing::TempDir dir;
  MacroLibrary writer(dir.path());
  writer.LoadMacroLibrary(true);
  writer.AppendMacroWithBlock(u"keep", MacroWith(u"", {0x0004, 0x4004}));
  ASSERT_TRUE(writer.SaveMacroLibrary());
  const std::vector<uint8_t> good = FileOf(writer);

  // Recomputes the checksum, so the longer and count-101 cases fail only on size and count limit.
  auto sealed = [](std::vector<uint8_t> b) {
    SealChecksum(kMacroLibraryChecksumStart, b);
    return b;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> overFull = good;
  // The count sits in the first two bytes; 101 is one over the 100-entry limit.
  PutU16(overFull.data(), 101);
  std::vector<uint8_t> badSum = good;
  badSum[100] ^= 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one byte long, checksum right", sealed(longer)},
      {"count 101, checksum right", sealed(overFull)},
      {"checksum damaged", badSum},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"empty", {}},
  };
  // Each bad file loads as an empty library and is rewritten at once as a fresh 30004-byte file.
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileAtomic(writer.FilePath(), c.bytes));
    MacroLibrary lib(dir.path());
    lib.LoadMacroLibrary(true);
    EXPECT_EQ(lib.Count(), 0) << c.what;
    std::vector<uint8_t> now = FileOf(lib);
    EXPECT_EQ(now.size(), 30004u) << c.what;
    EXPECT_EQ(GetU16(now.data() + 30002), 0xDBDB) << c.what;
  }
  // The good file loads as written.
  ASSERT_TRUE(WriteFileAtomic(writer.FilePath(), good));
  MacroLibrary lib(dir.path());
  lib.LoadMacroLibrary(true);
  ASSERT_EQ(lib.Count(), 1);
  EXPECT_EQ(lib.ListNames(), std::vector<std::u16string>{u"keep"});
  // Serialising the loaded image reproduces the good file byte for byte.
  EXPECT_EQ(SerializeMacroLibrary(lib.Image()), good);
}

TEST(MacroLibraryFile, NamesEndWithinTheirFieldWhenTheListIsBuilt) {
  testing::TempDir dir;
  MacroLibraryImage image;
  image.count = 1;
  const std::u16string sixteen = u"ABCDEFGHIJKLMNOP";
  // Sixteen units fill the 32-byte name field with no terminating zero.
  for (size_t i = 0; i < sixteen.size(); ++i) PutU16(image.entries[0].data() + 2 * i, sixteen[i]);
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "macro.yor", SerializeMacroLibrary(image)));
  MacroLibrary lib(dir.path());
  lib.LoadMacroLibrary(false);
  // Loading with false leaves the 16th unit 'P' at byte 30, yet name search already matches on the
  // first 15 units.
  EXPECT_EQ(GetU16(lib.Entry(0).data() + 30), u'P');
  EXPECT_EQ(lib.FindMacroByName(u"ABCDEFGHIJKLMNO"), 0);
  lib.LoadMacroLibrary(true);
  // Loading with true builds the list and zeroes the 16th unit, so stored names end within their
  // field.
  EXPECT_EQ(GetU16(lib.Entry(0).data() + 30), 0);
  EXPECT_EQ(lib.ListNames(), std::vector<std::u16string>{u"ABCDEFGHIJKLMNO"});
}

TEST(MacroLibraryFile, UnwritableFolderKeepsTheLibraryInMemory) {
  testing::TempDir dir;
  // A file where the config folder's parent should be makes the folder impossible to create.
  WriteFileAtomic(dir.path() / "blocker", std::string("x"));
  MacroLibrary lib(dir.path() / "blocker" / "config");
  lib.LoadMacroLibrary(true);
  // The entry is still added in memory; only the save fails, and the count stays.
  EXPECT_GE(lib.NewMacroEntry(u"a"), 0);
  EXPECT_FALSE(lib.SaveMacroLibrary());
  EXPECT_EQ(lib.Count(), 1);
}

class MacroLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { lib.LoadMacroLibrary(true); }
  int Add(std::u16string_view name, std::vector<uint16_t> words) {
    // The record is built unnamed; the name reaches the entry through AppendMacroWithBlock.
    return lib.AppendMacroWithBlock(name, MacroWith(u"", std::move(words)));
  }
  testing::TempDir dir;
  MacroLibrary lib{dir.path()};
};

TEST_F(MacroLibraryTest, NamingOfUnnamedMacros) {
  for (int n = 1; n <= 5; ++n) Add(u"New-0000" + std::u16string(1, static_cast<char16_t>(u'0' + n)), {});
  int a = lib.NewMacroEntry(u"");
  int b = lib.NewMacroEntry(u"");
  lib.Select(b);
  // With false only the selected row is named, and the working record gets the same name.
  lib.NameUnnamedMacro(false);  // only the selected row
  EXPECT_EQ(lib.ListNames()[b], u"New-00006");
  EXPECT_EQ(RecordName(lib.Working()), u"New-00006");
  EXPECT_EQ(lib.ListNames()[a], u"");
  lib.NameUnnamedMacro(true);
  EXPECT_EQ(lib.ListNames()[a], u"New-00007");
  EXPECT_EQ(RecordName(lib.Entry(a)), u"New-00007");

  // An empty name is refused; longer names are cut to 15 units, as with "A name of twent".
  EXPECT_FALSE(lib.RenameMacro(a, u""));
  EXPECT_TRUE(lib.RenameMacro(a, u"A name of twenty units"));
  EXPECT_EQ(lib.ListNames()[a], u"A name of twent");
  // A 15-unit base gives up two units so base plus "#1" stays at 15; "abc#12" needs no cut.
  EXPECT_EQ(SuffixedMacroName(u"123456789012345", 1), u"1234567890123#1");
  EXPECT_EQ(SuffixedMacroName(u"abc", 12), u"abc#12");
}

TEST_F(MacroLibraryTest, FullLibraryRefusesNewEntries) {
  // Rows are numbered from 0, so the 100th entry gets index 99 and the 101st is refused with -1.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(lib.NewMacroEntry(u""), i);
  EXPECT_EQ(lib.NewMacroEntry(u"x"), -1);
  EXPECT_EQ(Add(u"y", {0x0004}), -1);
  lib.NameUnnamedMacro(true);
  // The counter is printed with five digits, giving "New-00100" for the hundredth name.
  EXPECT_EQ(lib.ListNames()[99], u"New-00100");
  EXPECT_EQ(lib.Count(), 100);
}

TEST_F(MacroLibraryTest, RemoveKeepsASelection) {
  Add(u"a", {1});
  Add(u"b", {2});
  Add(u"c", {3});
  lib.Select(1);
  ASSERT_TRUE(lib.RemoveMacro(1));
  EXPECT_EQ(lib.ListNames(), (std::vector<std::u16string>{u"a", u"c"}));
  // Removing the selected middle row keeps selection index 1, which now holds "c", and the working
  // record follows it.
  EXPECT_EQ(lib.Selected(), 1);
  EXPECT_EQ(RecordName(lib.Working()), u"c");
  // The slot past the count keeps its stale copy.
  EXPECT_EQ(RecordName(lib.Entry(2)), u"c");
  // When the removed row was the selected last one, selection moves to the new last row; with none
  // left it becomes -1.
  lib.RemoveMacro(1);  // the selected last row: the new last row is selected
  EXPECT_EQ(lib.Selected(), 0);
  lib.RemoveMacro(0);
  EXPECT_EQ(lib.Selected(), -1);
  EXPECT_EQ(lib.Count(), 0);
  EXPECT_FALSE(lib.RemoveMacro(0));
}

TEST_F(MacroLibraryTest, FindByNameAndContent) {
  Add(u"x", {0x0004, 0x4004});
  Add(u"y", {0x0005, 0x4005});
  Add(u"z", {0x0004, 0x4004});
  // The probe's kind 0x88 and repeat 7 differ from the stored blocks, yet they still match,
  // because only events are compared.
  MacroRecord probe = MacroWith(u"", {0x0004, 0x4004}, 0x88, 7);  // kind and repeat are not compared
  std::span<const uint8_t, kAssignmentBlockSize> block(probe.data() + kEntryBlockOffset, kAssignmentBlockSize);
  // The start index -5 still finds row 0, 1 finds "z" at 2, and 3 is past every entry.
  EXPECT_EQ(lib.FindMacroByContent(block, -5), 0);
  EXPECT_EQ(lib.FindMacroByContent(block, 1), 2);
  EXPECT_EQ(lib.FindMacroByContent(block, 3), -1);
  MacroRecord shorter = MacroWith(u"", {0x0004});
  // A block with only 0x0004 does not match {0x0004, 0x4004}; the event count differs.
  EXPECT_EQ(lib.FindMacroByContent(std::span<const uint8_t, kAssignmentBlockSize>(shorter.data() + 46, 254), 0), -1);
  EXPECT_EQ(lib.FindMacroByName(u"y"), 1);
  // Name search is case-sensitive, and "" matches only once an unnamed entry exists (row 3).
  EXPECT_EQ(lib.FindMacroByName(u"Y"), -1);
  EXPECT_EQ(lib.FindMacroByName(u""), -1);
  lib.NewMacroEntry(u"");
  EXPECT_EQ(lib.FindMacroByName(u""), 3);
}

TEST_F(MacroLibraryTest, AdoptDeviceMacro) {
  int refreshes = 0;
  lib.OnLibraryChanged = [&] { ++refreshes; };
  MacroRecord empty = MacroWith(u"dev", {});
  MacroRecord emptyBefore = empty;
  // A block without events is ignored: the record is unchanged, nothing is added and
  // OnLibraryChanged does not fire.
  lib.AdoptDeviceMacro(empty);
  EXPECT_EQ(empty, emptyBefore);
  EXPECT_EQ(lib.Count(), 0);

  Add(u"[00000]", {0x0009});
  ASSERT_TRUE(lib.SaveMacroLibrary());
  MacroRecord fresh = MacroWith(u"", {0x0004, 0xC014, 0x4004}, 0x88, 0);
  fresh[33] = 0xFF;
  // New content gets the next bracketed number after "[00000]". Byte 33 is reset to 0x05 and the
  // editor count to 1. Kind 0x88 reads as until-pressed-again.
  lib.AdoptDeviceMacro(fresh);
  ASSERT_EQ(lib.Count(), 2);
  EXPECT_EQ(RecordName(fresh), u"[00001]");
  EXPECT_EQ(RecordName(lib.Entry(1)), u"[00001]");
  EXPECT_EQ(fresh[33], 0x05);
  EXPECT_EQ(fresh[32], 1);  // repeat byte 0 → editor count 1
  EXPECT_EQ(RecordRepeatMode(fresh), RepeatMode::kUntilPressedAgain);
  EXPECT_EQ(refreshes, 1);
  // Written at once.
  MacroLibrary reread(dir.path());
  reread.LoadMacroLibrary(true);
  EXPECT_EQ(reread.ListNames(), (std::vector<std::u16string>{u"[00000]", u"[00001]"}));

  // The same events from another button take the library's name and add nothing.
  MacroRecord again = MacroWith(u"junk", {0x0004, 0xC014, 0x4004}, 0x08, 3);
  // The same events map to the existing entry, whose name replaces "junk". Kind 0x08 with repeat 3
  // gives kTimes and count 3, while repeat 0 below gives kWhileHeld.
  lib.AdoptDeviceMacro(again);
  EXPECT_EQ(lib.Count(), 2);
  EXPECT_EQ(RecordName(again), u"[00001]");
  EXPECT_EQ(RecordRepeatMode(again), RepeatMode::kTimes);
  EXPECT_EQ(again[32], 3);
  MacroRecord held = MacroWith(u"", {0x0004, 0xC014, 0x4004}, 0x08, 0);
  lib.AdoptDeviceMacro(held);
  EXPECT_EQ(RecordRepeatMode(held), RepeatMode::kWhileHeld);
}

TEST_F(MacroLibraryTest, AdoptDeviceMacroIntoAFullLibraryLeavesTheNameEmpty) {
  // Each of the 100 entries gets different events (i + 1), so the adopted 0x0200 matches none of
  // them.
  for (int i = 0; i < 100; ++i) Add(u"m" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), {static_cast<uint16_t>(i + 1)});
  lib.SaveMacroLibrary();
  MacroRecord entry = MacroWith(u"old", {0x0200});
  lib.AdoptDeviceMacro(entry);
  // With no free row the new content cannot be stored, so its name is emptied instead.
  EXPECT_EQ(RecordName(entry), u"");
  EXPECT_EQ(lib.Count(), 100);
}

TEST_F(MacroLibraryTest, AdoptImportedMacro) {
  Add(u"Jump", {0x002C, 0x402C});
  Add(u"Long name 12345", {0x0005});
  lib.SaveMacroLibrary();

  MacroRecord same = MacroWith(u"Jump", {0x002C, 0x402C});
  // Same name and same events: the library already has it, so nothing is added.
  lib.AdoptImportedMacro(same);
  EXPECT_EQ(lib.Count(), 2);

  MacroRecord other = MacroWith(u"Jump", {0x0004});
  other[kRecordFixedDelayOffset] = 77;
  // Same name with other events is appended as "Jump#1" with the whole imported record, and the
  // caller's record takes that name.
  lib.AdoptImportedMacro(other);
  ASSERT_EQ(lib.Count(), 3);
  EXPECT_EQ(RecordName(lib.Entry(2)), u"Jump#1");
  EXPECT_EQ(RecordName(other), u"Jump#1");
  EXPECT_EQ(lib.Entry(2)[kRecordFixedDelayOffset], 77);  // the imported editor state goes along

  // The same events under the same base name again: "Jump#1" already holds them.
  MacroRecord repeat = MacroWith(u"Jump", {0x0004});
  lib.AdoptImportedMacro(repeat);
  EXPECT_EQ(lib.Count(), 3);
  EXPECT_EQ(RecordName(repeat), u"Jump#1");

  MacroRecord cut = MacroWith(u"Long name 12345", {0x0006});
  // The 15-unit name is cut to 13 before "#1".
  lib.AdoptImportedMacro(cut);
  EXPECT_EQ(RecordName(lib.Entry(3)), u"Long name 123#1");

  MacroRecord unknown = MacroWith(u"Fresh", {0x0007});
  lib.AdoptImportedMacro(unknown);
  EXPECT_EQ(RecordName(lib.Entry(4)), u"Fresh");
  MacroLibrary reread(dir.path());
  reread.LoadMacroLibrary(true);
  // Five entries on reread show each imported addition was written to the file.
  EXPECT_EQ(reread.Count(), 5);
}

// Adoption reads the library again first; whatever happened to the file meanwhile, the macros the
// user has in memory stay, and the file is written from them.
TEST(MacroLibraryAdoption, NeverDropsTheMacrosInMemory) {
  enum class FileFate { FolderUnwritable, Removed, Damaged };
  struct Case {
    const char* name;
    FileFate fate;
    bool imported;
  };
  const Case cases[] = {
      {"unwritable folder, device macro", FileFate::FolderUnwritable, false},
      {"unwritable folder, imported macro", FileFate::FolderUnwritable, true},
      {"file removed, device macro", FileFate::Removed, false},
      {"file damaged, imported macro", FileFate::Damaged, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::path folder = dir.path();
    if (c.fate == FileFate::FolderUnwritable) {
      // A file where the config folder's parent should be means every write of the library fails.
      std::ofstream(dir.path() / "blocker") << "x";  // a file where the folder's parent should be
      folder = dir.path() / "blocker" / "config";
    }
    int problems = 0;
    StorageStatus status;
    status.OnProblem = [&](const StorageProblem&) { ++problems; };
    MacroLibrary lib(folder, &status);
    lib.LoadMacroLibrary(true);
    lib.AppendMacroWithBlock(u"Mine", MacroWith(u"", {0x0004, 0x4004}));
    lib.AppendMacroWithBlock(u"Also mine", MacroWith(u"", {0x0005, 0x4005}));
    const bool saved = lib.SaveMacroLibrary();
    EXPECT_EQ(saved, c.fate != FileFate::FolderUnwritable);
    // The file is removed or overwritten only after the save, so the adoption's reread sees the
    // changed file.
    if (c.fate == FileFate::Removed) std::filesystem::remove(lib.FilePath());
    if (c.fate == FileFate::Damaged) std::ofstream(lib.FilePath(), std::ios::binary) << "not a library";

    MacroRecord entry = MacroWith(u"Fresh", {0x0006, 0x4006});
    if (c.imported) lib.AdoptImportedMacro(entry);
    else lib.AdoptDeviceMacro(entry);
    ASSERT_EQ(lib.Count(), 3);
    EXPECT_EQ(RecordName(lib.Entry(0)), u"Mine");
    EXPECT_EQ(RecordName(lib.Entry(1)), u"Also mine");
    EXPECT_EQ(RecordName(lib.Entry(2)), RecordName(entry));
    EXPECT_EQ(lib.ListNames().size(), 3u);
    // Across load, save and adoption, exactly one problem reaches the status callback, and the
    // library is marked unsaved.
    if (c.fate == FileFate::FolderUnwritable) {
      EXPECT_TRUE(lib.Unsaved());
      EXPECT_EQ(problems, 1);
    } else {
      // Otherwise the file is rewritten from memory with all three entries, and no problem is
      // reported, even after damage.
      MacroLibrary reread(folder);
      reread.LoadMacroLibrary(true);
      EXPECT_EQ(reread.Count(), 3);
      EXPECT_EQ(problems, 0);
    }
  }
}

TEST_F(MacroLibraryTest, DeriveShortcutFlags) {
  MacroRecord r = MacroWith(u"", {0x0100, 0, 0x0400, 0x0800, 0x0004}, kKindShortcut, 0);
  r[41] = 1;
  // The first four slots 0x0100, 0, 0x0400, 0x0800 give flags 1, 0, 1, 1 in bytes 42 to 45, and
  // byte 41 is cleared.
  lib.DeriveShortcutFlags(r);
  EXPECT_EQ((std::vector<uint8_t>{r[41], r[42], r[43], r[44], r[45]}), (std::vector<uint8_t>{0, 1, 0, 1, 1}));
  MacroRecord few = MacroWith(u"", {0x0100, 0x0200, 0x0400}, kKindShortcut, 0);
  few[41] = 1;
  MacroRecord before = few;
  // A shortcut with only three words leaves every byte as it was, including byte 41.
  lib.DeriveShortcutFlags(few);
  EXPECT_EQ(few, before);
}

TEST_F(MacroLibraryTest, StoreAndCommitEvents) {
  std::vector<uint16_t> words = {0x0004, 0x4004};
  EXPECT_FALSE(lib.CommitEvents(words, u"1"));  // nothing selected
  int i = lib.NewMacroEntry(u"m");
  lib.Select(i);
  SetRecordRepeatMode(lib.Working(), RepeatMode::kTimes);
  ASSERT_TRUE(lib.CommitEvents(words, u"3"));
  EXPECT_EQ(BlockWords(RecordBlock(lib.Entry(i))), words);
  EXPECT_EQ(RecordBlock(lib.Entry(i))[kBlockRepeatOffset], 3);
  // StoreMacro refuses index 5 while the library has a single entry.
  EXPECT_FALSE(lib.StoreMacro(5));

  // Nothing reaches the file until the manager is confirmed; then unnamed macros get names.
  lib.NewMacroEntry(u"");
  MacroLibrary before(dir.path());
  before.LoadMacroLibrary(true);
  EXPECT_EQ(before.Count(), 0);
  // Confirming writes the library; the unnamed row is named "New-00001" on the way.
  ASSERT_TRUE(lib.ConfirmMacroManager());
  MacroLibrary after(dir.path());
  after.LoadMacroLibrary(true);
  EXPECT_EQ(after.ListNames(), (std::vector<std::u16string>{u"m", u"New-00001"}));
  EXPECT_EQ(BlockWords(RecordBlock(after.Entry(0))), words);
}

}  // namespace
}  // namespace merovane
