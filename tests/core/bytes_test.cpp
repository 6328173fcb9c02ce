#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "core/bytes.h"
#include "core/wide_text.h"

namespace merovane {
namespace {

TEST(Bytes, LittleEndianFields) {
  uint8_t b[6] = {};
  PutU16(b, 0xBEEF);
  PutU32(b + 2, 0x12345678);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBE);
  EXPECT_EQ(b[2], 0x78);
  EXPECT_EQ(b[5], 0x12);
  EXPECT_EQ(GetU16(b), 0xBEEF);
  EXPECT_EQ(GetU32(b + 2), 0x12345678u);
  PutI16(b, -2);
  EXPECT_EQ(GetI16(b), -2);
  PutI32(b, -70000);
  EXPECT_EQ(GetI32(b), -70000);
}

TEST(Checksum, StartValuePlusUnsignedBytesLow16Bits) {
  std::vector<uint8_t> bytes = {0x01, 0xFF, 0x80};
  EXPECT_EQ(Checksum16(0xC547, bytes), static_cast<uint16_t>(0xC547 + 0x01 + 0xFF + 0x80));
  EXPECT_EQ(Checksum16(0x1234, {}), 0x1234);
  // 300 bytes of 0xFF from 0xFFFF wrap around the 16 bits.
  std::vector<uint8_t> ff(300, 0xFF);
  EXPECT_EQ(Checksum16(0xFFFF, ff), static_cast<uint16_t>(0xFFFF + 300 * 0xFF));

  // Records of every length, up to a profile record's size, give the byte-by-byte sum whatever
  // their bytes: all 0xFF (the most that can carry), a pattern, and odd lengths with a short tail.
  for (size_t size : {7u, 8u, 9u, 1023u, 1024u, 1025u, 2047u, 43421u}) {
    for (int fill : {0xFF, -1}) {
      std::vector<uint8_t> record(size);
      for (size_t i = 0; i < size; ++i) record[i] = fill >= 0 ? static_cast<uint8_t>(fill) : static_cast<uint8_t>(i * 131 + 7);
      uint32_t expected = 0xC547;
      for (uint8_t b : record) expected += b;
      EXPECT_EQ(Checksum16(0xC547, record), static_cast<uint16_t>(expected)) << size << " bytes, fill " << fill;
      // Starting at an odd address as well: a record's areas begin anywhere.
      if (size > 1) {
        uint32_t tail = 0x0101;
        for (size_t i = 1; i < size; ++i) tail += record[i];
        EXPECT_EQ(Checksum16(0x0101, std::span<const uint8_t>(record).subspan(1)), static_cast<uint16_t>(tail));
      }
    }
  }

  std::vector<uint8_t> area = {5, 6, 7, 0, 0};
  SealChecksum(0x5678, area);
  EXPECT_EQ(GetU16(area.data() + 3), 0x5678 + 18);
  EXPECT_TRUE(ChecksumValid(0x5678, area));
  area[0] ^= 1;
  EXPECT_FALSE(ChecksumValid(0x5678, area));
  EXPECT_FALSE(ChecksumValid(0x5678, std::vector<uint8_t>{1}));
}

TEST(WideText, FixedFields) {
  uint8_t field[10];
  memset(field, 0xAA, sizeof field);
  WriteWideField(field, 5, u"abcdefg");
  EXPECT_EQ(ReadWideField(field, 5), u"abcd") << "capacity 5 keeps 4 units and the terminator";
  EXPECT_EQ(GetU16(field + 8), 0);

  WriteWideField(field, 5, u"x");
  EXPECT_EQ(ReadWideField(field, 5), u"x");
  for (int i = 2; i < 10; ++i) EXPECT_EQ(field[i], 0) << "the rest is zero-filled";

  // A field without terminator yields the whole capacity.
  for (int i = 0; i < 5; ++i) PutU16(field + 2 * i, u'A' + i);
  EXPECT_EQ(ReadWideField(field, 5), u"ABCDE");

  FixedWideText<4> t(u"hello");
  EXPECT_EQ(t.Str(), u"hel");
  t.Assign(std::u16string(u"a\0b", 3));
  EXPECT_EQ(t.Str(), u"a");
}

TEST(WideText, Utf8Conversion) {
  std::u16string s = u"Ärger 日本 \U0001F3AE";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
  EXPECT_EQ(Utf16ToUtf8(u"日"), "\xE6\x97\xA5");
  // Invalid input becomes U+FFFD, never a crash or a dropped tail.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE6\x97"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong forms are refused";
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(WideText, CaseInsensitiveComparison) {
  EXPECT_TRUE(EqualsIgnoreCase(u"C:\\Games\\ÄRENA.EXE", u"c:\\games\\ärena.exe"));
  EXPECT_TRUE(EqualsIgnoreCase(u"ΑΒΓ Привет", u"αβγ привет"));
  EXPECT_FALSE(EqualsIgnoreCase(u"abc", u"abd"));
  EXPECT_FALSE(EqualsIgnoreCase(u"abc", u"abcd"));
}

}  // namespace
}  // namespace merovane
