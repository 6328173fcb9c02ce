// The Light Sync record and file, applying it to the devices, the tick broadcast and the dialog's
// editing rules, against the emulated products.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/bytes.h"
#include "core/files.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "lighting/light_sync.h"
#include "mouse/mouse_device.h"
#include "support/rig.h"

namespace merovane {
namespace {

using testing::Rig;
using M = EmulatedModel;

// One ApplyLightSync call as the test sees it; colour is 0 when the call carried no record.
struct ApplyCall {
  bool hasRecord;
  bool commit;
  bool defer;
  uint32_t colour;
};

// Wraps a real model so that ApplyLightSync only records its arguments and reports success, so no
// lighting reaches the emulated device.
template <class Model>
struct Recording : Model {
  using Model::Model;
  bool ApplyLightSync(const LightSyncValues* values, bool commit, bool defer) override {
    calls.push_back({values != nullptr, commit, defer, values ? values->colour : 0});
    return true;
  }
  std::vector<ApplyCall> calls;
};

// Factory for the fixture, so the program builds recording Quorl, Tavik and Brisel models in place
// of the plain ones.
std::vector<std::unique_ptr<TClassDevice>> RecordingModels(DeviceHost& host) {
  std::vector<std::unique_ptr<TClassDevice>> v;
  v.push_back(std::make_unique<Recording<TClassDeviceQuorl>>(host));
  v.push_back(std::make_unique<Recording<TClassDeviceTavik>>(host));
  v.push_back(std::make_unique<Recording<TClassDeviceBrisel>>(host));
  return v;
}

// The last cast is a reference cast, so a model that RecordingModels did not build throws
// std::bad_cast instead of returning nothing.
std::vector<ApplyCall>& Calls(TClassDevice& m) {
  if (auto* k = dynamic_cast<Recording<TClassDeviceQuorl>*>(&m)) return k->calls;
  if (auto* t = dynamic_cast<Recording<TClassDeviceTavik>*>(&m)) return t->calls;
  return dynamic_cast<Recording<TClassDeviceBrisel>&>(m).calls;
}

// Loading with no file writes the default file and leaves the record at its defaults.
TEST(LightSyncFile, DefaultFileBytes) {
  testing::TempDir dir;
  VirtualRuntime runtime;
  HidController hid(runtime);
  UpdateState update;
  DeviceHost host{runtime, hid, update, dir.path()};
  Catalogue catalogue(host);
  LightSync sync(runtime, catalogue, dir.path() / "config");
  sync.LoadLightSync();
  auto bytes = ReadFileBytes(sync.FilePath());
  ASSERT_TRUE(bytes);
  std::vector<uint8_t> expected = {0x01, 0x00, 0x03, 0x03, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0x00};
  // The nine palette colours follow the twelve leading bytes, each written low byte first, so
  // 0x007FFF becomes FF 7F 00 00.
  for (uint32_t c : {0x0000FFu, 0x007FFFu, 0x00FFFFu, 0x00FF00u, 0xFF0000u, 0xFFFF00u, 0xFF00FFu, 0xFFFFFFu, 0u})
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(c >> (8 * i)));
  // The 16-bit checksum is taken over every byte before it and appended low byte first.
  uint16_t sum = Checksum16(0x5678, expected);
  expected.push_back(static_cast<uint8_t>(sum));
  expected.push_back(static_cast<uint8_t>(sum >> 8));
  EXPECT_EQ(*bytes, expected);
  EXPECT_EQ(sync.Record(), LightSyncData::Defaults());

  // A valid file is taken as it is; damaged ones give the defaults and are rewritten.
  LightSyncData custom = LightSyncData::Defaults();
  custom.SetEffect(3);
  custom.SetDeviceMask(0x102);
  auto good = LightSyncFileImage(custom);
  ASSERT_TRUE(WriteFileAtomic(sync.FilePath(), good));
  sync.LoadLightSync();
  EXPECT_EQ(sync.Record(), custom);

  // The three damaged images are one byte too long, one bit flipped at offset 5 so the checksum
  // fails, and one byte short. Each gives the defaults and rewrites the file to the default image.
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  std::vector<uint8_t> badSum(good.begin(), good.end());
  badSum[5] ^= 0x40;
  for (const auto& damaged : {longer, badSum, std::vector<uint8_t>(good.begin(), good.end() - 1)}) {
    ASSERT_TRUE(WriteFileAtomic(sync.FilePath(), damaged));
    sync.LoadLightSync();
    EXPECT_EQ(sync.Record(), LightSyncData::Defaults());
    EXPECT_EQ(*ReadFileBytes(sync.FilePath()), expected);
  }
}

class LightSyncTest : public ::testing::Test {
 protected:
  // The factory is set in the constructor because SetUp's Start creates the models, and models
  // made before the switch would not be recording ones.
  LightSyncTest() { rig.program.Devices().SetModelFactory(RecordingModels); }
  void SetUp() override { ASSERT_TRUE(rig.program.Start()); }
  LightSync& sync() { return rig.program.Lighting(); }
  void ClearCalls() {
    for (M m : {M::Px2202, M::Px2201, M::Px2203}) Calls(rig.Model(m)).clear();
  }
  // Counts 5-byte SetFeature reports, the only ones the broadcast test treats as ticks.
  size_t ClockReports(M model) {
    auto& t = rig.DeviceOf(model)->Traffic();
    return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](const TrafficEntry& e) {
      return e.kind == TrafficEntry::Kind::SetFeature && e.bytes.size() == 5;
    }));
  }
  Rig rig;
};

TEST_F(LightSyncTest, ApplyFollowsTheDeviceMask) {
  rig.Plug(M::Px2202);
  rig.Plug(M::Px2201);
  // Each connected kind sets its own bit: the keyboard kind is 1 and the mouse kind is 2.
  EXPECT_EQ(sync().ConnectedLightSyncKinds(), 1 | 2);
  ClearCalls();

  LightSyncData record = LightSyncData::Defaults();
  record.SetDeviceMask(0);
  // With mask 0 no device takes the record: every connected device gets one call without it, and
  // the unplugged hub gets none. The result 3 equals the connected kinds.
  EXPECT_EQ(sync().ApplyLightSyncToDevices(&record, true, false), 3);
  ASSERT_EQ(Calls(rig.Model(M::Px2202)).size(), 1u);
  EXPECT_FALSE(Calls(rig.Model(M::Px2202))[0].hasRecord);
  ASSERT_EQ(Calls(rig.Model(M::Px2201)).size(), 1u);
  EXPECT_FALSE(Calls(rig.Model(M::Px2201))[0].hasRecord);
  EXPECT_TRUE(Calls(rig.Model(M::Px2203)).empty());  // not connected

  ClearCalls();
  record.SetDeviceMask(2);  // the mouse only
  // Mask bit 2 selects the mouse, so only it gets the record, with commit and defer passed through
  // unchanged; the keyboard still gets a call, without the record.
  sync().ApplyLightSyncToDevices(&record, false, true);
  EXPECT_FALSE(Calls(rig.Model(M::Px2202)).at(0).hasRecord);
  const ApplyCall& mouse = Calls(rig.Model(M::Px2201)).at(0);
  EXPECT_TRUE(mouse.hasRecord);
  EXPECT_FALSE(mouse.commit);
  EXPECT_TRUE(mouse.defer);

  ClearCalls();
  // The trailing 0 limits the call to kind 0, so the mouse is not called at all.
  sync().ApplyLightSyncToDevices(&record, false, true, 0);  // keyboard kind only
  EXPECT_EQ(Calls(rig.Model(M::Px2202)).size(), 1u);
  EXPECT_TRUE(Calls(rig.Model(M::Px2201)).empty());
}

TEST_F(LightSyncTest, TickBroadcastEveryTenSecondsRetriedWhileBusy) {
  rig.Plug(M::Px2201);
  rig.DeviceOf(M::Px2201)->ClearTraffic();
  rig.runtime.RunFor(10000);
  EXPECT_EQ(ClockReports(M::Px2201), 1u);
  rig.runtime.RunFor(10000);
  EXPECT_EQ(ClockReports(M::Px2201), 2u);

  // While a firmware update runs the broadcast waits, trying again every second.
  rig.program.Update().FirmwareUpdateRunning = true;
  // The second tick went out at 20000 ms. The one due at 30000 ms is held while the update runs
  // until 33000 ms, and the next one-second retry at 34000 ms sends it.
  rig.runtime.RunFor(13000);
  EXPECT_EQ(ClockReports(M::Px2201), 2u);
  rig.program.Update().FirmwareUpdateRunning = false;
  rig.runtime.RunFor(1000);
  EXPECT_EQ(ClockReports(M::Px2201), 3u);

  // Sending by hand starts the ten seconds over.
  rig.runtime.RunFor(5000);
  // At 39000 ms a manual send goes out at once and restarts the period, so nothing follows at
  // 48000 ms and the next tick comes at 49000 ms.
  sync().SendTickCounts(-1);
  EXPECT_EQ(ClockReports(M::Px2201), 4u);
  rig.runtime.RunFor(9000);
  EXPECT_EQ(ClockReports(M::Px2201), 4u);
  rig.runtime.RunFor(1000);
  EXPECT_EQ(ClockReports(M::Px2201), 5u);
}

TEST_F(LightSyncTest, DialogPreviewsAndConfirms) {
  rig.Plug(M::Px2202);
  rig.Plug(M::Px2201);
  ClearCalls();
  LightSyncDialog dialog(sync());
  dialog.Open();
  EXPECT_TRUE(sync().DialogOpen);
  EXPECT_TRUE(dialog.IconShown(0));
  EXPECT_TRUE(dialog.IconShown(1));
  EXPECT_FALSE(dialog.IconShown(8));  // the hub is not connected
  EXPECT_FALSE(dialog.IconChecked(1));
  // Opening the dialog previews on the connected mouse at once.
  ASSERT_EQ(Calls(rig.Model(M::Px2201)).size(), 1u);

  // Icon 8, the hub, is not shown, so clicking it does nothing and returns false.
  EXPECT_FALSE(dialog.ClickDeviceIcon(8));
  ClearCalls();
  // Checking icon 1 previews the record on the mouse kind alone.
  EXPECT_TRUE(dialog.ClickDeviceIcon(1));
  EXPECT_TRUE(dialog.IconChecked(1));
  EXPECT_TRUE(Calls(rig.Model(M::Px2202)).empty());  // previewed on the mouse kind only
  ASSERT_EQ(Calls(rig.Model(M::Px2201)).size(), 1u);
  EXPECT_TRUE(Calls(rig.Model(M::Px2201))[0].hasRecord);

  dialog.SetColour(0x123456);
  EXPECT_EQ(Calls(rig.Model(M::Px2201)).back().colour, 0x123456u);
  // Nothing reaches the file before confirmation.
  EXPECT_EQ(ParseLightSyncFile(*ReadFileBytes(sync().FilePath())), LightSyncData::Defaults());

  // A hub plugged in while the dialog is open shows its icon and gets the preview.
  rig.Plug(M::Px2203);
  EXPECT_TRUE(dialog.IconShown(8));
  EXPECT_FALSE(Calls(rig.Model(M::Px2203)).empty());

  ClearCalls();
  // Only Close(true) writes the file, with the chosen colour and mask 2 from icon 1, and it sends
  // a committed, undeferred call.
  dialog.Close(true);
  EXPECT_FALSE(sync().DialogOpen);
  auto onDisk = ParseLightSyncFile(*ReadFileBytes(sync().FilePath()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->CurrentColour(), 0x123456u);
  EXPECT_EQ(onDisk->DeviceMask(), 2u);
  const ApplyCall& mouse = Calls(rig.Model(M::Px2201)).at(0);
  EXPECT_TRUE(mouse.hasRecord && mouse.commit && !mouse.defer);
}

TEST_F(LightSyncTest, CancelGivesEveryDeviceItsOwnLighting) {
  rig.Plug(M::Px2201);
  LightSyncDialog dialog(sync());
  dialog.Open();
  dialog.ClickDeviceIcon(1);
  dialog.ChooseEffect(3);
  ClearCalls();
  // Cancel gives the mouse one call without a record and leaves both the record and the file at
  // their defaults, discarding the icon and effect changes.
  dialog.Close(false);
  ASSERT_EQ(Calls(rig.Model(M::Px2201)).size(), 1u);
  EXPECT_FALSE(Calls(rig.Model(M::Px2201))[0].hasRecord);
  EXPECT_EQ(sync().Record(), LightSyncData::Defaults());
  EXPECT_EQ(ParseLightSyncFile(*ReadFileBytes(sync().FilePath())), LightSyncData::Defaults());
}

TEST_F(LightSyncTest, WhichControlsAreEnabled) {
  LightSyncDialog dialog(sync());
  dialog.Open();
  struct Case {
    int effect;
    bool rgb;
    bool speed, colours;
  } cases[] = {
      {0, false, false, true},
      {0, true, true, false},
      {1, false, true, true},
      {2, false, true, false},
      {3, true, true, false},
  };
  // Per the table, effect 0 enables only the colours without RGB mode and only the speed bar with
  // it; effect 1 enables both, and effects 2 and 3 enable only the speed bar. A palette colour is
  // shown only while the colour controls are enabled.
  for (const Case& c : cases) {
    dialog.ChooseEffect(c.effect);
    dialog.SetColourMode(c.rgb);
    EXPECT_EQ(dialog.SpeedBarEnabled(), c.speed) << c.effect << c.rgb;
    EXPECT_EQ(dialog.ColourControlsEnabled(), c.colours) << c.effect << c.rgb;
    EXPECT_EQ(dialog.ShownPaletteColour(0).has_value(), c.colours);
  }
  dialog.Close(false);
}

}  // namespace
}  // namespace merovane

namespace merovane {
namespace {

// The real models take the record over: the devices show the shared effect and colour, and get
// their own lighting back when Light Sync lets go.
TEST(LightSyncOnTheProducts, EveryModelShowsTheRecordAndGetsItsOwnLightingBack) {
  testing::Rig rig;
  ASSERT_TRUE(rig.program.Start());
  rig.Plug(EmulatedModel::Px2201);
  rig.Plug(EmulatedModel::Px2203);
  auto& mouse = dynamic_cast<TClassDeviceTavik&>(rig.Model(EmulatedModel::Px2201));
  auto& hub = dynamic_cast<TClassDeviceBrisel&>(rig.Model(EmulatedModel::Px2203));
  // The profiles' own bytes are copied before Light Sync takes over, so the release can be checked
  // byte for byte.
  auto mouseOwn = std::vector<uint8_t>(mouse.Profile(-1).Settings().begin(), mouse.Profile(-1).Settings().end());
  auto hubOwn = std::vector<uint8_t>(hub.Profile(-1).Block().begin(), hub.Profile(-1).Block().end());

  LightSyncData record = LightSyncData::Defaults();
  record.SetEffect(3);
  record.SetCurrentColour(0x00FFFF);
  // 2 | 256 selects icon 1, the mouse, and icon 8, the hub.
  record.SetDeviceMask(2 | 256);
  rig.program.Lighting().ApplyLightSyncToDevices(&record, false, false);
  rig.Settle();
  EXPECT_EQ(mouse.Profile(-1).EffectColour(), 0x00FFFFu);
  EXPECT_EQ(hub.Profile(-1).EffectColour(), 0x00FFFFu);

  // A null record releases every device, which must restore each profile's exact earlier bytes,
  // not just its colour.
  rig.program.Lighting().ApplyLightSyncToDevices(nullptr, false, false);
  rig.Settle();
  EXPECT_EQ(std::vector<uint8_t>(mouse.Profile(-1).Settings().begin(), mouse.Profile(-1).Settings().end()), mouseOwn);
  EXPECT_EQ(std::vector<uint8_t>(hub.Profile(-1).Block().begin(), hub.Profile(-1).Block().end()), hubOwn);
}

}  // namespace
}  // namespace merovane
