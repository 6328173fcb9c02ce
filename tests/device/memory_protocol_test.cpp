// The memory commands and the profile file scheme the command-framing models share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "core/bytes.h"
#include "core/files.h"
#include "device/memory_protocol.h"
#include "core/ini_file.h"
#include "device/profile_files.h"
#include "support/rig.h"

namespace merovane {
namespace {

using testing::Rig;

// Tests the memory read and write commands and the record files that hold profiles. Answer3 builds
// a 63-byte answer to the read command: the command byte, a 16-bit address, a count, then payload
// bytes from index 4, each set to fill plus its index so every piece can be told apart. These
// answers go through DecodeMemoryAnswer, ImageOffsetOf and StoreMemoryAnswer, which place a piece
// into one flat image made of the device's memory areas laid end to end, while ImageReadTracker
// marks which image bytes have arrived. The command tests drive an emulated mouse through the rig
// and read back its output frames.
std::array<uint8_t, 63> Answer3(uint16_t address, uint8_t count, uint8_t fill) {
  std::array<uint8_t, 63> a{};
  a[0] = kCmdReadMemory;
  PutU16(&a[1], address);
  a[3] = count;
  for (size_t i = 4; i < a.size(); ++i) a[i] = static_cast<uint8_t>(fill + i);
  return a;
}

// The declared count of 63 is cut to 59, the 63 frame bytes less the 4 header bytes. A 62-byte
// frame is refused, and so is a frame whose first byte is any other command.
TEST(MemoryAnswer, DecodesOnlyAnswer3OfFullSizeAndCutsTheCountTo59) {
  auto a = Answer3(0x1234, 63, 0);
  auto d = DecodeMemoryAnswer(a.data(), a.size());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->address, 0x1234);
  EXPECT_EQ(d->count, 59) << "an answer cannot carry more than 59 bytes";
  // The decoded data points into the frame itself at offset 4.
  EXPECT_EQ(d->data, a.data() + 4);
  EXPECT_FALSE(DecodeMemoryAnswer(a.data(), 62));
  a[0] = kCmdGetStatus;
  EXPECT_FALSE(DecodeMemoryAnswer(a.data(), a.size()));
}

TEST(MemoryAnswer, StoredOnlyWhenOneAreaHoldsItWhole) {
  // The mouse's map: 49 settings bytes, then 4096 button bytes from 0x0100.
  const MemoryArea mouse[] = {{0x0000, 49, 0}, {0x0100, 4096, 49}};
  // The keyboard's map: settings, colour maps, macro keys.
  const MemoryArea keyboard[] = {{0x0000, 270, 0}, {0x0200, 1514, 270}, {0x0A00, 1024, 1784}};
  // Each area is given as address, size and image offset. A case expects the image offset, or
  // nullopt when no single area holds the whole range. For example, 0x10FF is 0x0100 + 4095, so
  // its offset is 49 + 4095 = 4144. Likewise 0x0DFF is 0x0A00 + 1023, giving 1784 + 1023 = 2807.
  struct Case {
    std::span<const MemoryArea> areas;
    uint16_t address;
    size_t count;
    std::optional<size_t> offset;
  } cases[] = {
      {mouse, 0x0000, 49, 0},
      {mouse, 0x0030, 1, 48},
      {mouse, 0x0030, 2, std::nullopt},  // ends beyond the settings block
      {mouse, 0x0031, 1, std::nullopt},  // the gap before the buttons
      {mouse, 0x0100, 59, 49},
      {mouse, 0x10FF, 1, 4144},          // the last image byte
      {mouse, 0x10FF, 2, std::nullopt},
      {mouse, 0xFFFF, 59, std::nullopt},  // no wrap-around into the settings
      {keyboard, 0x01FF, 1, std::nullopt},
      {keyboard, 0x0200, 59, 270},
      {keyboard, 0x0DFF, 1, 2807},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageOffsetOf(c.areas, c.address, c.count), c.offset) << std::hex << c.address << " + " << c.count;
  }

  // The image is 4145 = 49 + 4096 bytes. It is filled with 0xEE so any byte a store did not touch
  // stands out.
  std::vector<uint8_t> image(4145, 0xEE);
  auto a = Answer3(0x10FF, 1, 0x10);
  // A count of 1 at the last image byte writes only image[4144]; the byte before it keeps its
  // filler.
  ASSERT_TRUE(StoreMemoryAnswer(mouse, image, *DecodeMemoryAnswer(a.data(), a.size())));
  EXPECT_EQ(image[4144], a[4]);
  EXPECT_EQ(image[4143], 0xEE);
  // The range 0x0030 + 2 runs past the 49-byte settings area, so the whole answer is refused and
  // byte 48 is left as it was.
  auto dropped = Answer3(0x0030, 2, 0x20);
  EXPECT_FALSE(StoreMemoryAnswer(mouse, image, *DecodeMemoryAnswer(dropped.data(), dropped.size())));
  EXPECT_EQ(image[48], 0xEE);
}

TEST(MemoryAnswer, AReadIsCompleteOnlyWhenEveryByteHasArrived) {
  const MemoryArea mouse[] = {{0x0000, 49, 0}, {0x0100, 4096, 49}};
  std::vector<uint8_t> image(4145, 0);
  ImageReadTracker tracker;
  // Begin sizes the tracker to the image, and nothing is marked yet.
  tracker.Begin(image.size());
  EXPECT_FALSE(tracker.Complete(0, image.size()));
  EXPECT_TRUE(tracker.Complete(10, 0)) << "nothing asked, nothing missing";
  // The settings in one piece, the buttons in pieces of 59 but for one piece in the middle.
  auto settings = Answer3(0x0000, 49, 1);
  // Passing the tracker makes the store mark the image bytes it wrote.
  ASSERT_TRUE(StoreMemoryAnswer(mouse, image, *DecodeMemoryAnswer(settings.data(), settings.size()), &tracker));
  EXPECT_TRUE(tracker.Complete(0, 49));
  EXPECT_FALSE(tracker.Complete(0, 50));
  const size_t missing = 30;
  // 4096 bytes make 69 full pieces of 59 (4071 bytes) and a last piece of 25, so 70 pieces in all,
  // with piece 30 left out.
  for (size_t piece = 0; piece * 59 < 4096; ++piece) {
    if (piece == missing) continue;
    size_t count = std::min<size_t>(59, 4096 - piece * 59);
    auto a = Answer3(static_cast<uint16_t>(0x0100 + piece * 59), static_cast<uint8_t>(count), 2);
    ASSERT_TRUE(StoreMemoryAnswer(mouse, image, *DecodeMemoryAnswer(a.data(), a.size()), &tracker));
  }
  EXPECT_FALSE(tracker.Complete(0, image.size()));
  // Image bytes 49 up to 49 + 30*59 = 1819 come from pieces 0 to 29, so they are all present.
  EXPECT_TRUE(tracker.Complete(49, missing * 59));
  EXPECT_FALSE(tracker.Complete(49 + missing * 59 + 58, 1)) << "the last byte of the missing piece";
  // The pieces after the gap start at 49 + 31*59 = 1878 and cover 4096 - 1829 = 2267 bytes,
  // running exactly to the image end at 4145.
  EXPECT_TRUE(tracker.Complete(49 + (missing + 1) * 59, 4096 - (missing + 1) * 59));
  // A dropped answer marks nothing; the missing piece arriving completes the image.
  auto dropped = Answer3(0x0030, 2, 3);
  EXPECT_FALSE(StoreMemoryAnswer(mouse, image, *DecodeMemoryAnswer(dropped.data(), dropped.size()), &tracker));
  auto late = Answer3(static_cast<uint16_t>(0x0100 + missing * 59), 59, 4);
  ASSERT_TRUE(StoreMemoryAnswer(mouse, image, *DecodeMemoryAnswer(late.data(), late.size()), &tracker));
  EXPECT_TRUE(tracker.Complete(0, image.size()));
  // Ranges past the image are never complete; a new read starts from nothing.
  EXPECT_FALSE(tracker.Complete(4100, 46));
  // Here offset plus length overflows size_t, yet the range is still reported as incomplete.
  EXPECT_FALSE(tracker.Complete(SIZE_MAX, 2));
  // Calling Begin again clears every mark.
  tracker.Begin(image.size());
  EXPECT_FALSE(tracker.Complete(0, 1));
}

// The 130-byte read goes out as 59 + 59 + 12 bytes, with the address moving on by 59 each time
// (0x0100, 0x013B, 0x0176). The last argument of WriteDeviceMemory chooses command 5 when true and
// 4 when false.
TEST(MemoryCommands, ReadAndWriteGoInPiecesOfAtMost59Bytes) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  CommandDevice& device = rig.Plug(EmulatedModel::Px2201);
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  device.ClearTraffic();

  ASSERT_TRUE(ReadDeviceMemory(mouse, 0x0100, 130));
  std::vector<uint8_t> data(130);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(WriteDeviceMemory(mouse, 0x0010, 130, data.data(), true));
  ASSERT_TRUE(WriteDeviceMemory(mouse, 0x0200, 59, data.data(), false));

  struct Expect {
    uint8_t cmd;
    uint16_t address;
    uint8_t length;
    uint8_t firstPayload;
  } expected[] = {
      {3, 0x0100, 59, 0}, {3, 0x013B, 59, 0}, {3, 0x0176, 12, 0},
      {5, 0x0010, 59, 0}, {5, 0x004B, 59, 59}, {5, 0x0086, 12, 118},
      {4, 0x0200, 59, 0},
  };
  // In each output frame, byte 1 is the command, bytes 2–3 the address, byte 4 the length and byte
  // 5 the first payload byte.
  std::vector<const TrafficEntry*> out;
  for (auto& e : device.Traffic())
    if (e.kind == TrafficEntry::Kind::Output) out.push_back(&e);
  ASSERT_EQ(out.size(), std::size(expected));
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& r = out[i]->bytes;
    EXPECT_EQ(r[1], expected[i].cmd) << i;
    EXPECT_EQ(GetU16(&r[2]), expected[i].address) << i;
    EXPECT_EQ(r[4], expected[i].length) << i;
    // Read requests carry no payload, so byte 5 is only checked for writes.
    if (expected[i].cmd != 3) {
      EXPECT_EQ(r[5], expected[i].firstPayload) << i;
    }
  }
  // MemoryPieces rounds up by 59: 4096 gives 70, 512 gives 9 (8*59 = 472 is too few), and 49 gives
  // 1.
  EXPECT_EQ(MemoryPieces(4096), 70u);
  EXPECT_EQ(MemoryPieces(512), 9u);
  EXPECT_EQ(MemoryPieces(49), 1u);
}

TEST(MemoryCommands, StopAtTheFirstFailedPiece) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  CommandDevice& device = rig.Plug(EmulatedModel::Px2201);
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  device.ClearTraffic();
  // With an answer dropped, the 9-piece read fails after its first request and sends no further
  // requests.
  device.Faults().dropAnswers = 1;
  EXPECT_FALSE(ReadDeviceMemory(mouse, 0x0100, 512));
  int outputs = 0;
  for (auto& e : device.Traffic()) outputs += e.kind == TrafficEntry::Kind::Output;
  EXPECT_EQ(outputs, 1);
}

// Records are 40 bytes, and their last two bytes hold Checksum16 of the first 38, with this second
// field as its first argument.
constexpr RecordFormat kFormat{40, 0xC546};

TEST(ProfileFiles, NamesAndOwnFiles) {
  std::filesystem::path dir = "/cfg";
  // Slot indexes 0 to 4 map to Default1 to Default5. Any other index gives the folder itself.
  EXPECT_EQ(ProfileFilePath(dir, ".Tavik", 0), dir / "Default1.Tavik");
  EXPECT_EQ(ProfileFilePath(dir, ".Quorl", 4), dir / "Default5.Quorl");
  EXPECT_EQ(ProfileFilePath(dir, ".Tavik", 5), dir);
  EXPECT_EQ(ProfileFilePath(dir, ".Tavik", -1), dir);
  // A file counts as a profile file only when it is in the given folder and has the given
  // extension.
  EXPECT_TRUE(IsOwnProfileFile(dir, ".Tavik", dir / "Default3.Tavik"));
  EXPECT_FALSE(IsOwnProfileFile(dir, ".Tavik", "/elsewhere/Default3.Tavik"));
  EXPECT_FALSE(IsOwnProfileFile(dir, ".Tavik", dir / "Default3.Quorl"));
}

TEST(ProfileFiles, RecordAcceptedOnlyWhenExactAndSealed) {
  testing::TempDir dir;
  std::vector<uint8_t> record(40);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(3 * i);
  auto path = dir.path() / "sub" / "Default2.Tavik";
  // WriteRecordFile also writes the checksum into the caller's buffer, which is why the record
  // then passes RecordValid.
  ASSERT_TRUE(WriteRecordFile(path, kFormat, record)) << "the folder is created when missing";
  EXPECT_TRUE(RecordValid(kFormat, record)) << "writing seals the checksum";
  EXPECT_EQ(GetU16(&record[38]), Checksum16(0xC546, std::span<const uint8_t>(record.data(), 38)));

  std::vector<uint8_t> back(40, 0);
  ASSERT_TRUE(ReadRecordFile(path, kFormat, back));
  EXPECT_EQ(back, record);

  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
  } damages[] = {
      {"short", std::vector<uint8_t>(record.begin(), record.end() - 1)},
      {"long", [&] { auto b = record; b.push_back(0); return b; }()},
      {"checksum", [&] { auto b = record; b[5] ^= 1; return b; }()},
      {"empty", {}},
  };
  // Each damaged content is written over the good file. The read must refuse it and leave the
  // 0x5A-filled buffer untouched.
  for (auto& d : damages) {
    ASSERT_TRUE(WriteFileAtomic(path, d.bytes));
    std::vector<uint8_t> out(40, 0x5A);
    EXPECT_FALSE(ReadRecordFile(path, kFormat, out)) << d.name;
    EXPECT_EQ(out, std::vector<uint8_t>(40, 0x5A)) << d.name << ": a refused file changes nothing";
  }
  std::vector<uint8_t> out(40);
  EXPECT_FALSE(ReadRecordFile(dir.path() / "missing", kFormat, out));
}

TEST(ProfileFiles, ActiveProfileSetting) {
  testing::TempDir dir;
  auto ini = dir.path() / "new" / "Config_Tavik.ini";
  // The folder "new" does not exist yet. The value is read back with a default of -1, so a missing
  // key would show.
  ASSERT_TRUE(WriteActiveProfileSetting(ini, 3));
  EXPECT_EQ(ReadIniInt(ini, "Setting", "ActiveProfile", -1), 3);
}

}  // namespace
}  // namespace merovane
