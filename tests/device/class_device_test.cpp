// The device model's attach cycle and transfer rules, end to end against emulated devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "mouse/mouse_device.h"
#include "support/rig.h"

namespace merovane {
namespace {

using testing::Rig;
using Kind = TrafficEntry::Kind;

std::vector<TrafficEntry> OfKind(const EmulatedDevice& d, Kind kind) {
  std::vector<TrafficEntry> out;
  for (auto& e : d.Traffic())
    if (e.kind == kind) out.push_back(e);
  return out;
}

struct MatchCase {
  const char* name;
  uint16_t productId;
  uint16_t usagePage;
  uint16_t usage;
  uint16_t reportBytes;  // bytes after the report id
  uint8_t reportId;
  bool taken;
};

class MouseMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MouseMatching, TakesOnlyTheVendorInterfaceWithItsReportId) {
  const MatchCase& c = GetParam();
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  EmulatedIdentity id = EmulatedIdentityOf(EmulatedModel::Px2201, 7);
  id.productId = c.productId;
  id.reportDescriptor = VendorReportDescriptor(c.reportId, {{63, 4}}, c.usagePage, c.usage, c.reportBytes);
  rig.PlugCustom(id, c.reportId);
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  EXPECT_EQ(mouse.IsConnected(), c.taken);
  // No other model takes it either.
  EXPECT_FALSE(rig.Model(EmulatedModel::Px2202).IsConnected());
  EXPECT_FALSE(rig.Model(EmulatedModel::Px2203).IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouseMatching,
    ::testing::Values(MatchCase{"genuine", 0xB0A1, 0xFF19, 0xFF19, 63, 9, true},
                      MatchCase{"wrong_product", 0xB0A2, 0xFF19, 0xFF19, 63, 9, false},
                      MatchCase{"wrong_usage_page", 0xB0A1, 0xFF00, 0xFF19, 63, 9, false},
                      MatchCase{"wrong_usage", 0xB0A1, 0xFF19, 0x0001, 63, 9, false},
                      MatchCase{"short_reports", 0xB0A1, 0xFF19, 0xFF19, 31, 9, false},
                      MatchCase{"long_reports", 0xB0A1, 0xFF19, 0xFF19, 64, 9, false},
                      MatchCase{"missing_report_id_9", 0xB0A1, 0xFF19, 0xFF19, 63, 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MouseMatchingDescriptor, MalformedDescriptorIsNotTaken) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  EmulatedIdentity id = EmulatedIdentityOf(EmulatedModel::Px2201, 7);
  id.reportDescriptor.pop_back();  // the collection never ends
  rig.PlugCustom(id, 9);
  EXPECT_FALSE(rig.Model(EmulatedModel::Px2201).IsConnected());
}

class AttachedMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.program.Start());
    device = &rig.Plug(EmulatedModel::Px2201);
    mouse = &rig.Model(EmulatedModel::Px2201);
    ASSERT_TRUE(mouse->IsConnected());
    device->ClearTraffic();
  }
  Rig rig;
  CommandDevice* device = nullptr;
  TClassDevice* mouse = nullptr;
};

TEST_F(AttachedMouse, AttachReadsIdentityAndSendsTheClock) {
  EXPECT_EQ(mouse->FirmwareVersion, 0x0118);
  EXPECT_EQ(mouse->ProductName, u"PX-2201");
  EXPECT_EQ(mouse->FirmwareSupported, 1);
  EXPECT_EQ(mouse->Ready, 1);
  EXPECT_EQ(mouse->AttachSerial, 1);
  // The model's own at attach, then the program's Light Sync broadcast after the arrival and again
  // once the main window opened.
  EXPECT_EQ(device->ClockCount(), 3);
}

TEST_F(AttachedMouse, CommandFramingAndDataLimit) {
  std::vector<uint8_t> data(252);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);

  EXPECT_FALSE(mouse->SendCommand(0x05, 0x1234, data.data(), 252));
  EXPECT_TRUE(device->Traffic().empty()) << "a refused command must not reach the device";

  EXPECT_TRUE(mouse->SendCommand(0x05, 0x1234, data.data(), 251));
  auto out = OfKind(*device, Kind::Output);
  ASSERT_EQ(out.size(), 1u);
  const auto& r = out[0].bytes;
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(r[0], 9);
  EXPECT_EQ(r[1], 0x05);
  EXPECT_EQ(r[2], 0x34);
  EXPECT_EQ(r[3], 0x12);
  EXPECT_EQ(r[4], 251);
  EXPECT_EQ(r[5], 1);
  EXPECT_EQ(r[63], 59);
  EXPECT_EQ(mouse->LastReplyId, 0x05);
  EXPECT_EQ(mouse->Busy, 0);
}

TEST_F(AttachedMouse, AnswerThatNeverComesFailsAfterFiveSecondsOfDeviceTime) {
  device->Faults().dropAnswers = 1;
  uint32_t start = rig.runtime.Tick();
  auto realStart = std::chrono::steady_clock::now();
  EXPECT_FALSE(mouse->SendCommand(0x01, 0, nullptr, 0));
  uint32_t elapsed = rig.runtime.Tick() - start;
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LE(elapsed, 5003u);
  (void)realStart;
  // The next command works again.
  EXPECT_TRUE(mouse->SendCommand(0x01, 0, nullptr, 0));
}

TEST_F(AttachedMouse, WrongEchoDoesNotEndTheWait) {
  device->Faults().wrongEcho = 1;
  uint32_t start = rig.runtime.Tick();
  EXPECT_FALSE(mouse->SendCommand(0x02, 0, nullptr, 0));
  EXPECT_GE(rig.runtime.Tick() - start, 5000u);
}

TEST_F(AttachedMouse, UnplugDuringTheWaitEndsItAtOnce) {
  device->Faults().unplugOnCommand = 0x07;
  uint32_t start = rig.runtime.Tick();
  EXPECT_FALSE(mouse->SendCommand(0x07, 0, nullptr, 0));
  EXPECT_LT(rig.runtime.Tick() - start, 10u);
  EXPECT_FALSE(mouse->IsConnected());
  EXPECT_EQ(mouse->FirmwareVersion, -1);
  EXPECT_EQ(mouse->Ready, 0);
  EXPECT_EQ(mouse->Busy, 0);
}

TEST_F(AttachedMouse, ReattachDuringAnExchangeNeverTakesTheOldAnswer) {
  // The answer is on its way for 50 ms; meanwhile the mouse leaves and comes back.
  device->Faults().answerDelayMs = 50;
  rig.runtime.StartTimer(10, false, [&] {
    rig.bus.Unplug(*device);
    device->Faults().answerDelayMs = 0;
    rig.bus.Plug(*device);
  });
  uint32_t start = rig.runtime.Tick();
  EXPECT_FALSE(mouse->SendCommand(0x03, 0, nullptr, 0));
  // The re-attached mouse is read inside the wait (72 commands); the old wait then ends at once
  // instead of running into its time-out.
  EXPECT_LT(rig.runtime.Tick() - start, 400u);
  EXPECT_EQ(mouse->AttachSerial, 2);
  EXPECT_TRUE(mouse->IsConnected());
  // The old attachment's answer is lost with it: nothing arrives for the new one.
  mouse->LastReplyId = -1;
  rig.runtime.RunFor(100);
  EXPECT_EQ(mouse->LastReplyId, -1);
  EXPECT_TRUE(mouse->SendCommand(0x03, 0, nullptr, 0));
}

TEST_F(AttachedMouse, TransfersAreAtLeastTwoMillisecondsApart) {
  uint8_t clock[4] = {1, 2, 3, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(mouse->SendCommand(static_cast<uint8_t>(0x10 + i), 0, nullptr, 0));
    EXPECT_TRUE(mouse->SetFeatureReport(63, clock, 4));
    EXPECT_TRUE(mouse->GetFeatureReport(63, clock, 4));
  }
  std::vector<uint32_t> ticks;
  for (auto& e : device->Traffic())
    if (e.kind != Kind::Input) ticks.push_back(e.hostTick);
  ASSERT_EQ(ticks.size(), 9u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 2u) << "transfer " << i;
}

TEST_F(AttachedMouse, FeatureReports) {
  uint8_t value[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_TRUE(mouse->SetFeatureReport(63, value, 4));
  EXPECT_EQ(device->ClockValue(), 0x12345678u);
  uint8_t back[4] = {};
  EXPECT_TRUE(mouse->GetFeatureReport(63, back, 4));
  EXPECT_EQ(0, memcmp(back, value, 4));

  EXPECT_FALSE(mouse->SetFeatureReport(63, value, 0));
  EXPECT_FALSE(mouse->SetFeatureReport(63, nullptr, 4));
  EXPECT_FALSE(mouse->GetFeatureReport(63, back, 0));
  device->Faults().refuseFeatureIds.insert(63);
  EXPECT_FALSE(mouse->GetFeatureReport(63, back, 4));
  EXPECT_FALSE(mouse->SetFeatureReport(63, value, 4));
}

TEST_F(AttachedMouse, UpdateThatBlocksIoRefusesTransfers) {
  rig.program.Update().FirmwareUpdateBlocksIo = true;
  rig.program.Update().DeviceBeingUpdated = mouse;
  uint8_t v[4] = {};
  EXPECT_FALSE(mouse->SendCommand(0x01, 0, nullptr, 0));
  EXPECT_FALSE(mouse->GetFeatureReport(63, v, 4));
  EXPECT_TRUE(device->Traffic().empty());
}

TEST(UnsupportedFirmware, AttachedAndListedButSilent) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  EmulatedIdentity id = EmulatedIdentityOf(EmulatedModel::Px2201, 3);
  id.version = 0x0199 + 1;
  CommandDevice& device = rig.PlugCustom(id, 9);
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  EXPECT_TRUE(mouse.IsConnected());
  EXPECT_EQ(mouse.FirmwareVersion, 0x019A);
  EXPECT_EQ(mouse.FirmwareSupported, 0);
  EXPECT_TRUE(mouse.IsAvailable(false));
  EXPECT_FALSE(mouse.SendCommand(0x01, 0, nullptr, 0));
  EXPECT_TRUE(device.Traffic().empty()) << "not even the clock may be sent";

  mouse.LastReplyId = -1;
  std::vector<uint8_t> report(64, 0);
  report[0] = 9;
  report[1] = 0x11;
  device.SendUnsolicited(report);
  rig.Settle();
  EXPECT_EQ(mouse.LastReplyId, -1) << "input of an unsupported device is ignored";
}

TEST(InputReports, OnlyTheModelsOwnAnswersAreTaken) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  CommandDevice& device = rig.Plug(EmulatedModel::Px2201);
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  struct Case {
    std::vector<uint8_t> report;
    int32_t expected;
  } cases[] = {
      {[] { std::vector<uint8_t> r(64, 0); r[0] = 9; r[1] = 0x42; return r; }(), 0x42},
      {[] { std::vector<uint8_t> r(64, 0); r[0] = 8; r[1] = 0x43; return r; }(), -1},  // other report id
      {[] { std::vector<uint8_t> r(40, 0); r[0] = 9; r[1] = 0x44; return r; }(), -1},  // short
      {{9}, -1},                                                                        // id only
  };
  for (auto& c : cases) {
    mouse.LastReplyId = -1;
    device.SendUnsolicited(c.report);
    rig.Settle();
    EXPECT_EQ(mouse.LastReplyId, c.expected) << "report of " << c.report.size() << " bytes";
  }
}

TEST(Profiles, SelectAndMatchProgram) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  TClassDevice& mouse = *rig.program.Devices().Model(1);
  EXPECT_EQ(mouse.SelectProfile(3), 3);
  EXPECT_EQ(mouse.CurrentProfile, 3);
  EXPECT_EQ(mouse.SelectProfile(5), 5);
  EXPECT_EQ(mouse.CurrentProfile, 3);
  EXPECT_EQ(mouse.SelectProfile(-1), -1);
  EXPECT_EQ(mouse.CurrentProfile, 3);

  mouse.CommittedProfile = 2;
  mouse.ProgramPaths[4].Assign(u"/usr/games/Stellar Ärena/run.bin");
  EXPECT_EQ(mouse.MatchProgram(4, u"/USR/GAMES/stellar äRENA/RUN.BIN"), 2);
  EXPECT_EQ(mouse.MatchProgram(4, u"/usr/games/other"), -1);
  EXPECT_EQ(mouse.MatchProgram(0, u""), -1) << "an empty entry never matches";
  EXPECT_EQ(mouse.MatchProgram(7, u"/usr/games/Stellar Ärena/run.bin"), -1);
}

TEST(Profiles, ActiveProfileComesFromTheModelsSettingsFile) {
  testing::TempDir dir;
  {
    std::ofstream(dir.path() / "Config_Tavik.ini") << "[setting]\r\nactiveprofile = 3\r\n";
    std::ofstream(dir.path() / "config_Quorl.ini") << "[Setting]\nActiveProfile=9\n";
  }
  VirtualRuntime rt;
  Program program(rt, ProgramOptions{dir.path()});
  ASSERT_TRUE(program.Start());
  TClassDevice& keyboard = *program.Devices().Model(0);
  TClassDevice& mouse = *program.Devices().Model(1);
  TClassDevice& hub = *program.Devices().Model(2);
  EXPECT_EQ(mouse.ActiveProfile, 3);
  EXPECT_EQ(mouse.CommittedProfile, 3);
  EXPECT_EQ(mouse.CurrentProfile, 3);
  EXPECT_EQ(keyboard.ActiveProfile, 0) << "a value outside the five profiles falls back to the first";
  EXPECT_EQ(hub.ActiveProfile, 0);
}

TEST(FirmwareFileNames, ParsedByEachModelsPattern) {
  Rig rig;
  Catalogue& c = rig.program.Devices();
  ASSERT_TRUE(rig.program.Start());
  struct Case {
    int model;
    const char* name;
    bool ok;
    int32_t version;
    int32_t checksum;
  } cases[] = {
      {1, "Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.hex", true, 0x0100, 0xAB0B},
      {1, "/tmp/x/Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.HEX", true, 0x0100, 0xAB0B},
      {1, "Dunmere-Tavik-QX7110-191008-1.00-0105.hex", true, 0x0105, -1},
      {1, "Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.bin", false, -1, -1},
      {1, "Dunmere-Quorl-QX7120-181022-1.00-0002-E651.hex", false, -1, -1},
      {1, "Dunmere-Tavik-QX7110-191008.hex", false, -1, -1},
      {0, "Dunmere-Quorl-QX7120-181022-1.00-0002-E651.hex", true, 0x0002, 0xE651},
      {2, "Dunmere-Brisel-QX7130-200101-0.21-0021-1234.Hex", true, 0x0021, 0x1234},
  };
  for (auto& k : cases) {
    int32_t v = 7, s = 7;
    EXPECT_EQ(c.Model(k.model)->ParseFirmwareFileName(k.name, &v, &s), k.ok) << k.name;
    EXPECT_EQ(v, k.version) << k.name;
    EXPECT_EQ(s, k.checksum) << k.name;
  }
}

TEST(Availability, FollowsConnectionReadinessAndTheUpdate) {
  Rig rig;
  ASSERT_TRUE(rig.program.Start());
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  EXPECT_FALSE(mouse.IsAvailable(false));
  rig.Plug(EmulatedModel::Px2201);
  EXPECT_TRUE(mouse.IsAvailable(true));
  mouse.Ready = 0;
  EXPECT_TRUE(mouse.IsAvailable(false));
  EXPECT_FALSE(mouse.IsAvailable(true));
  rig.Unplug(EmulatedModel::Px2201);
  EXPECT_FALSE(mouse.IsAvailable(false));
  // While its firmware is being replaced the mouse stays available through re-enumeration.
  rig.program.Update().FirmwareUpdateRunning = true;
  rig.program.Update().DeviceBeingUpdated = &mouse;
  EXPECT_TRUE(mouse.IsAvailable(true));
  EXPECT_FALSE(rig.Model(EmulatedModel::Px2202).IsAvailable(false));
}

}  // namespace
}  // namespace merovane

namespace merovane {
namespace {

// An interface whose feature answers are as long as the test says.
struct ShortAnswerTransport : HidTransport {
  explicit ShortAnswerTransport(int answered) : answered(answered) {}
  bool Open(InputSink) override { return true; }
  void Close() override {}
  int Write(const uint8_t*, size_t size) override { return static_cast<int>(size); }
  int GetFeature(uint8_t* buf, size_t size) override {
    for (size_t i = 1; i < size; ++i) buf[i] = 0xA0 + static_cast<uint8_t>(i);
    return answered;
  }
  bool SetFeature(const uint8_t*, size_t) override { return true; }
  int answered;
};

TEST(FeatureReports, AnAnswerShorterThanAskedIsAFailedRead) {
  struct Case {
    int answered;
    bool ok;
  };
  for (Case c : {Case{5, true}, Case{3, false}, Case{1, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.answered);
    VirtualRuntime runtime;
    HidController controller(runtime);
    HidDeviceInfo info;
    info.vendorId = 0x14A5;
    controller.Plug(info, std::make_unique<ShortAnswerTransport>(c.answered));
    runtime.RunFor(1);
    HidDevice* device = controller.CheckOutByCallback([](HidDevice&) { return true; });
    ASSERT_NE(device, nullptr);
    uint8_t buf[5] = {0x13, 0, 0, 0, 0};
    EXPECT_EQ(device->GetFeature(buf, sizeof buf), c.ok);
    controller.CheckIn(device);
  }
}

}  // namespace
}  // namespace merovane
