// The emulated bus as the host sees it through the controller: frame timing, traffic log, faults.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"

namespace merovane {
namespace {

// One input report as the host's OnDeviceData saw it: the virtual tick at which it was delivered,
// its report id and the bytes after the id (the tests expect 63 of them for a 64-byte report).
struct Arrival {
  uint32_t tick;
  uint8_t reportId;
  std::vector<uint8_t> data;
};

class BusTest : public ::testing::Test {
 protected:
  // Hooks both controller callbacks before any test plugs a device, so every plug, unplug and
  // delivered report is counted or recorded from the start.
  BusTest() {
    hid.OnDeviceChange = [this] { ++changes; };
    hid.OnDeviceData = [this](HidDevice&, uint8_t id, const uint8_t* d, size_t n) {
      // The tick is read inside the callback, so it is the tick at which the controller handed the
      // report over, not when the device produced it.
      arrivals.push_back({rt.Tick(), id, std::vector<uint8_t>(d, d + n)});
    };
  }
  // Two virtual ticks give the bus time to announce the device; the callback accepts any device,
  // so this returns the first one offered, or null if none appeared.
  HidDevice* PlugAndCheckOut(EmulatedDevice& d) {
    bus.Plug(d);
    rt.RunFor(2);
    return hid.CheckOutByCallback([](HidDevice&) { return true; });
  }
  // A 64-byte output report, report id in byte 0 and command in byte 1, the rest zero.
  std::vector<uint8_t> Command(uint8_t id, uint8_t cmd) {
    std::vector<uint8_t> r(64, 0);
    r[0] = id;
    r[1] = cmd;
    return r;
  }

  // A virtual clock: ticks move only when the test runs it, so the arrival ticks checked below are
  // exact.
  VirtualRuntime rt{0};
  std::unique_ptr<CommandDevice> mouse = CreateEmulatedDevice(EmulatedModel::Px2201, 1);
  std::unique_ptr<CommandDevice> hub = CreateEmulatedDevice(EmulatedModel::Px2203, 2);
  // Declared after rt and before bus on purpose: members are built in declaration order, hid takes
  // rt and bus takes hid.
  HidController hid{rt};
  EmulatedBus bus{hid};
  int changes = 0;
  std::vector<Arrival> arrivals;
};

// Both devices are plugged before the clock turns, so one tick is enough for both announcements
// and each one counts as its own change.
TEST_F(BusTest, DeclaresItsInterfaceThroughItsDescriptor) {
  bus.Plug(*mouse);
  bus.Plug(*hub);
  rt.RunFor(1);
  EXPECT_EQ(changes, 2);
  auto devices = hid.Devices();
  ASSERT_EQ(devices.size(), 2u);
  // Index 0 is taken to be the mouse, so the test expects Devices() to list them in plug order.
  const HidReportLayout& m = devices[0]->Caps();
  EXPECT_TRUE(devices[0]->DescriptorValid());
  EXPECT_EQ(m.usagePage, 0xFF19);
  EXPECT_EQ(m.usage, 0xFF19);
  EXPECT_EQ(m.inputLength, 64);
  EXPECT_EQ(m.outputLength, 64);
  // The mouse's only input report id is 9, the one its commands and answers use.
  EXPECT_EQ(m.inputIds, std::vector<uint8_t>{9});
  // LED colour, preview and clock.
  EXPECT_EQ(m.featureIds, (std::vector<uint8_t>{0x13, 0x20, 63}));
  const HidReportLayout& h = devices[1]->Caps();
  EXPECT_EQ(h.outputIds, std::vector<uint8_t>{4});
  // Bootloader data and key reports, the nine LEDs, the preview and the clock.
  EXPECT_EQ(h.featureIds, (std::vector<uint8_t>{5, 6, 0x13, 0x20, 63}));
  // The hub's feature length is the figure the parsed layout reports across its five feature
  // reports.
  EXPECT_EQ(h.featureLength, 135);
  EXPECT_EQ(devices[1]->Version(), 0x0021);
}

// Written at t0, the report is logged by the device one frame later (t0 + 1) with the host's tick
// kept as hostTick, and its answer reaches the host one frame after that (t0 + 2).
TEST_F(BusTest, AnswerArrivesTwoFramesAfterTheWrite) {
  HidDevice* d = PlugAndCheckOut(*mouse);
  ASSERT_NE(d, nullptr);
  uint32_t t0 = rt.Tick();
  auto cmd = Command(9, 0x21);
  size_t written = 0;
  ASSERT_TRUE(d->WriteFile(cmd.data(), cmd.size(), &written));
  EXPECT_EQ(written, 64u);
  // Five ticks runs well past t0 + 2, so a second or duplicated arrival would also show.
  rt.RunFor(5);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].tick, t0 + 2);
  EXPECT_EQ(arrivals[0].reportId, 9);
  // 63 bytes: the 64-byte report without its id; byte 0 echoes the command.
  EXPECT_EQ(arrivals[0].data.size(), 63u);
  EXPECT_EQ(arrivals[0].data[0], 0x21);
  // Exactly two entries: the host's output and the device's answer, nothing else.
  ASSERT_EQ(mouse->Traffic().size(), 2u);
  EXPECT_EQ(mouse->Traffic()[0].kind, TrafficEntry::Kind::Output);
  EXPECT_EQ(mouse->Traffic()[0].hostTick, t0);
  EXPECT_EQ(mouse->Traffic()[0].tick, t0 + 1);
  EXPECT_EQ(mouse->Traffic()[1].kind, TrafficEntry::Kind::Input);
}

// The same bus on a real steady clock, where the host's message loop can run late and may sleep;
// only the arrival tick of each report is kept.
class BusOnTheRealClock : public ::testing::Test {
 protected:
  void SetUp() override {
    hid.OnDeviceData = [&](HidDevice&, uint8_t, const uint8_t*, size_t) { arrivals.push_back(rt.Tick()); };
    bus.Plug(*mouse);
    // A bounded wait, so a device that never appears fails here instead of hanging the test.
    ASSERT_TRUE(rt.RunUntil([&] { return !hid.Devices().empty(); }, 2000));
    device = hid.CheckOutByCallback([](HidDevice&) { return true; });
    ASSERT_NE(device, nullptr);
  }
  // ASSERT inside a void helper returns only from the helper; the test goes on unless it checks
  // for failure itself.
  void Write(uint8_t cmd) {
    std::vector<uint8_t> report(64, 0);
    report[0] = 9;
    report[1] = cmd;
    size_t written = 0;
    ASSERT_TRUE(device->WriteFile(report.data(), report.size(), &written));
  }

  std::unique_ptr<CommandDevice> mouse = CreateEmulatedDevice(EmulatedModel::Px2201, 1);
  SteadyRuntime rt;
  HidController hid{rt};
  EmulatedBus bus{hid};
  HidDevice* device = nullptr;
  std::vector<uint32_t> arrivals;
};

TEST_F(BusOnTheRealClock, AnExchangeCostsTheHostOneSleepAndKeepsTheFrameTimes) {
  // The report reaches the device at the next frame, but nothing the device does can reach the host
  // before the frame after; so the host sleeps once per exchange, until the answer is due.
  constexpr size_t kExchanges = 20;
  // Baseline of the runtime's sleep count, so only the sleeps of these exchanges are compared.
  uint64_t sleeps = rt.Sleeps();
  for (size_t i = 0; i < kExchanges; ++i) {
    Write(0x21);
    // Each exchange waits for its own answer (arrivals grows to i + 1) or gives up after 1000
    // ticks.
    uint32_t start = rt.Tick();
    while (arrivals.size() <= i && rt.Tick() - start < 1000) rt.ProcessMessagesUntil(start + 1000);
    ASSERT_EQ(arrivals.size(), i + 1);
  }
  // One sleep per exchange, with room for a spurious wake-up or two.
  EXPECT_LE(rt.Sleeps() - sleeps, kExchanges + 3);

  // However late the host's clock handled a frame, the device lived at the frame times.
  std::vector<TrafficEntry> traffic = mouse->Traffic();
  // Two log entries per exchange: output then answer, none lost or reordered.
  ASSERT_EQ(traffic.size(), 2 * kExchanges);
  for (size_t i = 0; i < kExchanges; ++i) {
    const TrafficEntry& out = traffic[2 * i];
    const TrafficEntry& answer = traffic[2 * i + 1];
    ASSERT_EQ(out.kind, TrafficEntry::Kind::Output);
    ASSERT_EQ(answer.kind, TrafficEntry::Kind::Input);
    // The device received each output exactly one frame after the host's write tick, however late
    // the host's loop ran.
    EXPECT_EQ(out.tick, out.hostTick + 1) << "exchange " << i;
    // The answer is produced in the same frame the command arrived in.
    EXPECT_EQ(answer.tick, out.tick) << "exchange " << i;
    // The host never sees the answer earlier than two ticks after writing; unsigned subtraction,
    // so a wrapped tick would fail loudly.
    EXPECT_GE(arrivals[i] - out.hostTick, 2u) << "exchange " << i;
  }
}

// The host writes, lets the report's frame pass without running its loop, then starts a feature
// transfer; the overdue frame must run first.
TEST_F(BusOnTheRealClock, AReportWhoseFrameHasPassedReachesTheDeviceBeforeTheNextTransfer) {
  // The host writes, then is busy elsewhere past the report's frame without turning its clock.
  Write(0x21);
  uint32_t sent = rt.Tick();
  while (rt.Tick() - sent < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  uint8_t clock[5] = {63, 1, 2, 3, 4};
  ASSERT_TRUE(device->SetFeature(clock, sizeof clock));
  std::vector<TrafficEntry::Kind> kinds;
  for (const TrafficEntry& e : mouse->Traffic()) kinds.push_back(e.kind);
  using K = TrafficEntry::Kind;
  // The output and its answer are logged before the SetFeature, so pending frames are caught up
  // before the transfer is handled.
  EXPECT_EQ(kinds, (std::vector<K>{K::Output, K::Input, K::SetFeature}));
  // Caught up late, the output is still logged at its own frame time.
  EXPECT_EQ(mouse->Traffic()[0].tick, mouse->Traffic()[0].hostTick + 1);
  // The answer still reaches the host.
  uint32_t start = rt.Tick();
  while (arrivals.empty() && rt.Tick() - start < 1000) rt.ProcessMessagesUntil(start + 1000);
  EXPECT_EQ(arrivals.size(), 1u);
}

// answerDelayMs of 20 moves the answer from t0 + 2 to t0 + 22: the usual two ticks plus the 20 of
// the delay.
TEST_F(BusTest, AnswerFaults) {
  HidDevice* d = PlugAndCheckOut(*mouse);
  ASSERT_NE(d, nullptr);
  auto cmd = Command(9, 0x30);
  mouse->Faults().answerDelayMs = 20;
  uint32_t t0 = rt.Tick();
  d->WriteFile(cmd.data(), cmd.size(), nullptr);
  // Thirty ticks covers the delayed answer at t0 + 22 with room to spare.
  rt.RunFor(30);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].tick, t0 + 22);

  mouse->Faults().answerDelayMs = 0;
  // With delay back to 0, wrongEcho makes the next answer carry a byte other than the command.
  mouse->Faults().wrongEcho = 1;
  d->WriteFile(cmd.data(), cmd.size(), nullptr);
  rt.RunFor(5);
  ASSERT_EQ(arrivals.size(), 2u);
  // data[0] is where a correct answer echoes the command (0x30).
  EXPECT_NE(arrivals[1].data[0], 0x30);

  // dropAnswers of 1 swallows one answer; the device still logs it, marked not ok.
  mouse->Faults().dropAnswers = 1;
  d->WriteFile(cmd.data(), cmd.size(), nullptr);
  rt.RunFor(5);
  EXPECT_EQ(arrivals.size(), 2u);
  EXPECT_FALSE(mouse->Traffic().back().ok) << "a dropped answer is logged as not sent";
  // The fault is spent on one answer, so this write is answered normally.
  d->WriteFile(cmd.data(), cmd.size(), nullptr);
  rt.RunFor(5);
  EXPECT_EQ(arrivals.size(), 3u) << "only the next answer was dropped";
}

// The answer is due about ten ticks after the write; the device is unplugged three ticks in,
// before it is due.
TEST_F(BusTest, UnplugLosesAnswersInFlightAndFailsTransfers) {
  HidDevice* d = PlugAndCheckOut(*mouse);
  ASSERT_NE(d, nullptr);
  auto cmd = Command(9, 0x40);
  mouse->Faults().answerDelayMs = 10;
  d->WriteFile(cmd.data(), cmd.size(), nullptr);
  rt.RunFor(3);
  bus.Unplug(*mouse);
  rt.RunFor(20);
  EXPECT_TRUE(arrivals.empty());
  EXPECT_FALSE(d->IsPluggedIn());
  // An unplugged device keeps its handle checked out, but every transfer on it fails.
  EXPECT_TRUE(d->IsCheckedOut()) << "the object stays valid until it is checked in";
  EXPECT_FALSE(d->WriteFile(cmd.data(), cmd.size(), nullptr));
  uint8_t f[5] = {63};
  EXPECT_FALSE(d->GetFeature(f, sizeof f));
  hid.CheckIn(d);
  // CheckIn clears the caller's pointer and the device leaves the list.
  EXPECT_EQ(d, nullptr);
  EXPECT_TRUE(hid.Devices().empty());
}

// Feature 63 carries four clock bytes after the id; written as 1, 2, 3, 4 the device reads
// 0x04030201, low byte first.
TEST_F(BusTest, UnplugOnCommandAndRefusedFeatures) {
  HidDevice* d = PlugAndCheckOut(*hub);
  ASSERT_NE(d, nullptr);
  uint8_t clock[5] = {63, 1, 2, 3, 4};
  EXPECT_TRUE(d->SetFeature(clock, sizeof clock));
  EXPECT_EQ(hub->ClockValue(), 0x04030201u);
  // Refusing id 63 makes the same SetFeature fail and the device logs the attempt as not ok.
  hub->Faults().refuseFeatureIds = {63};
  EXPECT_FALSE(d->SetFeature(clock, sizeof clock));
  EXPECT_FALSE(hub->Traffic().back().ok);

  // The hub drops off the bus on receiving command 0x55 instead of answering it.
  hub->Faults().unplugOnCommand = 0x55;
  // The hub's output report id is 4, unlike the mouse's 9.
  auto cmd = Command(4, 0x55);
  int before = changes;
  d->WriteFile(cmd.data(), cmd.size(), nullptr);
  rt.RunFor(5);
  // The unplug counts as exactly one device change.
  EXPECT_EQ(changes, before + 1);
  EXPECT_FALSE(d->IsPluggedIn());
  EXPECT_TRUE(arrivals.empty());
}

// Input flows to the host only while the device is checked out: dropped before checkout and again
// after check-in.
TEST_F(BusTest, InputOnlyFlowsWhileCheckedOut) {
  bus.Plug(*mouse);
  rt.RunFor(2);
  mouse->SendUnsolicited(Command(9, 0x11));
  rt.RunFor(3);
  // The device is on the bus but not checked out, so its unsolicited report is dropped.
  EXPECT_TRUE(arrivals.empty()) << "nobody opened the device";
  HidDevice* d = hid.CheckOutByCallback([](HidDevice&) { return true; });
  ASSERT_NE(d, nullptr);
  // A second checkout of the same device is refused while the first holds it.
  EXPECT_EQ(hid.CheckOutByCallback([](HidDevice&) { return true; }), nullptr) << "checked out exclusively";
  mouse->SendUnsolicited(Command(9, 0x12));
  rt.RunFor(3);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].data[0], 0x12);
  hid.CheckIn(d);
  mouse->SendUnsolicited(Command(9, 0x13));
  rt.RunFor(3);
  // After CheckIn the third report is dropped, so the count stays at one.
  EXPECT_EQ(arrivals.size(), 1u);
}

}  // namespace
}  // namespace merovane
