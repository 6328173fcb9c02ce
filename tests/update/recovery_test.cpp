// Devices found running only their bootloader (an interrupted update, a broken image): they are
// offered their recovery at once and the usual update flow brings them back, for both families,
// as often as it takes.
#include <gtest/gtest.h>

#include "support/firmware_files.h"
#include "sim/hid_socket_port.h"
#include "sim/hid_socket_server.h"
#include "support/update_rig.h"
#include "update/builtin_firmware.h"

namespace merovane {
namespace {

using testing::UpdateRig;
using Kind = TrafficEntry::Kind;

// The five status texts that a complete update reports, in order; the fault cases below expect
// prefixes or repeats of these values.
const std::vector<int> kSuccess = {222, 224, 226, 228, 230};

// Counts the entries of one kind; a negative command counts all of them, otherwise only entries
// whose second byte equals the command, and entries of one byte or fewer are skipped so byte 1 is
// never read past the end.
size_t Count(const EmulatedDevice& d, Kind kind, int command) {
  size_t n = 0;
  for (auto& e : d.Traffic())
    if (e.kind == kind && (command < 0 || (e.bytes.size() > 1 && e.bytes[1] == command))) ++n;
  return n;
}

TEST(Recovery, MouseInItsBootloaderAloneIsOfferedAndRecoveredFromTheBuiltInImage) {
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  // With no configuration interface the model is not connected, yet it counts as in its
  // bootloader, so a stranded device is recognized from the bootloader interface alone.
  ASSERT_FALSE(model.IsConnected()) << "no configuration interface";
  EXPECT_TRUE(rig.Updater().InBootloader(model));
  EXPECT_EQ(model.UpdatePending, 1);
  EXPECT_EQ(model.UpdateDeselected, 0) << "recovery is ticked at once";
  ASSERT_FALSE(rig.ui.counts.empty());
  EXPECT_EQ(rig.ui.counts.back(), 1);
  EXPECT_EQ(rig.ui.recoveries, std::vector<TClassDevice*>{&model});
  // The other models, not plugged in, are not taken for stranded devices.
  EXPECT_FALSE(rig.Updater().InBootloader(rig.Model(EmulatedModel::Px2202)));
  EXPECT_FALSE(rig.Updater().InBootloader(rig.Model(EmulatedModel::Px2203)));

  // Clearing first leaves only the update's own reports for the counts below.
  mouse.BootInterface()->ClearTraffic();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, kSuccess);
  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  EXPECT_EQ(model.FirmwareSupported, 1);
  EXPECT_FALSE(rig.Updater().InBootloader(model));
  // The written range 0x8000 to 0xEFFF must match the built-in image byte for byte.
  for (uint32_t a = 0x8000; a < 0xF000; ++a)
    ASSERT_EQ(mouse.Core().Flash()[a], kTavikBuiltInFirmware[a]) << std::hex << a;
  const EmulatedDevice& boot = *mouse.BootInterface();
  // These counts pin the exact sequence: for example 0x83 appears 40 + 504 = 544 times, so any
  // change in how the image is split or checked changes these numbers.
  EXPECT_EQ(Count(boot, Kind::SetFeature, -1), 9u) << "the key sequence";
  EXPECT_EQ(Count(boot, Kind::Output, 0x80), 1u);
  EXPECT_EQ(Count(boot, Kind::Output, 0x81), 7u);
  EXPECT_EQ(Count(boot, Kind::Output, 0x82), 504u);
  EXPECT_EQ(Count(boot, Kind::Output, 0x83), 40u + 504u);
  EXPECT_EQ(Count(boot, Kind::Output, 0x84), 1u);
  // Success must leave no trace of the update in the program state.
  const UpdateState& u = rig.program.Update();
  EXPECT_FALSE(u.FirmwareUpdateRunning);
  EXPECT_FALSE(u.FirmwareUpdateBlocksIo);
  EXPECT_EQ(u.DeviceBeingUpdated, nullptr);
}

// Interrupted at any point, the recovery leaves the device in its bootloader, never the program in
// the updating state, and the same flow runs again until it succeeds.
struct Interruption {
  const char* name;
  std::function<void(BootFaults&)> inject;
  std::vector<int> texts;
};

class InterruptedRecovery : public ::testing::TestWithParam<Interruption> {};

// Each case injects one fault, expects the texts of the failed run, then clears the fault and
// checks that the same call recovers the device.
TEST_P(InterruptedRecovery, RunsAgainUntilItSucceeds) {
  const Interruption& c = GetParam();
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  c.inject(mouse.Faults());
  // The call reports kUpdateRan even when the run is interrupted; only the status texts tell the
  // outcome, which the next checks read.
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, c.texts);
  const UpdateState& u = rig.program.Update();
  EXPECT_FALSE(u.FirmwareUpdateRunning);
  EXPECT_FALSE(u.FirmwareUpdateBlocksIo);
  EXPECT_EQ(u.DeviceBeingUpdated, nullptr);
  EXPECT_NE(rig.status.texts.back(), update_text::kUpdateSucceeded);

  // Plugged in again where it left, it is still only its bootloader and is offered again.
  mouse.Faults() = BootFaults{};
  if (!mouse.Plugged()) mouse.Plug();
  // The offer comes only after the bootloader has stayed alone past the settle time, so the wait
  // goes 20 ms beyond it.
  rig.runtime.RunFor(FirmwareUpdater::kStrandedSettleMs + 20);
  ASSERT_TRUE(rig.Updater().InBootloader(model));
  EXPECT_EQ(model.UpdatePending, 1);
  rig.status.texts.clear();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, kSuccess);
  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
}

// The texts show how often the flow retries: a refused key gives {222, 223} five times, a verify
// error gives 222 then {224, 226, 227} five times, while an unplug ends after a single attempt.
INSTANTIATE_TEST_SUITE_P(
    Faults, InterruptedRecovery,
    ::testing::Values(Interruption{"unplugged_during_write", [](BootFaults& f) { f.unplugAtPiece = 200; },
                                   {222, 224, 225}},
                      Interruption{"key_refused", [](BootFaults& f) { f.refuseKeyReport = 3; },
                                   {222, 223, 222, 223, 222, 223, 222, 223, 222, 223}},
                      Interruption{"verify_failure", [](BootFaults& f) { f.verifyErrorAddress = 0x8000 + 57 * 2; },
                                   {222, 224, 226, 227, 224, 226, 227, 224, 226, 227, 224, 226, 227, 224, 226, 227}}),
    [](const auto& info) { return std::string(info.param.name); });

// After the restart the device may take its time: back within the wait it counts as updated;
// later, the user is told to plug it in again, and when it does come back it simply works.
TEST(Recovery, ADeviceThatComesBackLateIsStillTakenBack) {
  // How long the device stays away after its restart, and the last status text expected for that
  // delay.
  struct Case {
    uint32_t awayMs;
    int lastText;
  };
  // 25000 ms still counts as updated, while 40000 ms ends with the restart-failed text.
  for (Case c : {Case{25000, update_text::kUpdateSucceeded}, Case{40000, update_text::kRestartFailed}}) {
    UpdateRig rig;
    auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
    TClassDevice& model = rig.Model(EmulatedModel::Px2201);
    mouse.ReenumerateMs = c.awayMs;
    EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), FirmwareUpdater::kUpdateRan);
    ASSERT_FALSE(rig.status.texts.empty());
    EXPECT_EQ(rig.status.texts.back(), c.lastText) << c.awayMs;
    EXPECT_FALSE(rig.program.Update().FirmwareUpdateRunning);
    // The update call has already returned, so the device may still be away; up to awayMs more is
    // waited for it to appear.
    rig.runtime.RunUntil([&] { return model.IsAvailable(true); }, c.awayMs);
    EXPECT_TRUE(model.IsConnected()) << c.awayMs;
    EXPECT_EQ(model.FirmwareVersion, 0x0100) << c.awayMs;
    // A device that comes back at a new bus address is still taken as the same model.
    EXPECT_NE(mouse.BusNumber(), 0x20010u) << "back at another address";
  }
}

// Unlike the mouse, the hub's configuration interface is present in its bootloader, so it is
// connected with firmware version 0 and still offered a recovery.
TEST(Recovery, HubInItsBootloaderIsRecoveredFromAFile) {
  UpdateRig rig;
  auto& hub = rig.Add(EmulatedModel::Px2203, 0, true);
  TClassDevice& model = rig.Model(EmulatedModel::Px2203);
  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0);
  EXPECT_TRUE(rig.Updater().InBootloader(model));
  EXPECT_EQ(model.UpdatePending, 1);
  EXPECT_EQ(model.UpdateDeselected, 0);
  EXPECT_EQ(rig.ui.recoveries, std::vector<TClassDevice*>{&model});

  FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  rig.ui.file = rig.WriteFile(testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum),
                              testing::ImageToHex(image));
  hub.Config().ClearTraffic();
  // The hub has no built-in image, so the update runs interactively from the file the UI returns.
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, true, false), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, kSuccess);
  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0025);
  EXPECT_FALSE(rig.Updater().InBootloader(model));
  size_t erases = 0, ends = 0;
  for (auto& e : hub.Config().Traffic()) {
    // Only 135-byte feature reports are commands here; byte 1 tells erase (0x81) from end (0x84),
    // and each must occur once.
    if (e.kind != Kind::SetFeature || e.bytes.size() != 135) continue;
    erases += e.bytes[1] == 0x81;
    ends += e.bytes[1] == 0x84;
  }
  EXPECT_EQ(erases, 1u);
  EXPECT_EQ(ends, 1u);
  // The bound is inclusive, matching the 0x9000 end given when the image was made.
  for (uint32_t a = 0x8000; a <= 0x9000; ++a) ASSERT_EQ(hub.Core().Flash()[a], image.Bytes[a]) << std::hex << a;
  // Running again, the hub answers its lighting commands.
  EXPECT_TRUE(model.SendCommand(0x01, 0, nullptr, 0));
}

TEST(Recovery, ABootloaderThatLeavesTakesItsOfferWithIt) {
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  ASSERT_EQ(model.UpdatePending, 1);
  mouse.Unplug();
  // 20 ms is enough for the departure to clear both the bootloader state and the offer count.
  rig.runtime.RunFor(20);
  EXPECT_FALSE(rig.Updater().InBootloader(model));
  EXPECT_EQ(model.UpdatePending, 0);
  ASSERT_FALSE(rig.ui.counts.empty());
  EXPECT_EQ(rig.ui.counts.back(), 0);
}

// The same recovery with the device in another process's place: behind the hid socket, on the
// real clock, each interface a connection of its own and a fresh one after the restart.
TEST(Recovery, StuckMouseBehindTheHidSocketIsRecovered) {
  // This runs on the steady clock, so the 5000 ms limits below are real time.
  testing::TempDir dir;
  SteadyRuntime runtime;
  Program program(runtime, ProgramOptions{dir.path()});
  HidSocketServer server(program.Hid());
  const std::string path = (dir.path() / "hid.sock").string();
  ASSERT_TRUE(server.Start(path)) << server.Error();
  ASSERT_TRUE(program.Start());
  testing::RecordingUi ui;
  program.FirmwareUpdate().SetUi(&ui);
  {
    HidSocketPort port(path);
    // The device talks to the program only through the socket port, one connection per interface.
    EmulatedFirmwareDevice mouse(port, EmulatedModel::Px2201, 0x7100);
    mouse.StickInBootloader();
    mouse.Plug();
    ASSERT_FALSE(port.Failed());
    TClassDevice& model = *program.Devices().Model(static_cast<int>(EmulatedModel::Px2201));
    ASSERT_TRUE(runtime.RunUntil([&] { return !ui.recoveries.empty(); }, 5000));
    EXPECT_TRUE(program.FirmwareUpdate().InBootloader(model));
    EXPECT_EQ(ui.recoveries, std::vector<TClassDevice*>{&model});
    testing::RecordingStatus status;
    EXPECT_EQ(program.FirmwareUpdate().UpdateDeviceFirmware(model, &status, false, true), FirmwareUpdater::kUpdateRan);
    EXPECT_EQ(status.texts, kSuccess);
    ASSERT_TRUE(runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000));
    EXPECT_EQ(model.FirmwareVersion, 0x0100);
    // Two connections show that the configuration and the bootloader interfaces both reconnected
    // after the restart.
    EXPECT_EQ(port.Connected(), 2) << "both interfaces back";
    // The UI is detached and the program stopped while the port and the emulated mouse still
    // exist; the server is stopped last, after the block.
    program.FirmwareUpdate().SetUi(nullptr);
    program.Stop();
    port.Stop();
  }
  server.Stop();
}

}  // namespace
}  // namespace merovane
