// The emulated bootloaders as a host sees them on the bus: identity of the interfaces, the key
// sequence, the command answers, flash behaviour and the restart.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "sim/emulated_bootloader.h"
#include "update/bootloader_kind1.h"
#include "update/bootloader_kind3.h"
#include "update/firmware_header.h"

namespace merovane {
namespace {

// One-byte checksum: bytes are added and the cast drops each carry, so 0xFF plus 0x02 gives 0x01;
// kind-1 packets carry it in byte 63 over bytes 0 to 62, kind-3 packets in byte 134 over bytes 0
// to 133.
uint8_t Sum8(const uint8_t* p, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
  return s;
}

// Members are built in declaration order (runtime, hid, bus), which is what lets the initializer
// list hand runtime to hid and hid to bus; reordering the fields would pass an object not yet
// constructed.
struct Host {
  Host() : hid(runtime), bus(hid) {
    // The report id is put back in front of the data, so an answer indexes like the request: byte
    // 1 the command, byte 2 the status.
    hid.OnDeviceData = [this](HidDevice&, uint8_t id, const uint8_t* data, size_t size) {
      std::vector<uint8_t> r{id};
      r.insert(r.end(), data, data + size);
      answers.push_back(r);
    };
  }
  // Returns the first device whose usage page matches, or null when none does; the tests use
  // 0x01FF for the bootloader interface and 0xFF19 for the configuration interface.
  HidDevice* Open(uint16_t usagePage) {
    return hid.CheckOutByCallback([&](HidDevice& d) { return d.Caps().usagePage == usagePage; });
  }
  // A kind-1 command; the answer, or an empty report when none came within 10 ms.
  std::vector<uint8_t> Kind1(HidDevice* d, uint8_t cmd, uint16_t addr, std::vector<uint8_t> data, bool goodSum = true) {
    // Request layout: byte 0 report id 5, byte 1 command, byte 2 zero (the answer's status), bytes
    // 3-4 address, byte 5 length, data from byte 6, checksum in byte 63, so at most 57 data bytes
    // fit; goodSum false adds one to break the sum.
    std::vector<uint8_t> p(64, 0);
    p[0] = 5;
    p[1] = cmd;
    PutU16(p.data() + 3, addr);
    p[5] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), p.begin() + 6);
    p[63] = static_cast<uint8_t>(Sum8(p.data(), 63) + (goodSum ? 0 : 1));
    // Cleared first so back() can only be an answer to this packet; RunFor then gives the emulated
    // device 10 ms of virtual time to reply.
    answers.clear();
    size_t written = 0;
    EXPECT_TRUE(d->WriteFile(p.data(), p.size(), &written));
    runtime.RunFor(10);
    return answers.empty() ? std::vector<uint8_t>{} : answers.back();
  }
  // Sends `count` 8-byte feature reports, the id followed by one key entry each, and stops at the
  // first refused report with false.
  bool Keys(HidDevice* d, uint8_t id, const BootKeySequence& keys, size_t count = kBootKeyReportCount) {
    for (size_t i = 0; i < count; ++i) {
      uint8_t r[8] = {id};
      std::copy(keys[i].begin(), keys[i].end(), r + 1);
      if (!d->SetFeature(r, 8)) return false;
    }
    return true;
  }

  VirtualRuntime runtime;
  HidController hid;
  EmulatedBus bus;
  std::vector<std::vector<uint8_t>> answers;
};

// Both interfaces must report bus number 0x42 and the same product id, which is what ties the
// bootloader interface to its configuration interface.
TEST(EmulatedKind1, SecondInterfaceOnTheSameBusNumber) {
  Host host;
  EmulatedFirmwareDevice mouse(host.bus, EmulatedModel::Px2201, 0x42);
  mouse.Plug();
  host.runtime.RunFor(5);
  HidDevice* boot = host.Open(0x01FF);
  HidDevice* config = host.Open(0xFF19);
  ASSERT_TRUE(boot && config);
  EXPECT_EQ(boot->Caps().usage, 1);
  EXPECT_EQ(boot->Caps().inputLength, 64);
  EXPECT_EQ(boot->Caps().outputLength, 64);
  EXPECT_TRUE(boot->HasReportId(HidReportType::Input, 5));
  EXPECT_TRUE(boot->HasReportId(HidReportType::Output, 5));
  EXPECT_EQ(boot->BusNumber(), 0x42u);
  EXPECT_EQ(config->BusNumber(), 0x42u);
  EXPECT_EQ(boot->ProductId(), config->ProductId());
}

// Status codes checked below: 2 while locked, 1 for a bad checksum, 4 for addresses in the
// bootloader area (0x7FFF) or past the application (erase at 0xF000), 255 for an unknown command;
// the 0xFF pad packet gets no answer at all.
TEST(EmulatedKind1, KeysThenCommands) {
  Host host;
  BootloaderKeys keys = LoadDefaultBootloaderKeys();
  ASSERT_TRUE(keys.kind1 && keys.kind3);
  EmulatedFirmwareDevice kb(host.bus, EmulatedModel::Px2202, 7, keys);
  kb.Plug();
  host.runtime.RunFor(5);
  HidDevice* boot = host.Open(0x01FF);
  ASSERT_TRUE(boot);
  // Locked: init fails; the hub's keys do not open it.
  EXPECT_EQ(host.Kind1(boot, 0x80, 0, {})[2], 2);
  EXPECT_FALSE(host.Keys(boot, 5, *keys.kind3));
  ASSERT_TRUE(host.Keys(boot, 5, *keys.kind1));
  auto init = host.Kind1(boot, 0x80, 0, {});
  ASSERT_EQ(init.size(), 64u);
  EXPECT_EQ(init[1], 0x80);
  EXPECT_EQ(init[2], 0);
  EXPECT_EQ(init[63], Sum8(init.data(), 63));

  EXPECT_TRUE(host.Kind1(boot, 0xFF, 0x8000, {}).empty()) << "pad packets are dropped";
  EXPECT_EQ(host.Kind1(boot, 0x82, 0x8000, {1}, false)[2], 1) << "bad packet checksum";
  EXPECT_EQ(host.Kind1(boot, 0x82, 0x7FFF, {1})[2], 4) << "bootloader area";
  EXPECT_EQ(host.Kind1(boot, 0x81, 0xF000, {})[2], 4);
  EXPECT_EQ(host.Kind1(boot, 0x42, 0x8000, {})[2], 255);

  // After erasing 0x9000, a second write of 0xF0,0x3C over 0x0F,0x3C leaves 0x0F & 0xF0 = 0x00 and
  // 0x3C & 0x3C = 0x3C, which is what the read returns.
  ASSERT_EQ(host.Kind1(boot, 0x81, 0x9000, {})[2], 0);
  auto echo = host.Kind1(boot, 0x82, 0x9000, {0x0F, 0x3C});
  EXPECT_EQ(echo[2], 0);
  EXPECT_EQ(echo[6], 0x0F);
  EXPECT_EQ(echo[7], 0x3C);
  // Without an erase in between, flash keeps only the bits both writes leave set.
  host.Kind1(boot, 0x82, 0x9000, {0xF0, 0x3C});
  auto read = host.Kind1(boot, 0x83, 0x9000, {0xF0, 0x3C});
  EXPECT_EQ(read[2], 0) << "the device returns what it holds; the host compares";
  EXPECT_EQ(read[5], 2);
  EXPECT_EQ(read[6], 0x00);
  EXPECT_EQ(read[7], 0x3C);
}

// Each case erases 0x8000 through 0xE000 in 0x1000 steps (seven erases), writes the first 0x39
// bytes, the most one packet carries, then restarts with 0x84; the damaged case flips one bit at
// 0x8000 after sealing.
TEST(EmulatedKind1, RestartComesBackWithTheWrittenVersionOrNone) {
  struct Case {
    const char* name;
    bool validHeader;
    uint16_t expected;
  };
  for (Case c : {Case{"valid_header", true, 0x0123}, Case{"damaged_sum", false, 0}}) {
    Host host;
    BootloaderKeys keys = LoadDefaultBootloaderKeys();
    EmulatedFirmwareDevice mouse(host.bus, EmulatedModel::Px2201, 0x50, keys);
    mouse.Plug();
    host.runtime.RunFor(5);
    HidDevice* boot = host.Open(0x01FF);
    ASSERT_TRUE(host.Keys(boot, 5, *keys.kind1));
    ASSERT_EQ(host.Kind1(boot, 0x80, 0, {})[2], 0);
    std::vector<uint8_t> image(0x10000, 0xFF);
    firmware::WriteKind1Header(image.data(), "Dunmere(QX7110)-Tavik", 0x0123);
    firmware::SealKind1Header(image.data());
    if (!c.validHeader) image[0x8000] ^= 1;
    for (uint32_t a = 0x8000; a < 0xF000; a += 0x1000) host.Kind1(boot, 0x81, static_cast<uint16_t>(a), {});
    host.Kind1(boot, 0x82, 0x8000, std::vector<uint8_t>(image.begin() + 0x8000, image.begin() + 0x8039));
    // The restart command has no answer; the device leaves the bus at once and returns after
    // ReenumerateMs, here expected at bus number 0x150 for a device plugged at 0x50.
    EXPECT_TRUE(host.Kind1(boot, 0x84, 0, {}).empty()) << c.name;
    EXPECT_FALSE(mouse.Plugged()) << c.name;
    host.runtime.RunFor(mouse.ReenumerateMs + 10);
    ASSERT_TRUE(mouse.Plugged()) << c.name;
    EXPECT_EQ(mouse.BusNumber(), 0x150u);
    auto devices = host.hid.Devices();
    // Two devices: the bootloader and configuration interfaces, both carrying the version read
    // from the written header, or 0 when it fails its check.
    ASSERT_EQ(devices.size(), 2u);
    for (HidDevice* d : devices) {
      EXPECT_EQ(d->BusNumber(), 0x150u) << c.name;
      EXPECT_EQ(d->Version(), c.expected) << c.name;
    }
  }
}

// Kind-3 requests are 135-byte feature reports with id 5 and the checksum in byte 134; command
// 0x80 is sent after the kind-3 keys are accepted.
TEST(EmulatedKind3, AnswerIsReadableTwoFramesAfterItsRequest) {
  Host host;
  BootloaderKeys keys = LoadDefaultBootloaderKeys();
  EmulatedFirmwareDevice hub(host.bus, EmulatedModel::Px2203, 9, keys);
  hub.Plug();
  host.runtime.RunFor(5);
  HidDevice* config = host.Open(0xFF19);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->Caps().featureLength, 135);
  ASSERT_TRUE(host.Keys(config, 6, *keys.kind3));
  std::vector<uint8_t> p(135, 0);
  p[0] = 5;
  p[1] = 0x80;
  p[134] = Sum8(p.data(), 134);
  ASSERT_TRUE(config->SetFeature(p.data(), p.size()));
  std::vector<uint8_t> buf(135, 0);
  // Byte 1 is preset to ~0x80 (0x7F) before each read, so an unchanged byte shows the device has
  // not yet answered.
  auto poll = [&] {
    std::fill(buf.begin(), buf.end(), 0);
    buf[0] = 5;
    buf[1] = static_cast<uint8_t>(~0x80);
    return config->GetFeature(buf.data(), buf.size());
  };
  ASSERT_TRUE(poll());
  EXPECT_EQ(buf[1], static_cast<uint8_t>(~0x80)) << "not answered yet";
  // Two milliseconds of virtual time are what the device needs before the answer replaces the
  // preset byte.
  host.runtime.RunFor(2);
  ASSERT_TRUE(poll());
  EXPECT_EQ(buf[1], 0x80);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[134], Sum8(buf.data(), 134));
}

// A damaged packet is answered with status 1 in the form the host takes as the answer to its
// request: the request's command, address and length, and a good checksum of its own.
TEST(EmulatedBootloaders, BadPacketChecksumIsAnsweredWithStatusOneForTheRequest) {
  Host host;
  BootloaderKeys keys = LoadDefaultBootloaderKeys();
  EmulatedFirmwareDevice mouse(host.bus, EmulatedModel::Px2201, 0x60, keys);
  EmulatedFirmwareDevice hub(host.bus, EmulatedModel::Px2203, 0x61, keys);
  mouse.Plug();
  hub.Plug();
  host.runtime.RunFor(5);

  HidDevice* boot = host.Open(0x01FF);
  ASSERT_TRUE(boot);
  // Writes three bytes at 0x8039 with a broken sum; the answer must echo command 0x82, address
  // 0x8039 and length 3 with status 1 and a correct checksum of its own.
  auto a = host.Kind1(boot, 0x82, 0x8039, {1, 2, 3}, false);
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a[1], 0x82);
  EXPECT_EQ(a[2], 1);
  EXPECT_EQ(GetU16(a.data() + 3), 0x8039);
  EXPECT_EQ(a[5], 3);
  EXPECT_EQ(a[63], Sum8(a.data(), 63));
  // The host's own answer rule takes it: a valid answer whose status is 1.
  VirtualRuntime rt;
  HidController hid(rt);
  UpdateState state;
  BootHost bootHost{rt, hid, state, {}};
  BootloaderKind1 kind1(bootHost);
  kind1.AcceptAnswer(a.data() + 1, 63);
  EXPECT_EQ(kind1.LastAnswerState(), BootloaderKind1::AnswerState::Invalid) << "no request awaited";

  HidDevice* config = host.hid.CheckOutByCallback([](HidDevice& d) { return d.ProductId() == 0xB0A5; });
  ASSERT_TRUE(config);
  std::vector<uint8_t> p(135, 0);
  p[0] = 5;
  p[1] = 0x83;
  PutU16(p.data() + 3, 0x8080);
  p[5] = 2;
  // The hub request (read 2 bytes at 0x8080) gets a sum off by one; after 2 ms the answer carries
  // the command and status 1, and EvaluateAnswer reports that status against a zero-filled image.
  p[134] = static_cast<uint8_t>(Sum8(p.data(), 134) + 1);
  ASSERT_TRUE(config->SetFeature(p.data(), p.size()));
  host.runtime.RunFor(2);
  std::vector<uint8_t> buf(135, 0);
  buf[0] = 5;
  buf[1] = static_cast<uint8_t>(~0x83);
  ASSERT_TRUE(config->GetFeature(buf.data(), buf.size()));
  EXPECT_EQ(buf[1], 0x83);
  EXPECT_EQ(buf[2], 1);
  BootloaderKind3::Packet request{}, answer{};
  std::copy(p.begin(), p.end(), request.begin());
  std::copy(buf.begin(), buf.end(), answer.begin());
  FirmwareImage image;
  image.Fill(0);
  EXPECT_EQ(BootloaderKind3::EvaluateAnswer(request, answer, image), 1) << "the host reads the status";
}

// A device stuck in its bootloader: the mouse shows its bootloader interface alone, the hub its
// configuration interface with version 0 and no lighting answers; both still take an update.
TEST(EmulatedBootloaders, StuckDevicesShowOnlyTheirBootloader) {
  Host host;
  BootloaderKeys keys = LoadDefaultBootloaderKeys();
  EmulatedFirmwareDevice mouse(host.bus, EmulatedModel::Px2201, 0x70, keys);
  EmulatedFirmwareDevice hub(host.bus, EmulatedModel::Px2203, 0x71, keys);
  // StickInBootloader is called before Plug, so the devices enumerate in their stuck state from
  // the start.
  mouse.StickInBootloader();
  hub.StickInBootloader();
  mouse.Plug();
  hub.Plug();
  host.runtime.RunFor(5);
  EXPECT_EQ(mouse.Core().RunningVersion(), 0);
  EXPECT_FALSE(mouse.ConfigPlugged());
  EXPECT_TRUE(mouse.BootPlugged());
  EXPECT_TRUE(mouse.Plugged());
  int bootInterfaces = 0, hubs = 0;
  for (HidDevice* d : host.hid.Devices()) {
    // 0xB0A1 and 0xB0A5 are the product ids the test expects from the mouse and the hub.
    if (d->ProductId() == 0xB0A1) {
      EXPECT_EQ(d->Caps().usagePage, 0x01FF) << "no configuration interface beside the bootloader";
      ++bootInterfaces;
    }
    if (d->ProductId() == 0xB0A5) {
      EXPECT_EQ(d->Version(), 0);
      ++hubs;
    }
  }
  EXPECT_EQ(bootInterfaces, 1);
  EXPECT_EQ(hubs, 1);
  // The stuck hub keeps silent on its lighting commands.
  HidDevice* config = host.hid.CheckOutByCallback([](HidDevice& d) { return d.ProductId() == 0xB0A5; });
  ASSERT_TRUE(config);
  // A 64-byte output report with id 4 and command 0x01; the stuck hub must leave answers empty
  // after 10 ms.
  std::vector<uint8_t> cmd(64, 0);
  cmd[0] = 4;
  cmd[1] = 0x01;
  host.answers.clear();
  size_t written = 0;
  ASSERT_TRUE(config->WriteFile(cmd.data(), cmd.size(), &written));
  host.runtime.RunFor(10);
  EXPECT_TRUE(host.answers.empty());

  // Written with a valid image and restarted, the mouse comes back with both interfaces.
  HidDevice* boot = host.Open(0x01FF);
  ASSERT_TRUE(boot);
  ASSERT_TRUE(host.Keys(boot, 5, *keys.kind1));
  ASSERT_EQ(host.Kind1(boot, 0x80, 0, {})[2], 0);
  std::vector<uint8_t> image(0x10000, 0xFF);
  firmware::WriteKind1Header(image.data(), "Dunmere(QX7110)-Tavik", 0x0100);
  firmware::SealKind1Header(image.data());
  // Two writes cover the first 0x40 bytes: 57 bytes at 0x8000, then 0x8040 - 0x8039 = 7 bytes at
  // 0x8039; the next address, 0x8072, ends the loop.
  for (uint32_t a = 0x8000; a < 0x8040; a += 57) {
    uint32_t n = std::min<uint32_t>(57, 0x8040 - a);
    ASSERT_EQ(host.Kind1(boot, 0x82, static_cast<uint16_t>(a),
                         std::vector<uint8_t>(image.begin() + a, image.begin() + a + n))[2],
              0);
  }
  // After the restart and re-enumeration the mouse must show both interfaces and run version
  // 0x0100 from the sealed header.
  host.Kind1(boot, 0x84, 0, {});
  host.runtime.RunFor(mouse.ReenumerateMs + 10);
  EXPECT_TRUE(mouse.ConfigPlugged());
  EXPECT_TRUE(mouse.BootPlugged());
  EXPECT_EQ(mouse.Core().RunningVersion(), 0x0100);
}

}  // namespace
}  // namespace merovane
