// When an update is offered and when the offer goes: a device in its bootloader is offered its
// recovery once its bootloader has stayed alone, an offer is withdrawn as soon as the device runs
// the image, and an image older than the running firmware is never offered nor written without
// the user asking for it. Bad files and a device that leaves for good end in a clear refusal or
// state text, and the device can be recovered again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/firmware_files.h"
#include "support/update_rig.h"
#include "core/wide_text.h"
#include "update/builtin_firmware.h"

namespace merovane {
namespace {

using testing::UpdateRig;
using Kind = TrafficEntry::Kind;

const std::vector<int> kSuccess = {222, 224, 226, 228, 230};

// Everything the host sent to an interface: output reports and feature reports.
size_t Sent(const EmulatedDevice& d) {
  size_t n = 0;
  for (auto& e : d.Traffic()) n += e.kind == Kind::Output || e.kind == Kind::SetFeature;
  return n;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string MouseFile(UpdateRig& rig, uint16_t version, FirmwareImage* imageOut = nullptr) {
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", version);
  if (imageOut) *imageOut = image;
  return rig.WriteFile(testing::FirmwareFileName("Dunmere-Tavik-QX7110-", version, image.ImageSum),
                       testing::ImageToHex(image));
}

// Three devices found in their bootloader, each offered once; each recovery takes its own offer
// with it, until nothing is offered (the keyboard's 0.02 against the built-in 0.02 included).
TEST(FirmwareOfferWithdrawn, ThreeRecoveredDevicesLeaveNothingOffered) {
  UpdateRig rig;
  rig.Add(EmulatedModel::Px2202, 0, true);
  rig.Add(EmulatedModel::Px2201, 0, true);
  auto& hub = rig.Add(EmulatedModel::Px2203, 0, true);
  TClassDevice& keyboard = rig.Model(EmulatedModel::Px2202);
  TClassDevice& mouse = rig.Model(EmulatedModel::Px2201);
  TClassDevice& hubModel = rig.Model(EmulatedModel::Px2203);
  EXPECT_EQ(rig.ui.recoveries, (std::vector<TClassDevice*>{&keyboard, &mouse, &hubModel})) << "one offer each";
  ASSERT_FALSE(rig.ui.counts.empty());
  EXPECT_EQ(rig.ui.counts.back(), 3);

  struct Step {
    TClassDevice* model;
    uint16_t version;
    int countAfter;
  };
  FirmwareImage hubImage = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  rig.ui.file = rig.WriteFile(testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, hubImage.ImageSum),
                              testing::ImageToHex(hubImage));
  for (Step s : {Step{&keyboard, 0x0002, 2}, Step{&mouse, 0x0100, 1}, Step{&hubModel, 0x0025, 0}}) {
    SCOPED_TRACE(Utf16ToUtf8(s.model->GetDisplayName()));
    rig.status.texts.clear();
    const bool builtIn = !s.model->BuiltInFirmwareName.empty();
    ASSERT_EQ(rig.Updater().UpdateDeviceFirmware(*s.model, &rig.status, !builtIn, builtIn),
              FirmwareUpdater::kUpdateRan);
    EXPECT_EQ(rig.status.texts, kSuccess);
    rig.runtime.RunUntil([&] { return s.model->IsAvailable(true) && s.model->FirmwareVersion == s.version; }, 5000);
    EXPECT_EQ(s.model->FirmwareVersion, s.version);
    EXPECT_EQ(s.model->UpdatePending, 0) << "runs the image now";
    EXPECT_EQ(rig.ui.counts.back(), s.countAfter);
  }
  EXPECT_EQ(hub.Core().RunningVersion(), 0x0025);
  // A fresh look the user asks for finds nothing to offer either.
  EXPECT_TRUE(rig.Updater().CheckForFirmwareUpdates(false));
  for (TClassDevice* m : {&keyboard, &mouse, &hubModel}) EXPECT_EQ(m->UpdatePending, 0);
  EXPECT_EQ(rig.ui.counts.back(), 0);
  EXPECT_EQ(rig.ui.recoveries.size(), 3u) << "no offer again";
}

// The built-in image is offered only where it is newer than what runs; a device without an image
// of its own (the hub) is offered a file only for firmware this program does not know.
TEST(FirmwareOfferWithdrawn, AnOlderBuiltInImageIsNeverOffered) {
  struct Case {
    EmulatedModel model;
    uint16_t version;
    bool offered;
  };
  for (Case c : {Case{EmulatedModel::Px2201, 0x0118, false},   // built-in 1.00 is older
                 Case{EmulatedModel::Px2201, 0x0250, false},   // unknown, but newer than 1.00
                 Case{EmulatedModel::Px2201, 0x0099, true},    // unknown and older
                 Case{EmulatedModel::Px2202, 0x0095, false},   // built-in 0.02 is older
                 Case{EmulatedModel::Px2202, 0x0150, false},   // unknown, newer than 0.02
                 Case{EmulatedModel::Px2202, 0x0001, true},
                 Case{EmulatedModel::Px2203, 0x00A0, true}}) { // no image: a file for unknown firmware
    UpdateRig rig;
    rig.Add(c.model, c.version);
    TClassDevice& m = rig.Model(c.model);
    ASSERT_TRUE(m.IsConnected());
    EXPECT_EQ(m.UpdatePending, c.offered ? 1 : 0) << std::hex << c.version;
    EXPECT_TRUE(rig.ui.recoveries.empty());
  }
}

// A healthy mouse whose bootloader interface is seen first, its configuration interface 0-50 ms
// later, plugged and pulled 200 times: never offered an update or a recovery, never touched.
TEST(FirmwareOfferBootloaderFirst, TwoHundredArrivalsOfAHealthyMouseOfferNothing) {
  UpdateRig rig;
  rig.products.push_back(std::make_unique<EmulatedFirmwareDevice>(rig.bus, EmulatedModel::Px2201, 0x20010u));
  EmulatedFirmwareDevice& mouse = *rig.products.back();
  mouse.Core().InstallFactoryFirmware(0x0118);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  // Any moment the mouse is marked, sampled on every millisecond of the clock.
  int markedMs = 0;
  auto sampler = rig.runtime.StartTimer(1, true, [&] { markedMs += model.UpdatePending != 0; });
  std::mt19937 random(27);
  std::uniform_int_distribution<uint32_t> gap(0, 50), stay(0, 300);
  int attached = 0, aloneSeen = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    const uint32_t g = gap(random);
    mouse.PlugBootloaderFirst(g);
    rig.runtime.RunFor(g / 2);
    aloneSeen += g > 1 && mouse.BootPlugged() && !mouse.ConfigPlugged();
    attached += rig.runtime.RunUntil([&] { return model.IsAvailable(true); }, 1000);
    rig.runtime.RunFor(stay(random));
    mouse.Unplug();
    rig.runtime.RunFor(gap(random));
  }
  rig.runtime.StopTimer(sampler);
  EXPECT_EQ(attached, 200);
  EXPECT_GT(aloneSeen, 150) << "the bootloader really was alone first";
  EXPECT_EQ(markedMs, 0);
  for (int count : rig.ui.counts) ASSERT_EQ(count, 0);
  EXPECT_TRUE(rig.ui.recoveries.empty());
  EXPECT_EQ(Sent(*mouse.BootInterface()), 0u) << "no key report, no bootloader command";
  EXPECT_EQ(mouse.Restarts(), 0);

  // The same bootloader left alone longer than a moment is a device that runs nothing: offered,
  // and the offer goes as soon as its firmware shows up after all.
  mouse.PlugBootloaderFirst(FirmwareUpdater::kStrandedSettleMs + 500);
  rig.runtime.RunFor(FirmwareUpdater::kStrandedSettleMs + 100);
  EXPECT_EQ(rig.ui.recoveries, std::vector<TClassDevice*>{&model});
  EXPECT_EQ(model.UpdatePending, 1);
  rig.runtime.RunUntil([&] { return model.IsAvailable(true); }, 1000);
  EXPECT_EQ(model.UpdatePending, 0);
  EXPECT_EQ(rig.ui.counts.back(), 0);
}

// An image older than the running firmware: refused where nobody is asked, asked about with both
// versions where the user chose it; a device in its bootloader runs nothing, so its recovery is
// never a downgrade.
struct Downgrade {
  const char* name;
  bool stuck;
  int32_t fileVersion;  // -1: the built-in image
  OlderImage policy;
  bool interactive;
  int answer;
  int result;
  UpdateRefusal refusal;
  std::vector<std::pair<std::string, std::string>> boxes;  // skin, appendix
};

class DowngradePolicy : public ::testing::TestWithParam<Downgrade> {};

TEST_P(DowngradePolicy, OlderImagesAreRefusedOrAskedAboutWithBothVersions) {
  const Downgrade& c = GetParam();
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201, c.stuck ? 0 : 0x0118, c.stuck);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  const bool builtIn = c.fileVersion < 0;
  if (!builtIn) rig.ui.file = MouseFile(rig, static_cast<uint16_t>(c.fileVersion));
  rig.ui.answer = c.answer;
  mouse.BootInterface()->ClearTraffic();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, c.interactive, builtIn, c.policy), c.result);
  EXPECT_EQ(rig.Updater().LastRefusal(), c.refusal);
  std::vector<std::pair<std::string, std::string>> boxes;
  for (auto& b : rig.ui.boxes) boxes.emplace_back(b.skin, b.appendix);
  EXPECT_EQ(boxes, c.boxes);
  if (c.result == FirmwareUpdater::kUpdateRan) {
    EXPECT_EQ(rig.status.texts, kSuccess);
    rig.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
    EXPECT_EQ(model.FirmwareVersion, builtIn ? 0x0100 : c.fileVersion);
  } else {
    EXPECT_EQ(Sent(*mouse.BootInterface()), 0u) << "nothing sent";
    EXPECT_EQ(model.FirmwareVersion, 0x0118);
    EXPECT_TRUE(rig.status.texts.empty());
  }
  EXPECT_FALSE(rig.program.Update().FirmwareUpdateRunning);
}

const std::string kQ = FirmwareUpdater::kQuestionSkin;
const std::string kE = FirmwareUpdater::kErrorSkin;

INSTANTIATE_TEST_SUITE_P(
    Cases, DowngradePolicy,
    ::testing::Values(
        Downgrade{"built_in_refused_where_nobody_is_asked", false, -1, OlderImage::kRefuse, false, 1,
                  FirmwareUpdater::kRefused, UpdateRefusal::kOlder, {{kE, "\n\n(FW: 1.18 \u2192 1.00, older)"}}},
        Downgrade{"built_in_asked_for_declined", false, -1, OlderImage::kAsk, false, 0, FirmwareUpdater::kRefused,
                  UpdateRefusal::kDeclined, {{kQ, "\n\n(FW: 1.18 \u2192 1.00, older)"}}},
        Downgrade{"older_file_refused", false, 0x0105, OlderImage::kRefuse, false, 1, FirmwareUpdater::kRefused,
                  UpdateRefusal::kOlder, {{kE, "\n\n(FW: 1.18 \u2192 1.05, older)"}}},
        Downgrade{"older_file_confirmed", false, 0x0105, OlderImage::kAsk, false, 1, FirmwareUpdater::kUpdateRan,
                  UpdateRefusal::kNone, {{kQ, "\n\n(FW: 1.18 \u2192 1.05, older)"}}},
        Downgrade{"newer_file", false, 0x0142, OlderImage::kRefuse, false, 1, FirmwareUpdater::kUpdateRan,
                  UpdateRefusal::kNone, {{kQ, "\n\n(FW: 1.42)"}}},
        Downgrade{"same_version_file", false, 0x0118, OlderImage::kRefuse, false, 1, FirmwareUpdater::kUpdateRan,
                  UpdateRefusal::kNone, {{kQ, "\n\n(FW: 1.18)"}}},
        Downgrade{"recovery_is_no_downgrade", true, -1, OlderImage::kRefuse, false, 1, FirmwareUpdater::kUpdateRan,
                  UpdateRefusal::kNone, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A UI whose file dialog lets the test act at the moment the file is chosen.
struct ChoosingUi : testing::RecordingUi {
  std::function<void()> onChoose;
  std::optional<std::string> ChooseFirmwareFile(const FirmwareFileFilter& filter) override {
    if (onChoose) onChoose();
    return RecordingUi::ChooseFirmwareFile(filter);
  }
};

// Files that are no firmware, or not yet: refused with "Firmware file error!" before anything is
// sent, and the stuck mouse is recovered from the right file afterwards.
TEST(FirmwareBadInput, BadFilesAreRefusedAndTheDeviceIsRecoveredAfterwards) {
  struct Case {
    const char* name;
    std::function<std::string(UpdateRig&, const std::string& good)> make;
  };
  const Case cases[] = {
      {"half_written",
       [](UpdateRig&, const std::string& good) {
         // Still being written when it is read: the first half of its lines.
         std::string text = ReadText(good);
         std::filesystem::path half = std::filesystem::path(good).parent_path() / "half" /
                                      std::filesystem::path(good).filename();
         std::filesystem::create_directories(half.parent_path());
         FILE* f = std::fopen(half.c_str(), "wb");
         std::fwrite(text.data(), 1, text.size() / 2, f);
         std::fclose(f);
         return half.string();
       }},
      {"zero_bytes",
       [](UpdateRig& rig, const std::string&) {
         return rig.WriteFile(testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0100, 0x0000), "");
       }},
      {"directory",
       [](UpdateRig& rig, const std::string&) {
         auto dir = rig.dir.path() / "folder" / testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0100, 0x0000);
         std::filesystem::create_directories(dir);
         return dir.string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRig rig;
    auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
    TClassDevice& model = rig.Model(EmulatedModel::Px2201);
    FirmwareImage image;
    const std::string good = MouseFile(rig, 0x0142, &image);
    rig.ui.file = c.make(rig, good);
    mouse.BootInterface()->ClearTraffic();
    EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, false), FirmwareUpdater::kRefused);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].skin, FirmwareUpdater::kErrorSkin);
    EXPECT_EQ(rig.ui.boxes[0].text, update_text::kFileError);
    EXPECT_EQ(Sent(*mouse.BootInterface()), 0u);
    EXPECT_TRUE(rig.Updater().InBootloader(model));
    EXPECT_EQ(model.UpdatePending, 1) << "still offered";

    rig.ui.file = good;
    EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, false), FirmwareUpdater::kUpdateRan);
    EXPECT_EQ(rig.status.texts, kSuccess);
    rig.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
    EXPECT_EQ(model.FirmwareVersion, 0x0142);
  }
}

// The file changes after it was read (rewritten while the device is written): the device gets
// the image that was read and checked, whole.
TEST(FirmwareBadInput, AFileRewrittenDuringTheUpdateDoesNotReachTheDevice) {
  UpdateRig rig;
  ChoosingUi ui;
  rig.Updater().SetUi(&ui);
  auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  FirmwareImage image;
  ui.file = MouseFile(rig, 0x0142, &image);
  const FirmwareImage other = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0142, 99);
  rig.status.onText = [&](int text) {
    if (text == update_text::kWriting) rig.WriteFile(std::filesystem::path(*ui.file).filename().string(), testing::ImageToHex(other));
  };
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, false), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, kSuccess);
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(mouse.Core().Flash()[a], image.Bytes[a]) << std::hex << a;
  rig.Updater().SetUi(&rig.ui);
}

// A device that takes the key sequence and then leaves for good: the update says the device could
// not be started, the program leaves the updating state, and once the device is back (still in
// its bootloader) it is offered again and recovered.
TEST(FirmwareBadInput, ADeviceThatLeavesAfterTheKeySequenceIsOfferedAgainWhenBack) {
  UpdateRig rig;
  auto& mouse = rig.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = rig.Model(EmulatedModel::Px2201);
  ASSERT_EQ(rig.ui.recoveries.size(), 1u);
  mouse.Faults().leaveAfterKeys = true;
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, (std::vector<int>{222, 223}));
  EXPECT_FALSE(mouse.Plugged());
  const UpdateState& u = rig.program.Update();
  EXPECT_FALSE(u.FirmwareUpdateRunning);
  EXPECT_FALSE(u.FirmwareUpdateBlocksIo);
  EXPECT_EQ(u.DeviceBeingUpdated, nullptr);
  rig.runtime.RunFor(5000);
  EXPECT_EQ(model.UpdatePending, 0) << "gone, so no offer";

  mouse.Faults() = BootFaults{};
  mouse.Plug();
  rig.runtime.RunFor(FirmwareUpdater::kStrandedSettleMs + 20);
  EXPECT_EQ(rig.ui.recoveries.size(), 2u) << "offered again";
  EXPECT_EQ(model.UpdatePending, 1);
  rig.status.texts.clear();
  EXPECT_EQ(rig.Updater().UpdateDeviceFirmware(model, &rig.status, false, true), FirmwareUpdater::kUpdateRan);
  EXPECT_EQ(rig.status.texts, kSuccess);
  rig.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  EXPECT_EQ(model.UpdatePending, 0);
}

}  // namespace
}  // namespace merovane
