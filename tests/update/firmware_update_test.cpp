// The update flow end to end: which devices are offered an update, image refusal, the question,
// and full updates of both bootloader families against the emulated devices, with faults.
#include <gtest/gtest.h>

#include "support/firmware_files.h"
#include "support/update_rig.h"
#include "update/builtin_firmware.h"

namespace merovane {
namespace {

using testing::UpdateRig;
using Kind = TrafficEntry::Kind;

std::vector<std::vector<uint8_t>> Sent(const EmulatedDevice& d, Kind kind, int command = -1) {
  std::vector<std::vector<uint8_t>> out;
  for (auto& e : d.Traffic())
    if (e.kind == kind && (command < 0 || (e.bytes.size() > 1 && e.bytes[1] == command))) out.push_back(e.bytes);
  return out;
}

const std::vector<int> kSuccess = {222, 224, 226, 228, 230};

TEST(FirmwareOffer, KeyboardBelowItsBuiltInVersionIsOffered) {
  struct Case {
    EmulatedModel model;
    uint16_t version;
    bool offered;
  };
  for (Case c : {Case{EmulatedModel::Px2202, 0x0001, true}, Case{EmulatedModel::Px2202, 0x0002, false},
                 Case{EmulatedModel::Px2201, 0x0099, true}, Case{EmulatedModel::Px2201, 0x0100, false},
                 Case{EmulatedModel::Px2203, 0x0021, false}, Case{EmulatedModel::Px2203, 0x00A0, true}}) {
    UpdateRig rig;
    rig.Add(c.model, c.version);
    TClassDevice& m = rig.Model(c.model);
    ASSERT_TRUE(m.IsConnected());
    EXPECT_EQ(m.FirmwareVersion, c.version);
    EXPECT_EQ(m.UpdatePending, c.offered ? 1 : 0) << std::hex << c.version;
    ASSERT_FALSE(rig.ui.counts.empty());
    EXPECT_EQ(rig.ui.counts.back(), c.offered ? 1 : 0);
  }
}

TEST(FirmwareOffer, NothingHappensWhileTheUpdateLoopRuns) {
  UpdateRig rig;
  rig.Updater().UpdateLoopRunning = true;
  rig.Add(EmulatedModel::Px2202, 0x0001);
  EXPECT_EQ(rig.Model(EmulatedModel::Px2202).UpdatePending, 0);
  EXPECT_TRUE(rig.ui.counts.empty());
  rig.Updater().UpdateLoopRunning = false;
  EXPECT_TRUE(rig.Updater().CheckForFirmwareUpdates());
  EXPECT_EQ(rig.Model(EmulatedModel::Px2202).UpdatePending, 1);
  // The mark stays until the device detaches.
  rig.products[0]->Unplug();
  rig.runtime.RunFor(20);
  EXPECT_EQ(rig.Model(EmulatedModel::Px2202).UpdatePending, 0);
}

TEST(FirmwareUpdate, BuiltInKind1UpdateFromTheListEndsWithTheNewVersionAttached) {
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  ASSERT_EQ(model.FirmwareVersion, 0x0118);
  uint32_t busBefore = model.HidDevice->BusNumber();
  // While the device re-enumerates it stays listed as available.
  int samplesAway = 0, samplesAwayAvailable = 0;
  auto timer = rig.runtime.StartTimer(50, true, [&] {
    if (!model.IsConnected()) {
      ++samplesAway;
      samplesAwayAvailable += model.IsAvailable(false);
    }
  });
  int result = rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true);
  rig.runtime.StopTimer(timer);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig.status.texts, kSuccess);
  EXPECT_TRUE(rig.ui.boxes.empty()) << "no question from the list";
  EXPECT_TRUE(rig.ui.dialogs.empty());
  EXPECT_EQ(rig.ui.editTexts, std::vector<std::u16string>{u"Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.hex"});
  EXPECT_EQ(rig.ui.mainDisabled, 1);
  EXPECT_EQ(rig.ui.mainEnabled, 1);
  EXPECT_GT(samplesAway, 0);
  EXPECT_EQ(samplesAwayAvailable, samplesAway);

  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  EXPECT_NE(model.HidDevice->BusNumber(), busBefore);
  EXPECT_EQ(model.AttachSerial, 2);
  EXPECT_EQ(mouse.Restarts(), 1);
  for (uint32_t a = 0x8000; a < 0xF000; ++a)
    ASSERT_EQ(mouse.Core().Flash()[a], kTavikBuiltInFirmware[a]) << std::hex << a;
  const UpdateState& u = rig.program.Update();
  EXPECT_FALSE(u.FirmwareUpdateRunning);
  EXPECT_FALSE(u.FirmwareUpdateBlocksIo);
  EXPECT_EQ(u.DeviceBeingUpdated, nullptr);
  EXPECT_EQ(rig.Updater().Kind1().BootInterface(), nullptr);
  EXPECT_EQ(rig.status.progressMax, 0x7000);
  EXPECT_EQ(rig.status.progressPos, 0x7000);

  const EmulatedDevice& boot = *mouse.BootInterface();
  EXPECT_EQ(Sent(boot, Kind::SetFeature).size(), 9u);
  EXPECT_EQ(Sent(boot, Kind::Output, 0x80).size(), 1u);
  EXPECT_EQ(Sent(boot, Kind::Output, 0x81).size(), 7u);
  EXPECT_EQ(Sent(boot, Kind::Output, 0x82).size(), 504u);
  EXPECT_EQ(Sent(boot, Kind::Output, 0x83).size(), 40u + 504u);
  auto writes = Sent(boot, Kind::Output, 0x82);
  EXPECT_EQ(writes.back()[5], 1) << "the last piece holds one byte";
  auto end = Sent(boot, Kind::Output, 0x84);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0][2], 50);
  EXPECT_TRUE(Sent(boot, Kind::Input, 0x84).empty()) << "restart expects no answer";
  EXPECT_EQ(rig.Updater().Kind1().PadCount(), 0);
}

}  // namespace
}  // namespace merovane
