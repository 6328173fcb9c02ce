// Firmware images: the Intel HEX reader's rules, loading, the file-name and header tests, the
// built-in images and the texts shown for firmware.
#include <gtest/gtest.h>

#include <fstream>

#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "support/firmware_files.h"
#include "support/rig.h"
#include "update/builtin_firmware.h"
#include "update/firmware_version.h"
#include "update/intel_hex.h"

namespace merovane {
namespace {

using testing::FirmwareFileName;
using testing::HexRecord;
using testing::Rig;

// Expected image sum of an all-0xFF image with `changed` bytes set to other values.
uint16_t SumWith(std::initializer_list<std::pair<uint16_t, uint8_t>> changed) {
  // Starts from 0x10000 bytes of 0xFF (65536 × 255 = 0xFF0000, which needs 32 bits), then swaps
  // 0xFF for each changed value. The cast keeps the low 16 bits. For example, {0x1234→0x00,
  // 0x1235→0x10} gives 0xFF0000 − 255 − 255 + 16 = 0xFEFE12, which returns 0xFE12.
  uint32_t sum = 0x10000u * 0xFFu;
  for (auto [addr, value] : changed) sum = sum - 0xFF + value;
  return static_cast<uint16_t>(sum);
}

// One parametrized reading case. ok says whether ReadHexLines must accept the whole text. expect
// is looked at only when ok is true.
struct HexCase {
  const char* name;
  std::string text;
  bool ok;
  // Bytes that must hold these values after a successful read.
  std::vector<std::pair<uint16_t, uint8_t>> expect;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::vector<HexCase> HexCases() {
  std::string eof = ":00000001FF";
  std::string rec = HexRecord(0x1000, 0, {0x11, 0x22});
  // A record line is ':' plus 2 count, 4 address, 2 type, 2 × data and 2 checksum digits. With 122
  // data bytes that is 1 + 254 = 255 characters, the longest line that may pass.
  std::vector<uint8_t> big(122, 0x5A);  // ':' + 254 digits = 255 characters
  // With 123 data bytes the line is 257 characters, just over the limit.
  std::vector<uint8_t> bigger(123, 0x5A);
  std::string lower = HexRecord(0x2000, 0, {0xAB, 0xCD});
  // Lower-cases the whole record, including the ':'-free hex digits and the checksum, so only the
  // letter case differs from a valid record.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Line rules shown by these cases: an empty line anywhere, even only at the end, refuses the
  // file, but a missing final line feed does not. A lone ':' passes. The end-of-file record (type
  // 01) does not stop reading. Records of type 04 and 02 leave the addresses of later data records
  // unchanged. A record whose last byte lands on 0xFFFF passes, and one byte further refuses the
  // file.
  return {
      {"plain", rec + "\n" + eof + "\n", true, {{0x1000, 0x11}, {0x1001, 0x22}}},
      {"crlf_and_no_final_line_feed", rec + "\r\n" + eof, true, {{0x1000, 0x11}}},
      {"blank_line_in_the_middle", rec + "\n\n" + eof + "\n", false, {}},
      {"trailing_empty_line", rec + "\n" + eof + "\n\n", false, {}},
      {"colon_alone_passes_and_writes_nothing", ":\n" + rec + "\n", true, {{0x1000, 0x11}, {0x0000, 0xFF}}},
      {"lower_case_digits", lower + "\n", true, {{0x2000, 0xAB}, {0x2001, 0xCD}}},
      {"end_of_file_record_does_not_stop_reading", eof + "\n" + HexRecord(0x3000, 0, {0x42}) + "\n", true,
       {{0x3000, 0x42}}},
      {"extended_address_has_no_effect",
       HexRecord(0, 0x04, {0x00, 0x01}) + "\n" + HexRecord(0, 0x02, {0x10, 0x00}) + "\n" +
           HexRecord(0x0010, 0, {0x77}) + "\n",
       true, {{0x0010, 0x77}}},
      {"bad_checksum", ":0210000011223A\n", false, {}},
      {"no_hex_digit", ":02100000112G9B\n", false, {}},
      {"half_a_pair", rec + "0\n", false, {}},
      {"no_colon", rec.substr(1) + "\n", false, {}},
      {"line_of_255_characters", HexRecord(0x4000, 0, big) + "\n", true, {{0x4000, 0x5A}, {0x4079, 0x5A}}},
      {"line_over_255_characters", HexRecord(0x4000, 0, bigger) + "\n", false, {}},
      {"long_line_of_colons", ":" + Repeat('0', 300) + "\n", false, {}},
      {"count_larger_than_data", ":0310000011221A\n", false, {}},
      {"record_up_to_the_last_address", HexRecord(0xFFFE, 0, {0x01, 0x02}) + "\n", true,
       {{0xFFFE, 0x01}, {0xFFFF, 0x02}}},
      {"record_past_the_last_address", HexRecord(0xFFFF, 0, {0x01, 0x02}) + "\n", false, {}},
  };
}

class HexReading : public ::testing::TestWithParam<HexCase> {};

// Splits the text into lines, then reads them with fill value 0xFF. On success it recomputes the
// low 16 bits of the sum of all 0x10000 bytes and compares it with ImageSum before checking the
// expected bytes. On refusal nothing else about the image is checked.
TEST_P(HexReading, LoadsOrRefusesTheWholeFile) {
  const HexCase& c = GetParam();
  FirmwareImage image;
  // SplitHexText takes raw bytes and a length, so the string's characters are passed as uint8_t.
  auto lines = SplitHexText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
  ASSERT_EQ(ReadHexLines(image, lines, 0xFF), c.ok);
  if (!c.ok) return;
  uint32_t sum = 0;
  for (uint8_t b : image.Bytes) sum += b;
  EXPECT_EQ(image.ImageSum, static_cast<uint16_t>(sum));
  for (auto [addr, value] : c.expect) EXPECT_EQ(image.Bytes[addr], value) << std::hex << addr;
}

// The case name becomes the test name, so every name in HexCases must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, HexReading, ::testing::ValuesIn(HexCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexSplitting, KeepsEmptyLinesAndDropsCarriageReturns) {
  // CRs are dropped wherever they stand, so "b\rc" joins into "bc". The empty line between two LFs
  // is kept. The lone "\r" after the last LF adds no line.
  std::string text = "a\r\n\nb\rc\n\r";
  auto lines = SplitHexText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "bc"}));
}

// Addresses no record covers keep the fill value and count in ImageSum. Here two bytes change, so
// by SumWith the sum is 0xFE12, and the neighbours on both sides stay 0xFF.
TEST(HexReadingSum, UncoveredAddressesCountAsFill) {
  FirmwareImage image;
  ASSERT_TRUE(ReadHexLines(image, {HexRecord(0x1234, 0, {0x00, 0x10})}, 0xFF));
  EXPECT_EQ(image.ImageSum, SumWith({{0x1234, 0x00}, {0x1235, 0x10}}));
  EXPECT_EQ(image.Bytes[0x1233], 0xFF);
  EXPECT_EQ(image.Bytes[0x1236], 0xFF);
}

class FirmwareFiles : public ::testing::Test {
 protected:
  // Each test needs a started program, because the models used by Mouse(), Keyboard() and Hub()
  // come from it.
  void SetUp() override { ASSERT_TRUE(rig.program.Start()); }
  std::string Write(const std::string& name, const std::string& text) {
    auto path = rig.dir.path() / name;
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the path is returned. Binary mode keeps line endings exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  TClassDevice& Mouse() { return rig.Model(EmulatedModel::Px2201); }
  TClassDevice& Keyboard() { return rig.Model(EmulatedModel::Px2202); }
  TClassDevice& Hub() { return rig.Model(EmulatedModel::Px2203); }
  Rig rig;
};

TEST_F(FirmwareFiles, ExtensionMustBeHexOrHEXExactly) {
  FirmwareImage source = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0105);
  std::string text = testing::ImageToHex(source);
  struct Case {
    const char* ext;
    bool loads;
  };
  // Only ".hex" and ".HEX" load. Mixed case is refused by LoadFirmwareImage even though the file
  // content is the same.
  for (Case c : {Case{".hex", true}, Case{".HEX", true}, Case{".Hex", false}, Case{".hEX", false}}) {
    std::string name = FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0105, source.ImageSum, c.ext);
    std::string path = Write(name, text);
    FirmwareImage image;
    // A null data pointer with size 0 makes the loader read the file at path.
    EXPECT_EQ(LoadFirmwareImage(image, path, nullptr, 0), c.loads) << c.ext;
    int32_t version = -1, sum = -1;
    // The name test itself ignores case: a ".Hex" file is refused by the loader alone.
    EXPECT_TRUE(Mouse().ParseFirmwareFileName(name, &version, &sum)) << c.ext;
    if (c.loads) {
      EXPECT_EQ(image.Bytes, source.Bytes);
      // On success CheckFirmwareFile returns the version; otherwise it returns nullopt.
      EXPECT_EQ(CheckFirmwareFile(image, Mouse(), path), std::optional<uint16_t>(0x0105));
    }
  }
  FirmwareImage image;
  // Both an empty path and a path to a file that does not exist are refused.
  EXPECT_FALSE(LoadFirmwareImage(image, "", nullptr, 0));
  EXPECT_FALSE(LoadFirmwareImage(image, (rig.dir.path() / "missing.hex").string(), nullptr, 0));
}

TEST_F(FirmwareFiles, BuiltInModeTakesSizesBelow64KiB) {
  std::vector<uint8_t> data(0x10000, 0x00);
  FirmwareImage image;
  // In built-in mode the size must be above 0 and below 0x10000. The name's extension is still
  // checked, so "x.Hex" fails even with valid data.
  EXPECT_FALSE(LoadFirmwareImage(image, "x.hex", data.data(), 0));
  EXPECT_FALSE(LoadFirmwareImage(image, "x.hex", data.data(), 0x10000));
  EXPECT_FALSE(LoadFirmwareImage(image, "x.Hex", data.data(), 16));
  // 0xFFFF bytes of 0x00 cover 0x0000–0xFFFE. Address 0xFFFF keeps the 0xFF fill, so the sum is
  // 0x00FF.
  ASSERT_TRUE(LoadFirmwareImage(image, "x.HEX", data.data(), 0xFFFF));
  EXPECT_EQ(image.Bytes[0xFFFE], 0x00);
  EXPECT_EQ(image.Bytes[0xFFFF], 0xFF);
  EXPECT_EQ(image.ImageSum, 0x00FF);
}

struct HeaderCase {
  const char* name;
  int kind;  // 1 mouse, 3 hub
  // Changes the image (resealing where a case wants only one test to fail), the version the name
  // carries, or bits of the sum the name carries.
  std::function<void(FirmwareImage&, uint16_t& nameVersion, uint16_t& nameSumXor)> damage;
  // Whether CheckFirmwareFile must return the version for this case.
  bool passes;
};

std::vector<HeaderCase> HeaderCases() {
  // Reseal lambdas recompute the header seal after a change, so only the check the case targets
  // can fail.
  auto reseal1 = [](FirmwareImage& i) { firmware::SealKind1Header(i.Bytes.data()); };
  auto reseal3 = [](FirmwareImage& i) { firmware::SealKind3Header(i.Bytes.data()); };
  // Case notes: for kind 1 the header sum covers bytes up to 0xEFFF, and 0xF000 lies outside it. A
  // kind-3 image made with end 0xC000 covers 0xC000 but not 0xC001. Changing the header sum by one
  // or a code byte without resealing is refused.
  return {
      {"kind1_genuine", 1, [](auto&, auto&, auto&) {}, true},
      {"kind1_sum_in_name_differs", 1, [](auto&, auto&, uint16_t& s) { s ^= 0x0100; }, false},
      {"kind1_version_in_name_differs", 1, [](auto&, uint16_t& v, auto&) { v = 0x0106; }, false},
      {"kind1_other_identity", 1,
       [=](FirmwareImage& i, auto&, auto&) {
         firmware::WriteKind1Header(i.Bytes.data(), "Dunmere(QX7120)-Quorl", 0x0105);
         reseal1(i);
       },
       false},
      {"kind1_signature_damaged", 1,
       [=](FirmwareImage& i, auto&, auto&) {
         i.Bytes[0x8007] ^= 1;
         reseal1(i);
       },
       false},
      {"kind1_header_sum_off_by_one", 1, [](FirmwareImage& i, auto&, auto&) { i.Bytes[0x8000] += 1; }, false},
      {"kind1_last_code_byte_changed", 1, [](FirmwareImage& i, auto&, auto&) { i.Bytes[0xEFFF] ^= 0x40; }, false},
      {"kind1_byte_past_the_code_is_free", 1, [](FirmwareImage& i, auto&, auto&) { i.Bytes[0xF000] = 0; }, true},
      {"kind3_genuine", 3, [](auto&, auto&, auto&) {}, true},
      {"kind3_byte_past_the_end_is_free", 3, [](FirmwareImage& i, auto&, auto&) { i.Bytes[0xC001] = 0; }, true},
      {"kind3_last_byte_changed", 3, [](FirmwareImage& i, auto&, auto&) { i.Bytes[0xC000] ^= 0x40; }, false},
      {"kind3_end_at_limit", 3,
       [=](FirmwareImage& i, auto&, auto&) {
         // Stores the end address 0xF400 little-endian at 0x8004, then writes a header sum that
         // matches it at 0x8000. The sum agrees, yet the image is refused, while an end of 0xF3FF
         // loads in the hub update test.
         i.Bytes[0x8004] = 0x00;
         i.Bytes[0x8005] = 0xF4;
         firmware::PutLe32(i.Bytes.data() + 0x8000, firmware::HeaderSum(i.Bytes.data(), 0x8004, 0xF400));
       },
       false},
      {"kind3_end_at_code_start", 3,
       [=](FirmwareImage& i, auto&, auto&) {
         // An end at 0x8000 is set without resealing and must be refused.
         i.Bytes[0x8004] = 0x00;
         i.Bytes[0x8005] = 0x80;
       },
       false},
      {"kind3_kind1_signature", 3,
       [=](FirmwareImage& i, auto&, auto&) {
         // Changes byte 0x8007 of a kind-3 image and reseals it, so only the content of that byte
         // can cause the refusal.
         i.Bytes[0x8007] = 0x19;
         reseal3(i);
       },
       false},
  };
}

class HeaderTests : public FirmwareFiles, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTests, NameAndHeaderMustAgree) {
  const HeaderCase& c = GetParam();
  FirmwareImage source = c.kind == 1 ? testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0105)
                                     : testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0042, 0xC000);
  uint16_t version = c.kind == 1 ? 0x0105 : 0x0042;
  uint16_t sumXor = 0;
  c.damage(source, version, sumXor);
  // The sum is recomputed after the damage, so the name carries the damaged image's own sum.
  // Otherwise every damaged case would fail on the name test alone.
  source.ComputeImageSum();
  // sumXor flips bits only for the name, e.g. 0x0100 makes the name's sum differ from the image in
  // one bit.
  uint16_t nameSum = static_cast<uint16_t>(source.ImageSum ^ sumXor);
  TClassDevice& device = c.kind == 1 ? Mouse() : Hub();
  std::string prefix = c.kind == 1 ? "Dunmere-Tavik-QX7110-" : "Dunmere-Brisel-QX7130-";
  std::string path = Write(FirmwareFileName(prefix, version, nameSum), testing::ImageToHex(source));
  FirmwareImage image;
  // Loading must succeed in every case, since the damage lies in the header and name checks, not
  // in the HEX text.
  ASSERT_TRUE(LoadFirmwareImage(image, path, nullptr, 0));
  auto result = CheckFirmwareFile(image, device, path);
  EXPECT_EQ(result, c.passes ? std::optional<uint16_t>(version) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderTests, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareFiles, MouseImageIsRefusedForTheKeyboard) {
  FirmwareImage source = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0105);
  std::string name = FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0105, source.ImageSum);
  // The same mouse image and name pass only for the mouse model. The keyboard and the hub both
  // refuse it.
  EXPECT_TRUE(CheckFirmwareFile(source, Mouse(), name).has_value());
  EXPECT_FALSE(CheckFirmwareFile(source, Keyboard(), name).has_value());
  EXPECT_FALSE(CheckFirmwareFile(source, Hub(), name).has_value());
}

TEST_F(FirmwareFiles, BuiltInImagesPassTheirTestsUnderTheirNames) {
  struct Case {
    TClassDevice* device;
    const char* name;
    const uint8_t* data;
    uint16_t sum;
    uint16_t version;
  };
  for (Case c : {Case{&Mouse(), kTavikBuiltInFirmwareName, kTavikBuiltInFirmware, 0xAB0B, 0x0100},
                 Case{&Keyboard(), kQuorlBuiltInFirmwareName, kQuorlBuiltInFirmware, 0xE651, 0x0002}}) {
    FirmwareImage image;
    // Built-in images load from memory with kBuiltInFirmwareSize under their built-in names, which
    // must also pass the name and header checks.
    ASSERT_TRUE(LoadFirmwareImage(image, c.name, c.data, kBuiltInFirmwareSize));
    EXPECT_EQ(image.ImageSum, c.sum) << c.name;
    EXPECT_EQ(CheckFirmwareFile(image, *c.device, c.name), std::optional<uint16_t>(c.version)) << c.name;
    // Every byte below 0x8000 of each built-in image must be 0xFF.
    for (uint32_t a = 0; a < 0x8000; ++a) ASSERT_EQ(c.data[a], 0xFF) << c.name << " below the code region";
  }
}

TEST_F(FirmwareFiles, ResetFirmwareInfoAdoptsTheBuiltInImage) {
  rig.Plug(EmulatedModel::Px2201);
  rig.Plug(EmulatedModel::Px2202);
  rig.Plug(EmulatedModel::Px2203);
  // Plugging the devices must leave the mouse and keyboard models holding their built-in image.
  // The hub has none: an empty name, version -1 and null data.
  EXPECT_EQ(Mouse().BuiltInFirmwareName, kTavikBuiltInFirmwareName);
  EXPECT_EQ(Mouse().BuiltInFirmwareVersion, 0x0100);
  EXPECT_EQ(Mouse().BuiltInFirmwareData, kTavikBuiltInFirmware);
  // 61440 is 0xF000, which covers the addresses up to the end of the kind-1 code region.
  EXPECT_EQ(Mouse().BuiltInFirmwareSize, 61440u);
  EXPECT_EQ(Keyboard().BuiltInFirmwareName, kQuorlBuiltInFirmwareName);
  EXPECT_EQ(Keyboard().BuiltInFirmwareVersion, 0x0002);
  EXPECT_EQ(Keyboard().BuiltInFirmwareData, kQuorlBuiltInFirmware);
  EXPECT_TRUE(Hub().BuiltInFirmwareName.empty());
  EXPECT_EQ(Hub().BuiltInFirmwareVersion, -1);
  EXPECT_EQ(Hub().BuiltInFirmwareData, nullptr);
}

TEST_F(FirmwareFiles, BuiltInNameOutsideTheModelsRangeIsReported) {
  std::vector<std::string> messages;
  rig.program.Update().ReportFatalMessage = [&](const std::string& m) { messages.push_back(m); };
  TClassDevice& mouse = Mouse();
  // Differs from the mouse's valid built-in name only in the version field, 0200 instead of 0100.
  const std::string bad = "Dunmere-Tavik-QX7110-191008-1.00-0200-AB0B.hex";
  // A refused built-in name clears all four built-in fields and reports exactly one fatal message
  // in the form checked below.
  AdoptBuiltInFirmware(mouse, "PX-2201", bad, kTavikBuiltInFirmware);
  EXPECT_TRUE(mouse.BuiltInFirmwareName.empty());
  EXPECT_EQ(mouse.BuiltInFirmwareVersion, -1);
  EXPECT_EQ(mouse.BuiltInFirmwareData, nullptr);
  EXPECT_EQ(mouse.BuiltInFirmwareSize, 0u);
  EXPECT_EQ(messages, std::vector<std::string>{"PX-2201, \"" + bad + "\" define Error!"});
  messages.clear();
  // ResetFirmwareInfo adopts the correct built-in image again without any message.
  mouse.ResetFirmwareInfo();
  EXPECT_EQ(mouse.BuiltInFirmwareVersion, 0x0100);
  EXPECT_TRUE(messages.empty());
}

TEST(FirmwareTexts, VersionsAndFileFilters) {
  struct Case {
    uint16_t version;
    const char* text;
  };
  // The high byte is printed in hex without leading zeros and the low byte as two upper-case hex
  // digits, e.g. 0x00AB gives "0.AB" and 0x0FFF gives "F.FF".
  for (Case c : {Case{0x0100, "1.00"}, Case{0x0002, "0.02"}, Case{0x1234, "12.34"}, Case{0x00AB, "0.AB"},
                 Case{0x0FFF, "F.FF"}, Case{0xFFFF, "FF.FF"}})
    EXPECT_EQ(FormatFirmwareVersion(c.version), c.text);
  EXPECT_EQ(StartupFirmwareFileFilter().filter, "Hex file|*");
  EXPECT_EQ(StartupFirmwareFileFilter().defaultExt, ".HEX");
  // This is a plain TEST, so it makes and starts its own Rig to get a model.
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  auto f = FirmwareFileFilterFor(rig.Model(EmulatedModel::Px2201));
  EXPECT_EQ(f.filter, "PX-2201 F/W file|Dunmere-Tavik-QX7110-\?\?\?\?\?\?-*.\?\?-\?\?\?\?-\?\?\?\?");
  EXPECT_EQ(f.defaultExt, ".HEX");
}

}  // namespace
}  // namespace merovane
