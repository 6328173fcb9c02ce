/*
 * Tests the integer layer over IniFile: ParseIniInteger accepts a whole string only, either signed
 * decimal within int32 or up to eight hex digits. ReadInteger falls back to its default on empty
 * or bad text, and WriteInteger rewrites one line. The file helpers give the default for a missing
 * or garbled file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "core/files.h"
#include "core/ini_file.h"

namespace merovane {
namespace {

// One table row: the text, whether it is read as hex, and the expected value, or nullopt where the
// text must be rejected.
struct ParseCase {
  const char* text;
  bool hex;
  std::optional<int32_t> expected;
};

TEST(IniInteger, ParsesWholeNumbersOnly) {
  // Hex "FFFFFFFF" fills 32 bits and reads as the signed value -1. Decimal 2147483648, one past
  // INT32_MAX, is rejected, and so is the nine-digit hex "123456789", which needs more than 32
  // bits.
  const ParseCase cases[] = {
      {"4", false, 4},          {"-1", false, -1},        {"+12", false, 12},
      {"2147483647", false, 2147483647}, {"-2147483648", false, INT32_MIN},
      {"2147483648", false, std::nullopt}, {"4x", false, std::nullopt}, {"abc", false, std::nullopt},
      {"-", false, std::nullopt}, {"", false, std::nullopt}, {"1 2", false, std::nullopt},
      {"00FF", true, 0xFF},     {"c547", true, 0xC547},   {"FFFFFFFF", true, -1},
      {"123456789", true, std::nullopt}, {"G1", true, std::nullopt}, {"", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIniInteger(c.text, c.hex), c.expected) << c.text;
}

TEST(IniInteger, ReadFallsBackOnEmptyOrBadText) {
  // The value of Quoted has double quotes that must be stripped; Empty and Word must give the
  // caller's default.
  IniFile f = IniFile::Parse("[setting]\r\nlanguage = 4 \r\nEmpty=\r\nWord=four\r\nHex=00A5\r\nQuoted=\"7\"\r\n");
  EXPECT_EQ(f.ReadInteger("Setting", "Language", -1), 4);
  EXPECT_EQ(f.ReadInteger("SETTING", "Empty", -1), -1);
  EXPECT_EQ(f.ReadInteger("Setting", "Word", -1), -1);
  EXPECT_EQ(f.ReadInteger("Setting", "Missing", 9), 9);
  EXPECT_EQ(f.ReadInteger("Other", "Language", 9), 9);
  EXPECT_EQ(f.ReadInteger("Setting", "Hex", 0, true), 0xA5);
  EXPECT_EQ(f.ReadInteger("Setting", "Quoted", 0), 7);
}

TEST(IniInteger, WritingOneKeyKeepsTheRestOfTheFile) {
  const std::string original =
      "; settings\r\n[Other]\r\nLanguage=9\r\n\r\n[SETTING]\r\nLANGUAGE=1\r\nColour=red\r\n";
  IniFile f = IniFile::Parse(original);
  // Matches [SETTING]/LANGUAGE case-insensitively and rewrites that line with the key spelled as
  // passed; Language=9 under [Other] stays.
  f.WriteInteger("Setting", "Language", 4);
  EXPECT_EQ(f.Text(), "; settings\r\n[Other]\r\nLanguage=9\r\n\r\n[SETTING]\r\nLanguage=4\r\nColour=red\r\n");
  // Hex is written as four uppercase digits with leading zeros, so 0x1F becomes "001F".
  f.WriteInteger("Setting", "Mask", 0x1F, true);
  f.WriteInteger("New", "Value", -1);
  // Parsing the text again shows that the added lines are well formed, not just present in memory.
  IniFile again = IniFile::Parse(f.Text());
  EXPECT_EQ(again.GetString("Setting", "Mask"), "001F");
  EXPECT_EQ(again.ReadInteger("Setting", "Mask", 0, true), 0x1F);
  EXPECT_EQ(again.ReadInteger("new", "value", 0), -1);
  EXPECT_EQ(again.GetString("Setting", "Colour"), "red");
  EXPECT_EQ(again.ReadInteger("Other", "Language", 0), 9);
}

TEST(IniInteger, FileRoundTripAndMissingFile) {
  char tmpl[] = "/tmp/merovane_ini_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::filesystem::path dir = tmpl;
  // The new folder is removed at once, so the first read meets a missing file and the write must
  // create both the folder and "sub".
  std::filesystem::remove_all(dir);
  auto file = dir / "sub" / "config_main.ini";
  EXPECT_EQ(ReadIniInteger(file, "Setting", "Language", -1), -1);
  ASSERT_TRUE(WriteIniInteger(file, "Setting", "Language", 0));
  EXPECT_EQ(ReadIniInteger(file, "Setting", "Language", -1), 0);
  // Junk bytes and broken section and key lines must not make the read fail; it yields the default
  // -1.
  ASSERT_TRUE(WriteFileAtomic(file, std::string("\xFF\xFE garbage [[[ =\n=\n[")));
  EXPECT_EQ(ReadIniInteger(file, "Setting", "Language", -1), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace merovane
