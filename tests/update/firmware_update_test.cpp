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

// Collects the bytes of each traffic entry of the given kind. A command ≥ 0 also requires more
// than one byte with bytes[1] equal to it. The default -1 takes every entry of that kind.
std::vector<std::vector<uint8_t>> Sent(const EmulatedDevice& d, Kind kind, int command = -1) {
  std::vector<std::vector<uint8_t>> out;
  for (auto& e : d.Traffic())
    if (e.kind == kind && (command < 0 || (e.bytes.size() > 1 && e.bytes[1] == command))) out.push_back(e.bytes);
  return out;
}

// Status texts of a clean update in order. The fault runs below differ from it by inserting 223,
// 225, 227 or 229.
const std::vector<int> kSuccess = {222, 224, 226, 228, 230};

TEST(FirmwareOffer, KeyboardBelowItsBuiltInVersionIsOffered) {
  struct Case {
    EmulatedModel model;
    uint16_t version;
    bool offered;
  };
  // The keyboard is offered below 0x0002 and the mouse below 0x0100, the versions of their
  // built-in images. The hub has no built-in image, yet it is offered at 0x00A0 and not at 0x0021.
  for (Case c : {Case{EmulatedModel::Px2202, 0x0001, true}, Case{EmulatedModel::Px2202, 0x0002, false},
                 Case{EmulatedModel::Px2201, 0x0099, true}, Case{EmulatedModel::Px2201, 0x0100, false},
                 Case{EmulatedModel::Px2203, 0x0021, false}, Case{EmulatedModel::Px2203, 0x00A0, true}}) {
    UpdateRig rig;
    rig.Add(c.model, c.version);
    TClassDevice& m = rig.Model(c.model);
    ASSERT_TRUE(m.IsConnected());
    EXPECT_EQ(m.FirmwareVersion, c.version);
    EXPECT_EQ(m.UpdatePending, c.offered ? 1 : 0) << std::hex << c.version;
    // The UI's last reported count of offered devices must match the mark on the model.
    ASSERT_FALSE(rig.ui.counts.empty());
    EXPECT_EQ(rig.ui.counts.back(), c.offered ? 1 : 0);
  }
}

TEST(FirmwareOffer, NothingHappensWhileTheUpdateLoopRuns) {
  UpdateRig rig;
  // While UpdateLoopRunning is set, attaching a device neither marks it nor reports a count.
  rig.Updater().UpdateLoopRunning = true;
  rig.Add(EmulatedModel::Px2202, 0x0001);
  EXPECT_EQ(rig.Model(EmulatedModel::Px2202).UpdatePending, 0);
  EXPECT_TRUE(rig.ui.counts.empty());
  rig.Updater().UpdateLoopRunning = false;
  // A later explicit check marks the device that the attach skipped.
  EXPECT_TRUE(rig.Updater().CheckForFirmwareUpdates());
  EXPECT_EQ(rig.Model(EmulatedModel::Px2202).UpdatePending, 1);
  // The mark stays until the device detaches.
  rig.products[0]->Unplug();
  // Running 20 ms lets the unplug be processed before the mark is checked.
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
  // Samples every 50 ms, repeating. Each sample taken while the model is not connected also counts
  // whether IsAvailable(false) still reports it.
  auto timer = rig.runtime.StartTimer(50, true, [&] {
    if (!model.IsConnected()) {
      ++samplesAway;
      samplesAwayAvailable += model.IsAvailable(false);
    }
  });
  // The model's own transfers stand still while the bootloader runs.
  bool commandDuringWrite = true;
  // Text 224 appears during the write, so a command sent at that moment must fail.
  rig.status.onText = [&](int text) {
    if (text == 224) commandDuringWrite = model.SendCommand(0x01, 0, nullptr, 0);
  };
  // Here UpdateDeviceFirmware returns 0 for both success and the failures tested below, so success
  // is judged from the texts and device state.
  int result = rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true);
  rig.runtime.StopTimer(timer);
  EXPECT_FALSE(commandDuringWrite);
  EXPECT_TRUE(model.SendCommand(0x01, 0, nullptr, 0)) << "the re-attached device is usable at once";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig.status.texts, kSuccess);
  EXPECT_TRUE(rig.ui.boxes.empty()) << "no question from the list";
  EXPECT_TRUE(rig.ui.dialogs.empty());
  EXPECT_EQ(rig.ui.editTexts, std::vector<std::u16string>{u"Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.hex"});
  // The main window is disabled once and enabled once over the whole update.
  EXPECT_EQ(rig.ui.mainDisabled, 1);
  EXPECT_EQ(rig.ui.mainEnabled, 1);
  EXPECT_GT(samplesAway, 0);
  EXPECT_EQ(samplesAwayAvailable, samplesAway);

  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  // After the restart the device comes back on another bus number as the second attach of this
  // model.
  EXPECT_NE(model.HidDevice->BusNumber(), busBefore);
  EXPECT_EQ(model.AttachSerial, 2);
  EXPECT_EQ(mouse.Restarts(), 1);
  // The whole kind-1 code region, 0x8000–0xEFFF, must match the built-in image.
  for (uint32_t a = 0x8000; a < 0xF000; ++a)
    ASSERT_EQ(mouse.Core().Flash()[a], kTavikBuiltInFirmware[a]) << std::hex << a;
  const UpdateState& u = rig.program.Update();
  EXPECT_FALSE(u.FirmwareUpdateRunning);
  EXPECT_FALSE(u.FirmwareUpdateBlocksIo);
  EXPECT_EQ(u.DeviceBeingUpdated, nullptr);
  EXPECT_EQ(rig.Updater().Kind1().BootInterface(), nullptr);
  // Progress counts bytes: 0xF000 − 0x8000 = 0x7000 = 28672.
  EXPECT_EQ(rig.status.progressMax, 0x7000);
  EXPECT_EQ(rig.status.progressPos, 0x7000);

  const EmulatedDevice& boot = *mouse.BootInterface();
  EXPECT_EQ(Sent(boot, Kind::SetFeature).size(), 9u);
  // One init, and seven erases of 4 KiB blocks (0x7000 / 0x1000).
  EXPECT_EQ(Sent(boot, Kind::Output, 0x80).size(), 1u);
  EXPECT_EQ(Sent(boot, Kind::Output, 0x81).size(), 7u);
  // Writes go in pieces of 57 bytes: 503 × 57 = 28671, so the 504th piece carries the last single
  // byte.
  EXPECT_EQ(Sent(boot, Kind::Output, 0x82).size(), 504u);
  // Reads are 40 plus one per written piece.
  EXPECT_EQ(Sent(boot, Kind::Output, 0x83).size(), 40u + 504u);
  auto writes = Sent(boot, Kind::Output, 0x82);
  EXPECT_EQ(writes.back()[5], 1) << "the last piece holds one byte";
  auto end = Sent(boot, Kind::Output, 0x84);
  ASSERT_EQ(end.size(), 1u);
  // The restart command's third byte must be 50.
  EXPECT_EQ(end[0][2], 50);
  EXPECT_TRUE(Sent(boot, Kind::Input, 0x84).empty()) << "restart expects no answer";
  // The kind-1 updater's PadCount must be 0 when the update ends.
  EXPECT_EQ(rig.Updater().Kind1().PadCount(), 0);
}

class LocalFileUpdate : public ::testing::Test {
 public:
  void SetUp() override {
    // The keyboard starts at 0x0095. The tests below check that a refused or declined update
    // leaves it there.
    device = &rig.Add(EmulatedModel::Px2202);
    model = &rig.Model(EmulatedModel::Px2202);
    image = testing::MakeKind1Image("Dunmere(QX7120)-Quorl", 0x0003);
    path = rig.WriteFile(testing::FirmwareFileName("Dunmere-Quorl-QX7120-", 0x0003, image.ImageSum),
                         testing::ImageToHex(image));
    // Clears the traffic from attaching, so each test sees only what its update sends.
    device->BootInterface()->ClearTraffic();
  }
  UpdateRig rig;
  EmulatedFirmwareDevice* device = nullptr;
  TClassDevice* model = nullptr;
  FirmwareImage image;
  std::string path;
};

TEST_F(LocalFileUpdate, ConfirmedFileIsWrittenAndRunsAfterTheRestart) {
  rig.ui.file = path;
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(*model, &rig.status, false, false), 0);
  ASSERT_EQ(rig.ui.dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.dialogs[0].filter, "PX-2202 F/W file|Dunmere-Quorl-QX7120-\?\?\?\?\?\?-*.\?\?-\?\?\?\?-\?\?\?\?");
  EXPECT_EQ(rig.ui.dialogs[0].defaultExt, ".HEX");
  ASSERT_EQ(rig.ui.boxes.size(), 1u);
  EXPECT_EQ(rig.ui.boxes[0].skin, "skin_message.ini");
  EXPECT_EQ(rig.ui.boxes[0].text, 221);
  // The question's appendix shows the file's version, 0x0003 as "0.03".
  EXPECT_EQ(rig.ui.boxes[0].appendix, "\n\n(FW: 0.03)");
  EXPECT_EQ(rig.ui.boxes[0].title, u"PX-2202");
  // The edit field is disabled during the update and enabled again afterwards.
  EXPECT_EQ(rig.ui.editEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(rig.status.texts, kSuccess);
  EXPECT_EQ(model->FirmwareVersion, 0x0003);
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(device->Core().Flash()[a], image.Bytes[a]);
}

TEST_F(LocalFileUpdate, RefusedOrDeclinedSendsNothing) {
  struct Case {
    const char* name;
    std::function<void(LocalFileUpdate&)> setup;
    int result;
    std::vector<int> boxes;  // texts of the message boxes shown
  };
  // The cases run in order on one fixture and change rig.ui as they go, e.g. the answer 0 set by
  // user_declines is still set for dialog_cancelled.
  const std::vector<Case> cases = {
      {"sum_in_name_differs",
       [](LocalFileUpdate& t) {
         t.rig.ui.file = t.rig.WriteFile(
             testing::FirmwareFileName("Dunmere-Quorl-QX7120-", 0x0003, static_cast<uint16_t>(t.image.ImageSum + 1)),
             testing::ImageToHex(t.image));
       },
       1, {220}},
      {"mixed_case_extension",
       [](LocalFileUpdate& t) {
         t.rig.ui.file = t.rig.WriteFile(
             testing::FirmwareFileName("Dunmere-Quorl-QX7120-", 0x0003, t.image.ImageSum, ".Hex"),
             testing::ImageToHex(t.image));
       },
       1, {220}},
      {"user_declines", [](LocalFileUpdate& t) { t.rig.ui.file = t.path, t.rig.ui.answer = 0; }, 1, {221}},
      {"dialog_cancelled", [](LocalFileUpdate& t) { t.rig.ui.file.reset(); }, -1, {}},
  };
  for (const Case& c : cases) {
    rig.ui.boxes.clear();
    rig.status.texts.clear();
    c.setup(*this);
    // A refused file or a declined question returns 1, and a cancelled dialog returns -1.
    EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(*model, &rig.status, true, false), c.result) << c.name;
    std::vector<int> shown;
    for (auto& b : rig.ui.boxes) shown.push_back(b.text);
    EXPECT_EQ(shown, c.boxes) << c.name;
    // A refusal box (text 220) must use the hint skin and the model's name as its title.
    if (!rig.ui.boxes.empty() && c.boxes == std::vector<int>{220}) {
      EXPECT_EQ(rig.ui.boxes[0].skin, "skin_message_hint.ini");
      EXPECT_EQ(rig.ui.boxes[0].title, u"PX-2202");
    }
    EXPECT_TRUE(rig.status.texts.empty()) << c.name;
    // Nothing may be sent to the boot interface in any of these cases, and the version stays
    // 0x0095.
    EXPECT_TRUE(device->BootInterface()->Traffic().empty()) << c.name;
    EXPECT_EQ(model->FirmwareVersion, 0x0095) << c.name;
    EXPECT_EQ(rig.program.Update().DeviceBeingUpdated, nullptr);
  }
}

TEST_F(LocalFileUpdate, InteractiveBuiltInUpdateAsksAndShowsTheDevice) {
  rig.ui.answer = 0;
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(*model, &rig.status, true, true), 1);
  ASSERT_EQ(rig.ui.boxes.size(), 1u);
  // The appendix shows the built-in image's version, not the device's 0x0095.
  EXPECT_EQ(rig.ui.boxes[0].appendix, "\n\n(FW: 0.02)");
  // The edit text also carries the built-in version, 0.02.
  EXPECT_EQ(rig.ui.editTexts, std::vector<std::u16string>{u"PX-2202(V: 0.02)"});
  EXPECT_TRUE(device->BootInterface()->Traffic().empty());
}

struct Kind1Fault {
  const char* name;
  std::function<void(BootFaults&)> inject;
  std::vector<int> texts;
  uint16_t versionAfter;  // 0: the device is gone at the end
};

std::vector<int> Repeat(std::vector<int> part, int times, std::vector<int> head = {}) {
  // Appends part to head times times, e.g. Repeat({224, 226, 227}, 5, {222}) gives 222 followed by
  // fifteen entries.
  for (int i = 0; i < times; ++i) head.insert(head.end(), part.begin(), part.end());
  return head;
}

std::vector<Kind1Fault> Kind1Faults() {
  // One failed write attempt (225), then a full second attempt that succeeds.
  const std::vector<int> retried = {222, 224, 225, 224, 226, 228, 230};
  // Failing key reports or init give five rounds of 222, 223 and leave 0x0095. Recoverable answer
  // faults end at the built-in 0x0002. A verify error gives five write-and-verify rounds.
  // neverReturn ends with 229 and the device gone.
  return {
      {"first_key_report_refused", [](BootFaults& f) { f.refuseKeyReport = 1; }, Repeat({222, 223}, 5), 0x0095},
      {"later_key_report_refused", [](BootFaults& f) { f.refuseKeyReport = 4; }, Repeat({222, 223}, 5), 0x0095},
      {"init_fails", [](BootFaults& f) { f.failInit = true; }, Repeat({222, 223}, 5), 0x0095},
      {"write_answer_dropped", [](BootFaults& f) { f.dropAnswer = {0x82, 10}; }, retried, 0x0002},
      {"write_answer_corrupted", [](BootFaults& f) { f.corruptAnswer = {0x82, 10}; }, retried, 0x0002},
      {"erase_answer_for_another_address", [](BootFaults& f) { f.wrongAddress = {0x81, 3}; }, retried, 0x0002},
      {"write_echo_wrong", [](BootFaults& f) { f.wrongEchoPiece = 7; }, retried, 0x0002},
      {"verify_error_on_one_piece", [](BootFaults& f) { f.verifyErrorAddress = 0x8000 + 57 * 3; },
       Repeat({224, 226, 227}, 5, {222}), 0x0095},
      {"never_back_after_restart", [](BootFaults& f) { f.neverReturn = true; }, {222, 224, 226, 228, 229}, 0},
  };
}

class Kind1FaultRuns : public ::testing::TestWithParam<Kind1Fault> {};

TEST_P(Kind1FaultRuns, EndInTheRightStateText) {
  const Kind1Fault& c = GetParam();
  UpdateRig rig;
  auto& kb = rig.Add(EmulatedModel::Px2202);
  TClassDevice& model = rig.Model(EmulatedModel::Px2202);
  c.inject(kb.Faults());
  // Ticks are measured around the update so answer time-outs can be compared with a clean run
  // below.
  uint32_t start = rig.runtime.Tick();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), 0);
  uint32_t elapsed = rig.runtime.Tick() - start;
  EXPECT_EQ(rig.status.texts, c.texts);
  EXPECT_FALSE(rig.program.Update().FirmwareUpdateRunning);
  EXPECT_FALSE(rig.program.Update().FirmwareUpdateBlocksIo);
  if (c.versionAfter) {
    ASSERT_TRUE(model.IsConnected());
    EXPECT_EQ(model.FirmwareVersion, c.versionAfter);
  } else {
    EXPECT_FALSE(model.IsConnected());
  }
  const EmulatedDevice& boot = *kb.BootInterface();
  std::string name = c.name;
  if (name == "first_key_report_refused") {
    // With the first key report refused, each of the five attempts sends exactly one key report
    // and still sends init.
    EXPECT_EQ(Sent(boot, Kind::SetFeature).size(), 5u) << "one key report per attempt";
    EXPECT_EQ(Sent(boot, Kind::Output, 0x80).size(), 5u) << "init still goes out";
  }
  if (name == "later_key_report_refused") {
    // Refusing the fourth report costs four reports per attempt over five attempts, and no init
    // goes out.
    EXPECT_EQ(Sent(boot, Kind::SetFeature).size(), 20u);
    EXPECT_TRUE(Sent(boot, Kind::Output, 0x80).empty());
  }
  if (c.texts == std::vector<int>{222, 224, 225, 224, 226, 228, 230}) {
    // Against a clean update of the same device: a missing answer costs the 3000 ms time-out, a
    // damaged one ends the wait at once.
    UpdateRig clean;
    clean.Add(EmulatedModel::Px2202);
    uint32_t t0 = clean.runtime.Tick();
    clean.Updater().UpdateDeviceFirmware(clean.Model(EmulatedModel::Px2202), &clean.status, false, true);
    // Baseline duration of the same update with no fault, in ticks.
    uint32_t baseline = clean.runtime.Tick() - t0;
    if (name == "write_answer_dropped") {
      EXPECT_GE(elapsed, baseline + 3000u);
    } else {
      EXPECT_LT(elapsed, baseline + 500u);
    }
  }
  if (name == "verify_error_on_one_piece") {
    // Each verify pass reads to the end despite the error.
    EXPECT_EQ(Sent(boot, Kind::Output, 0x83).size(), 40u + 5u * 504u);
    // No restart is sent after the verify rounds fail.
    EXPECT_EQ(kb.Restarts(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Kind1FaultRuns, ::testing::ValuesIn(Kind1Faults()),
                         [](const auto& info) { return std::string(info.param.name); });

class UnplugDuringWrite : public ::testing::TestWithParam<int> {};

TEST_P(UnplugDuringWrite, TheSameFlowUpdatesTheDeviceAgain) {
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  // The parameter is the write piece at which the emulated device unplugs itself.
  mouse.Faults().unplugAtPiece = GetParam();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), 0);
  EXPECT_EQ(rig.status.texts, (std::vector<int>{222, 224, 225}));
  rig.runtime.RunFor(50);
  EXPECT_FALSE(model.IsConnected());
  EXPECT_FALSE(rig.program.Update().FirmwareUpdateRunning);
  // After the device is gone, the kind-1 updater holds no boot interface.
  EXPECT_EQ(rig.Updater().Kind1().BootInterface(), nullptr) << "the gone interface is checked in";

  // Plugged in again, the half-written device runs only its bootloader and is offered an update.
  mouse.Faults().unplugAtPiece = 0;
  mouse.Plug();
  rig.runtime.RunFor(20);
  ASSERT_TRUE(model.IsConnected());
  // FirmwareSupported is 0 and an update is pending on the reattached half-written device, and the
  // same flow updates it again.
  EXPECT_EQ(model.FirmwareSupported, 0);
  EXPECT_EQ(model.UpdatePending, 1);
  rig.status.texts.clear();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), 0);
  EXPECT_EQ(rig.status.texts, kSuccess);
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  EXPECT_EQ(model.FirmwareSupported, 1);
}

// The first piece and two later ones inside the built-in image's code (its last pieces hold only
// 0xFF, which the erased flash already reads, so an unplug there leaves a complete image).
INSTANTIATE_TEST_SUITE_P(Pieces, UnplugDuringWrite, ::testing::Values(1, 250, 400));

TEST(Kind3Update, FullUpdateOfTheHubFromAFile) {
  UpdateRig rig;
  auto& hub = rig.Add(EmulatedModel::Px2203);
  TClassDevice& model = rig.Model(EmulatedModel::Px2203);
  ASSERT_EQ(model.FirmwareVersion, 0x0021);
  // A kind-3 image ending at 0xF3FF, the highest end the header check accepts.
  FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0xF3FF);
  rig.ui.file = rig.WriteFile(testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum),
                              testing::ImageToHex(image));
  hub.Config().ClearTraffic();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, false), 0);
  EXPECT_EQ(rig.status.texts, kSuccess);
  ASSERT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0025);
  // 0xF3FF − 0x7FFF = 0x7400 = 29696 bytes, counting both 0x8000 and 0xF3FF.
  EXPECT_EQ(rig.status.progressMax, 0xF3FF - 0x7FFF);
  for (uint32_t a = 0x8000; a <= 0xF3FF; ++a) ASSERT_EQ(hub.Core().Flash()[a], image.Bytes[a]) << std::hex << a;

  const EmulatedDevice& d = hub.Config();
  auto keys = Sent(d, Kind::SetFeature);
  std::vector<std::vector<uint8_t>> keyReports, data;
  // SetFeature reports with report ID 6 are key reports; all others carry bootloader commands.
  for (auto& r : keys) (r[0] == 6 ? keyReports : data).push_back(r);
  EXPECT_EQ(keyReports.size(), 9u);
  for (auto& r : keyReports) EXPECT_EQ(r.size(), 8u);
  auto erase = Sent(d, Kind::SetFeature, 0x81);
  ASSERT_EQ(erase.size(), 1u);
  // The single erase report is 135 bytes long. Byte 6 is the page count: 29696 / 128 = 232.
  EXPECT_EQ(erase[0].size(), 135u);
  EXPECT_EQ(erase[0][5], 1);
  EXPECT_EQ(erase[0][6], 232) << "pages of 128 bytes up to 0xF3FF";
  // Rounds up, one write and one read per 128-byte page, which gives 232.
  size_t pieces = (0xF3FF - 0x7FFF + 127) / 128;
  EXPECT_EQ(Sent(d, Kind::SetFeature, 0x82).size(), pieces);
  EXPECT_EQ(Sent(d, Kind::SetFeature, 0x83).size(), pieces);
  auto end = Sent(d, Kind::SetFeature, 0x84);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0][2], 50);
  // No read-back follows the restart command.
  const auto& t = d.Traffic();
  // Finds the restart command, then checks that no GetFeature with report ID 5 follows it.
  auto it = std::find_if(t.begin(), t.end(), [](auto& e) { return e.kind == Kind::SetFeature && e.bytes[1] == 0x84; });
  ASSERT_NE(it, t.end());
  for (++it; it != t.end(); ++it) EXPECT_FALSE(it->kind == Kind::GetFeature && it->bytes[0] == 5);
}

struct Kind3Fault {
  const char* name;
  std::function<void(BootFaults&)> inject;
  std::vector<int> texts;
};

class Kind3FaultRuns : public ::testing::TestWithParam<Kind3Fault> {};

TEST_P(Kind3FaultRuns, EndInTheRightStateText) {
  const Kind3Fault& c = GetParam();
  UpdateRig rig;
  auto& hub = rig.Add(EmulatedModel::Px2203);
  TClassDevice& model = rig.Model(EmulatedModel::Px2203);
  // A short image ending at 0x9000 keeps the fault runs quick.
  FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  rig.ui.file = rig.WriteFile(testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum),
                              testing::ImageToHex(image));
  c.inject(hub.Faults());
  hub.Config().ClearTraffic();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, false), 0);
  EXPECT_EQ(rig.status.texts, c.texts);
  if (std::string(c.name) == "write_answer_never_ready") {
    // The device leaves the complement in place; the host polls 101 times before giving up.
    int polls = 0;
    bool afterTenthWrite = false;
    int writes = 0;
    for (auto& e : hub.Config().Traffic()) {
      // Each report-5 SetFeature ends the previous poll count. afterTenthWrite becomes true only
      // for the tenth write (0x82); the && keeps writes from counting other commands.
      if (e.kind == Kind::SetFeature && e.bytes[0] == 5) {
        afterTenthWrite = e.bytes[1] == 0x82 && ++writes == 10;
        continue;
      }
      // Only GetFeature reads that follow the tenth write, before the next command, are counted.
      if (afterTenthWrite && e.kind == Kind::GetFeature) ++polls;
    }
    EXPECT_EQ(polls, 101);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kind3FaultRuns,
    ::testing::Values(
        Kind3Fault{"key_report_refused", [](BootFaults& f) { f.refuseKeyReport = 2; }, Repeat({222, 223}, 5)},
        Kind3Fault{"write_answer_never_ready", [](BootFaults& f) { f.dropAnswer = {0x82, 10}; },
                   {222, 224, 225, 224, 226, 228, 230}},
        Kind3Fault{"read_answer_corrupted", [](BootFaults& f) { f.corruptAnswer = {0x83, 2}; },
                   {222, 224, 226, 227, 224, 226, 228, 230}},
        Kind3Fault{"verify_error", [](BootFaults& f) { f.verifyErrorAddress = 0x8080; },
                   Repeat({224, 226, 227}, 5, {222})},
        Kind3Fault{"never_back_after_restart", [](BootFaults& f) { f.neverReturn = true; },
                   {222, 224, 226, 228, 229}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootTexts, DiagnosticTexts) {
  // For erases the block number is the start address's top hex digit. With false as the fourth
  // argument, "..." replaces the end address.
  EXPECT_EQ(BootCommandText(0x80, 0, 0), "Init device");
  EXPECT_EQ(BootCommandText(0x81, 0x9000, 0x9FFF), "Erase Block 9, 9000 ~ 9FFF");
  EXPECT_EQ(BootCommandText(0x82, 0x8039, 0x8071), "Write 8039 ~ 8071");
  EXPECT_EQ(BootCommandText(0x82, 0x8039, 0, false), "Write 8039 ~ ...");
  EXPECT_EQ(BootCommandText(0x83, 0xEFFF, 0xEFFF), "Read EFFF ~ EFFF");
  EXPECT_EQ(BootCommandText(0x84, 0, 0), "End, Restart Device");
  EXPECT_EQ(BootCommandText(0xFF, 0, 0), "Unknown command(255)");
  EXPECT_EQ(BootStatusText(-1), "Timeout or Packet Error!");
  EXPECT_EQ(BootStatusText(0), "Success.");
  EXPECT_EQ(BootStatusText(1), "Packet checksum Error!");
  EXPECT_EQ(BootStatusText(2), "Device Init Fail!");
  EXPECT_EQ(BootStatusText(3), "Verify Error!");
  EXPECT_EQ(BootStatusText(4), "Access To BootLoader Address!");
  EXPECT_EQ(BootStatusText(255), "Unknown Command!");
  // Codes without a text give "Unknown Status..." followed by the code.
  EXPECT_EQ(BootStatusText(7), "Unknown Status...7");
}

TEST(Kind1BootInterface, OnlyTheDevicesOwnBootloaderInterfaceIsTaken) {
  struct Case {
    const char* name;
    std::function<void(EmulatedIdentity&)> change;
    bool taken;
  };
  // Each case alters one property of the boot interface's identity. Only the genuine interface is
  // taken.
  const std::vector<Case> cases = {
      {"genuine", [](EmulatedIdentity&) {}, true},
      {"other_bus_number", [](EmulatedIdentity& id) { id.busNumber += 1; }, false},
      {"other_product", [](EmulatedIdentity& id) { id.productId = 0xB012; }, false},
      {"other_usage",
       [](EmulatedIdentity& id) { id.reportDescriptor = VendorReportDescriptor(5, {{5, 7}}, 0x01FF, 0x0002, 63); },
       false},
      {"short_reports",
       [](EmulatedIdentity& id) { id.reportDescriptor = VendorReportDescriptor(5, {{5, 7}}, 0x01FF, 0x0001, 31); },
       false},
      {"other_report_id",
       [](EmulatedIdentity& id) { id.reportDescriptor = VendorReportDescriptor(6, {{5, 7}}, 0x01FF, 0x0001, 63); },
       false},
  };
  for (const Case& c : cases) {
    UpdateRig rig;
    auto& mouse = rig.Add(EmulatedModel::Px2201);
    EmulatedDevice& boot = *mouse.BootInterface();
    // The boot interface is unplugged, changed and plugged again, so the host sees the altered
    // identity. Running 20 ms lets that attach be processed.
    rig.bus.Unplug(boot);
    c.change(boot.MutableIdentity());
    rig.bus.Plug(boot);
    rig.runtime.RunFor(20);
    rig.Updater().UpdateDeviceFirmware(rig.Model(EmulatedModel::Px2201), &rig.status, false, true);
    if (c.taken) {
      EXPECT_EQ(rig.status.texts, kSuccess) << c.name;
    } else {
      // An interface that is not taken gives only text 223, and nothing is sent to it.
      EXPECT_EQ(rig.status.texts, std::vector<int>{223}) << c.name;
      EXPECT_TRUE(boot.Traffic().empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace merovane
