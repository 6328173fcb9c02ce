// The update window against emulated products and their bootloaders: the list face and its loop
// over ticked devices, a local HEX file through "Borwse", device mode, the faults of an update
// driven through the window, recovery of devices found in their bootloader, and screenshots of
// both faces in English and Japanese.
#include <gtest/gtest.h>

#include "core/files.h"
#include "support/firmware_files.h"
#include "ui/message_box.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/update_window.h"
#include "update/builtin_firmware.h"
#include "update_window/update_window_rig.h"

namespace merovane {
namespace {

namespace names = skin_names::update_window;
using testing::UpdateWindowRig;
using Kind = TrafficEntry::Kind;

// Skips the test, instead of failing it, when the generated skin set is absent; the do/while(0)
// wrapper lets the macro stand as one statement, and GTEST_SKIP returns from the test body at
// once.
#define REQUIRE_SKIN_SET()                                                     \
  do {                                                                         \
    if (!testing::SkinSetPresent()) GTEST_SKIP() << "the skin set is not built"; \
  } while (0)

// Counts traffic entries of one kind; with a command of zero or more, an entry also needs byte 1
// to equal it, so entries shorter than two bytes never match a command. The default of -1 counts
// every entry of the kind.
size_t Count(const EmulatedDevice& d, Kind kind, int command = -1) {
  size_t n = 0;
  for (auto& e : d.Traffic())
    if (e.kind == kind && (command < 0 || (e.bytes.size() > 1 && e.bytes[1] == command))) ++n;
  return n;
}

// Every write and verify piece of a kind-1 update, at the addresses the region is cut into.
void ExpectWholeKind1Traffic(const EmulatedDevice& boot) {
  EXPECT_EQ(Count(boot, Kind::SetFeature), 9u) << "the key sequence";
  EXPECT_EQ(Count(boot, Kind::Output, 0x80), 1u);
  EXPECT_EQ(Count(boot, Kind::Output, 0x81), 7u);
  EXPECT_EQ(Count(boot, Kind::Output, 0x84), 1u);
  std::vector<uint16_t> writes, reads;
  for (auto& e : boot.Traffic()) {
    if (e.kind != Kind::Output) continue;
    // Each address is little-endian in bytes 3 and 4: bytes 0x39 and 0x80 give 0x8039, the second
    // piece (0x8000 + 57).
    uint16_t address = static_cast<uint16_t>(e.bytes[3] | (e.bytes[4] << 8));
    if (e.bytes[1] == 0x82) writes.push_back(address);
    // A read at 0x8000 with byte 5 equal to 1 is left out; the expectation below calls these the
    // tuning reads, so only the other reads must pair with the writes.
    if (e.bytes[1] == 0x83 && !(address == 0x8000 && e.bytes[5] == 1)) reads.push_back(address);
  }
  ASSERT_EQ(writes.size(), 504u);
  // Pieces are 57 bytes apart, so the last of the 504 starts at 0x8000 + 57 * 503 = 0xEFFF, the
  // last byte of the 0x8000..0xF000 range the flash is compared over.
  for (size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i], 0x8000 + 57 * i) << i;
  EXPECT_EQ(reads, writes) << "every piece read back after the tuning reads";
}

// The version the mouse runs after the built-in image is written; the hint shows it as "V: 1.00".
int BuiltInVersionOfMouse() { return 0x0100; }

TEST(UpdateWindowList, OnlyTheTickedDeviceIsUpdatedAndItsNewVersionShows) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& keyboard = r.Add(EmulatedModel::Px2202, 0x0001);
  auto& mouse = r.Add(EmulatedModel::Px2201, 0x0099);
  TClassDevice& mouseModel = r.Model(EmulatedModel::Px2201);
  // Both run older versions than the files offered, 0x0001 against 0.02 and 0x0099 against 1.00,
  // so both are counted. Versions print as high byte, dot, low byte in two digits: 0x0099 reads
  // 0.99.
  ASSERT_EQ(r.window.UpdateCount(), 2);
  EXPECT_EQ(UpdateHintText(r.program.Devices()),
            "\nPX-2202(PX-2202 F/W file, V: 0.02)\nPX-2201(PX-2201 F/W file, V: 1.00)");

  // The update tool's hint names them.
  TSkinButton* tool = r.window.MainSkin()->FindElement(skin_names::main_window::kUpdateTool);
  ASSERT_TRUE(tool);
  // The tool's hint is text 253 followed by the same device lines, each on its own line.
  EXPECT_EQ(tool->hintText, r.T(253) + UpdateHintText(r.program.Devices()));

  ASSERT_TRUE(r.form.Open(false));
  EXPECT_FALSE(r.form.ProgressOnly());
  EXPECT_FALSE(r.form.ProgressFaceShown());
  TSkin& list = *r.form.ListFace();
  EXPECT_EQ(r.Face(&list, names::kCaptionTitle), r.T(209));
  // Each of the ten rows holds a device index, or -1 when empty: keyboard is index 0, mouse 1, hub
  // 2.
  EXPECT_EQ((r.form.Rows()), (std::array<int, 10>{0, 1, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(r.Face(&list, names::kDeviceRows[1]), "PX-2201(PX-2201 F/W file, V: 1.00)");
  EXPECT_FALSE(list.FindElement(names::kDeviceRows[2])->visible);
  // Both rows start unticked, and "Update" waits for a tick.
  EXPECT_FALSE(list.IsElementSelected(names::kDeviceRows[0]));
  EXPECT_FALSE(list.IsElementSelected(names::kDeviceRows[1]));
  EXPECT_FALSE(list.IsElementEnabled(names::kUpdate));
  EXPECT_FALSE(list.IsElementEnabled(names::kDownload));
  r.Shot("update_list_two_pending_en");
  // Ticking the mouse's row must not mark it deselected, and it enables "Update".
  UpdateWindowRig::Press(&list, names::kDeviceRows[1]);
  EXPECT_TRUE(list.IsElementSelected(names::kDeviceRows[1]));
  EXPECT_EQ(mouseModel.UpdateDeselected, 0);
  EXPECT_TRUE(list.IsElementEnabled(names::kUpdate));

  // Cleared so the counts below cover this run alone.
  keyboard.BootInterface()->ClearTraffic();
  mouse.BootInterface()->ClearTraffic();
  // While the update runs: the main window is busy, the tray menu and automatic profile
  // switching stand still, and the window cannot be closed.
  bool sampled = false, busy = false, trayEnabled = true, switching = true, closable = true, shot = false;
  // Samples the window state once, in the middle of the write: 0x3800 is half of the 0x7000-byte
  // range, and the bar counts bytes. Both the close button and reject() are tried, and the window
  // must stay visible.
  r.form.OnProgressDrawn = [&] {
    TSkinButton* bar = r.form.ProgressFace()->FindElement(names::kProgressBar);
    if (sampled || !bar || r.Face(r.form.ProgressFace(), names::kCaptionState) != r.T(224) || bar->position < 0x3800)
      return;
    sampled = true;
    busy = r.window.BusyDepth() > 0;
    trayEnabled = r.tray.Enabled();
    switching = r.program.Switcher().Active();
    UpdateWindowRig::Press(r.form.ProgressFace(), names::kClose);
    r.form.reject();
    closable = !r.form.isVisible();
    if (!shot) r.Shot("update_progress_mid_en");
    shot = true;
  };
  // The press returns only after the write and verify have run, so the hook is set before it and
  // cleared right after, since it captures locals by reference.
  UpdateWindowRig::Press(&list, names::kUpdate);
  r.form.OnProgressDrawn = nullptr;
  EXPECT_TRUE(sampled);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(trayEnabled);
  EXPECT_FALSE(switching);
  EXPECT_FALSE(closable);
  EXPECT_FALSE(r.trayLines.empty());
  EXPECT_TRUE(r.boxes.empty()) << "the list asks nothing";

  EXPECT_EQ(Count(*keyboard.BootInterface(), Kind::Output), 0u) << "the unticked keyboard is left alone";
  ExpectWholeKind1Traffic(*mouse.BootInterface());
  // The written flash must equal the built-in mouse image byte for byte over the whole range.
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(mouse.Core().Flash()[a], kTavikBuiltInFirmware[a]) << a;
  r.runtime.RunUntil([&] { return mouseModel.IsAvailable(true); }, 5000);
  r.Settle();
  EXPECT_EQ(mouseModel.FirmwareVersion, BuiltInVersionOfMouse());

  // The window has left the updating state and says so.
  TSkin& progress = *r.form.ProgressFace();
  EXPECT_TRUE(r.form.ProgressFaceShown());
  EXPECT_FALSE(r.form.LoopRunning());
  EXPECT_FALSE(r.form.Running());
  EXPECT_EQ(r.Face(&progress, names::kCaptionState), r.T(230));
  EXPECT_TRUE(progress.IsElementEnabled(names::kClose));
  EXPECT_TRUE(progress.IsElementEnabled(names::kExit));
  EXPECT_EQ(r.window.BusyDepth(), 0);
  EXPECT_TRUE(r.tray.Enabled());
  EXPECT_TRUE(r.trayLines.back().isEmpty()) << "the tray's line goes with the update";
  EXPECT_FALSE(r.program.Update().FirmwareUpdateRunning);
  // The mouse's offer went with its update; the unticked keyboard keeps its own.
  EXPECT_EQ(r.window.UpdateCount(), 1) << "only the keyboard is still offered";

  // Closed, the main window shows the new version in its header.
  UpdateWindowRig::Press(&progress, names::kClose);
  EXPECT_FALSE(r.form.isVisible());
  r.form.Close();
  // Closing the window gives the firmware update back the main window's link that the rig set in
  // its constructor.
  EXPECT_EQ(r.program.FirmwareUpdate().CurrentUi(), &r.mainUi) << "the main window's link comes back";
  // Index 1 is the mouse; the header shows its version only once it is the selected device.
  ASSERT_TRUE(r.program.Devices().SelectDevice(1, true));
  EXPECT_EQ(r.Text(skin_names::main_window::kHwVersion), "FW: 1.00");
}

TEST(UpdateWindowLocalFile, BrowseWritesTheChosenFileAndDeviceModeKeepsBrowseDisabled) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& keyboard = r.Add(EmulatedModel::Px2202);
  TClassDevice& model = r.Model(EmulatedModel::Px2202);
  ASSERT_EQ(model.UpdatePending, 0);
  ASSERT_EQ(r.program.Devices().Current(), &model);
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7120)-Quorl", 0x0003);
  // The file name carries the version and the image sum; a name whose sum differs from the image
  // is refused, as the bad-file cases show.
  auto path = r.dir.path() / testing::FirmwareFileName("Dunmere-Quorl-QX7120-", 0x0003, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(path, testing::ImageToHex(image)));

  // Nothing pending: the window opens on its progress face with "Borwse" for the shown device.
  ASSERT_TRUE(r.form.Open(false));
  // With no device pending the list face is skipped and the progress face is the only one.
  EXPECT_TRUE(r.form.ProgressOnly());
  TSkin& progress = *r.form.ProgressFace();
  EXPECT_TRUE(progress.IsElementEnabled(names::kBrowse));
  EXPECT_TRUE(progress.IsElementEnabled(names::kClose));
  EXPECT_TRUE(r.form.FileEdit()->isVisible());
  EXPECT_TRUE(r.form.FileEdit()->isReadOnly());
  EXPECT_EQ(r.form.FileEdit()->contextMenuPolicy(), Qt::NoContextMenu);

  // ChooseFile returns this path, so it must be set before "Borwse" is pressed.
  r.chosenFile = path.string();
  UpdateWindowRig::Press(&progress, names::kBrowse);
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0], "PX-2202 F/W file|Dunmere-Quorl-QX7120-\?\?\?\?\?\?-*.\?\?-\?\?\?\?-\?\?\?\?");
  ASSERT_EQ(r.boxes.size(), 1u);
  // Questions come in skin_message.ini; the file error later uses skin_message_hint.ini.
  EXPECT_EQ(r.boxes[0].file, "skin_message.ini");
  // The keyboard runs 0.95: a file chosen by hand may take it back, and is asked about with both.
  EXPECT_EQ(r.boxes[0].message, r.T(221) + QString::fromUtf8("\n\n(FW: 0.95 \u2192 0.03, older)"));
  EXPECT_EQ(r.boxes[0].title, "PX-2202");
  EXPECT_EQ(r.form.FileEdit()->text(), QString::fromStdString(path.string()));
  EXPECT_EQ(r.Face(&progress, names::kCaptionState), r.T(230));
  // Checked straight after the press: the write has finished by the time Browse returns.
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(keyboard.Core().Flash()[a], image.Bytes[a]) << a;
  r.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
  EXPECT_EQ(model.FirmwareVersion, 0x0003);
  EXPECT_TRUE(progress.IsElementEnabled(names::kBrowse)) << "restored after the update";
  r.form.Close();

  // A file removed after it was chosen: the file error, nothing sent, the window stays usable.
  ASSERT_TRUE(r.form.Open(false));
  // Removed between choosing and reading, so the path the dialog returns no longer exists.
  std::filesystem::remove(path);
  keyboard.BootInterface()->ClearTraffic();
  r.boxes.clear();
  UpdateWindowRig::Press(r.form.ProgressFace(), names::kBrowse);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].file, "skin_message_hint.ini");
  EXPECT_EQ(r.boxes[0].message, r.T(220));
  EXPECT_EQ(Count(*keyboard.BootInterface(), Kind::Output), 0u);
  EXPECT_FALSE(r.form.Running());
  EXPECT_TRUE(r.form.ProgressFace()->IsElementEnabled(names::kClose));
  r.form.Close();

  // Device mode: "Borwse" stays disabled, and a declined question closes the window.
  ASSERT_TRUE(r.form.Open(true));
  EXPECT_TRUE(r.form.ProgressFaceShown());
  EXPECT_FALSE(r.form.ProgressFace()->IsElementEnabled(names::kBrowse));
  r.boxes.clear();
  r.boxAnswer = kMessageBoxCancel;
  r.runtime.RunFor(TFormUpdate::kStartDelayMs + 5);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].message, r.T(221) + QString::fromUtf8("\n\n(FW: 0.03 \u2192 0.02, older)"));
  // In device mode the file field names the model and the built-in version instead of a path.
  EXPECT_EQ(r.form.FileEdit()->text(), "PX-2202(V: 0.02)");
  EXPECT_FALSE(r.form.isVisible()) << "declined: the window closes";
  EXPECT_EQ(Count(*keyboard.BootInterface(), Kind::Output), 0u);
}

// Files that must never reach the device: each is refused with the file error, nothing is sent,
// and the window stays ready for the next choice.
TEST(UpdateWindowLocalFile, BadFilesAreRefusedBeforeAnythingIsSent) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& keyboard = r.Add(EmulatedModel::Px2202);
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7120)-Quorl", 0x0003);
  const std::string good = testing::ImageToHex(image);
  const std::string name = testing::FirmwareFileName("Dunmere-Quorl-QX7120-", 0x0003, image.ImageSum);
  std::string badChecksum = good;
  // Flips the lowest bit of the character just before the first newline, the last digit of the
  // first record's checksum; a bit flip always changes the character, so the record no longer sums
  // right.
  badChecksum[badChecksum.find('\n') - 1] ^= 1;
  struct Case {
    const char* what;
    std::string fileName;
    std::string text;
  } cases[] = {
      {"bad record checksum", name, badChecksum},
      {"empty file", name, ""},
      {"record past 64 KiB", name, ":04FFFE0001020304F5\n" + good},
      {"image sum not the name's", testing::FirmwareFileName("Dunmere-Quorl-QX7120-", 0x0003, image.ImageSum + 1), good},
      {"another model's image", name,
       testing::ImageToHex(testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0003))},
      {"blank line", name, "\n" + good},
  };
  ASSERT_TRUE(r.form.Open(false));
  keyboard.BootInterface()->ClearTraffic();
  for (const Case& c : cases) {
    // Each case gets its own folder because most cases share the same file name.
    auto folder = r.dir.path() / "files" / c.what;
    std::filesystem::create_directories(folder);
    auto path = folder / c.fileName;
    ASSERT_TRUE(WriteFileAtomic(path, c.text));
    r.chosenFile = path.string();
    r.boxes.clear();
    UpdateWindowRig::Press(r.form.ProgressFace(), names::kBrowse);
    ASSERT_EQ(r.boxes.size(), 1u) << c.what;
    EXPECT_EQ(r.boxes[0].file, "skin_message_hint.ini") << c.what;
    EXPECT_EQ(r.boxes[0].message, r.T(220)) << c.what;
    EXPECT_FALSE(r.form.Running()) << c.what;
    EXPECT_TRUE(r.form.ProgressFace()->IsElementEnabled(names::kBrowse)) << c.what;
  }
  EXPECT_EQ(Count(*keyboard.BootInterface(), Kind::Output), 0u);
  // No feature reports either, so not even the key sequence began for any bad file.
  EXPECT_EQ(Count(*keyboard.BootInterface(), Kind::SetFeature), 0u);
  EXPECT_FALSE(r.program.Update().FirmwareUpdateRunning);
}

// The hub (index 2) has no built-in image, so device mode closes the window once the start delay
// passes, with no box shown.
TEST(UpdateWindowDeviceMode, AModelWithoutABuiltInImageClosesTheWindowAtOnce) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  r.Add(EmulatedModel::Px2203);
  ASSERT_TRUE(r.program.Devices().SelectDevice(2, true));
  ASSERT_TRUE(r.form.Open(true));
  EXPECT_TRUE(r.form.isVisible());
  r.runtime.RunFor(TFormUpdate::kStartDelayMs + 5);
  EXPECT_FALSE(r.form.isVisible());
  EXPECT_TRUE(r.boxes.empty());
}

// The faults of an update driven through the window: whatever happens, the window leaves the
// updating state with the failure's state text, and the next run succeeds.
struct WindowFault {
  const char* name;
  std::function<void(EmulatedFirmwareDevice&)> inject;
  int text;       // the last state text of the failed run
  // When true, the device is unplugged and plugged in again before the second run.
  bool unplugs;   // the device leaves and is plugged in again before the second run
};

class UpdateWindowFaults : public ::testing::TestWithParam<WindowFault> {};

TEST_P(UpdateWindowFaults, WindowLeavesTheUpdatingStateAndASecondRunSucceeds) {
  REQUIRE_SKIN_SET();
  const WindowFault& c = GetParam();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& mouse = r.Add(EmulatedModel::Px2201, 0x0099);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  // Injected before the window opens, so the fault is armed for the first run.
  c.inject(mouse);
  ASSERT_TRUE(r.form.Open(false));
  // The mouse is the only device offered, so it takes row 0.
  UpdateWindowRig::Press(r.form.ListFace(), names::kDeviceRows[0]);
  UpdateWindowRig::Press(r.form.ListFace(), names::kUpdate);
  TSkin& progress = *r.form.ProgressFace();
  EXPECT_EQ(r.Face(&progress, names::kCaptionState), r.T(c.text)) << c.name;
  EXPECT_FALSE(r.form.Running());
  EXPECT_FALSE(r.form.LoopRunning());
  EXPECT_TRUE(progress.IsElementEnabled(names::kClose));
  EXPECT_EQ(r.window.BusyDepth(), 0);
  // The shared update state must be fully released after any fault; otherwise the second run or
  // other device I/O would stay blocked.
  const UpdateState& u = r.program.Update();
  EXPECT_FALSE(u.FirmwareUpdateRunning);
  EXPECT_FALSE(u.FirmwareUpdateBlocksIo);
  EXPECT_EQ(u.DeviceBeingUpdated, nullptr);
  if (std::string(c.name) == "unplugged_during_write") {
    // The bar stays where the write stopped (piece 300 of 504): a failure never looks finished.
    TSkinButton* bar = progress.FindElement(names::kProgressBar);
    ASSERT_TRUE(bar);
    // Progress is told at the first piece past each 1024 bytes.
    const int mark = 299 * 57 / 1024 * 1024;
    // Rounded up to a piece boundary: (16384 + 56) / 57 = 288, and 288 * 57 = 16416, the start of
    // the first piece past the mark.
    EXPECT_EQ(bar->position, (mark + 56) / 57 * 57);
    r.Shot("update_progress_error_en");
  }
  UpdateWindowRig::Press(&progress, names::kClose);
  r.form.Close();

  // Both fault sets are cleared, the product's and its bootloader interface's, so the second run
  // meets none.
  mouse.Faults() = BootFaults{};
  mouse.BootInterface()->Faults() = FaultPlan{};
  if (c.unplugs) {
    mouse.Unplug();
    r.Settle();
    mouse.Plug();
    r.runtime.RunUntil([&] { return model.IsConnected(); }, 5000);
    r.Settle();
  }
  // The second run from the main window's "Update Button" (device mode) succeeds.
  ASSERT_TRUE(model.IsConnected()) << c.name;
  ASSERT_TRUE(r.program.Devices().SelectDevice(1, true));
  r.boxes.clear();
  r.boxAnswer = kMessageBoxOk;
  ASSERT_TRUE(r.form.Open(true));
  // Fires the start timer at once instead of waiting out kStartDelayMs on the virtual clock.
  r.form.FireStartTimer();
  ASSERT_EQ(r.boxes.size(), 1u) << "device mode asks";
  // Text 230 follows a successful run, whatever fault the first run met.
  EXPECT_EQ(r.Face(r.form.ProgressFace(), names::kCaptionState), r.T(230)) << c.name;
  EXPECT_TRUE(r.form.isVisible()) << "the window stays until the user closes it";
  r.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateWindowFaults,
    ::testing::Values(
        WindowFault{"unplugged_during_erase", [](EmulatedFirmwareDevice& d) { d.BootInterface()->Faults().unplugOnCommand = 0x81; },
                    225, true},
        WindowFault{"unplugged_during_write", [](EmulatedFirmwareDevice& d) { d.Faults().unplugAtPiece = 300; }, 225, true},
        WindowFault{"unplugged_during_verify", [](EmulatedFirmwareDevice& d) { d.Faults().unplugAtRead = 40 + 250; }, 227,
                    true},
        WindowFault{"verify_failure", [](EmulatedFirmwareDevice& d) { d.Faults().verifyErrorAddress = 0x8000 + 57 * 72; }, 227,
                    false},
        WindowFault{"refused_key", [](EmulatedFirmwareDevice& d) { d.Faults().refuseKeyReport = 2; }, 223, false},
        WindowFault{"late_to_come_back", [](EmulatedFirmwareDevice& d) { d.Faults().neverReturn = true; }, 229, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A device that arrives in its bootloader is explained and recovered through the window.
TEST(UpdateWindowRecovery, MouseInItsBootloaderIsRecoveredFromTheBuiltInImage) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& mouse = r.Add(EmulatedModel::Px2201, 0, true);
  TClassDevice& model = r.Model(EmulatedModel::Px2201);
  // Added stuck, the mouse is seen only through its bootloader: not connected, yet offered, so the
  // count is 1.
  ASSERT_TRUE(r.program.FirmwareUpdate().InBootloader(model));
  ASSERT_FALSE(model.IsConnected());
  EXPECT_EQ(r.window.UpdateCount(), 1);

  r.boxAnswer = kMessageBoxOk;
  // Passing the model opens the window for that device's recovery, which ticks its row.
  ASSERT_TRUE(r.form.Open(false, &model));
  EXPECT_TRUE(r.form.ListFace()->IsElementSelected(names::kDeviceRows[0])) << "recovery is ticked";
  r.Shot("update_list_recovery_en");
  mouse.BootInterface()->ClearTraffic();
  // One millisecond is enough for the question to be asked and, answered OK, for the whole
  // recovery to be written.
  r.runtime.RunFor(1);
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_EQ(r.boxes[0].file, "skin_message.ini");
  // The recovery question is text 265 above text 221, with the built-in version to be written.
  EXPECT_EQ(r.boxes[0].message, r.T(265) + "\n" + r.T(221) + "\n\n(FW: 1.00)");
  EXPECT_EQ(r.boxes[0].title, "PX-2201");
  EXPECT_EQ(r.boxes[0].remark, r.T(254));
  r.ShotBox("update_recovery_question_en", r.boxes[0]);
  EXPECT_EQ(r.Face(r.form.ProgressFace(), names::kCaptionState), r.T(230));
  // The recovery sends exactly the traffic of an ordinary kind-1 update.
  ExpectWholeKind1Traffic(*mouse.BootInterface());
  r.runtime.RunUntil([&] { return model.IsAvailable(true); }, 5000);
  EXPECT_TRUE(model.IsConnected());
  EXPECT_EQ(model.FirmwareVersion, 0x0100);
  EXPECT_FALSE(r.program.FirmwareUpdate().InBootloader(model));
}

// A device that arrives in its bootloader while the list is open joins the list, ticked, and is
// explained once its bootloader has stayed alone a moment (before that it may be a device whose
// second interface is still on its way).
TEST(UpdateWindowRecovery, ArrivalWhileTheListIsOpen) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  r.Add(EmulatedModel::Px2202, 0x0001);
  ASSERT_TRUE(r.form.Open(false));
  EXPECT_EQ((r.form.Rows()), (std::array<int, 10>{0, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  r.boxAnswer = kMessageBoxCancel;
  // Built by hand rather than through Add, which would wait for the offer; the address follows
  // Add's rule, 0x30000 + 0x10 * 1 for this model.
  r.products[1] = std::make_unique<EmulatedFirmwareDevice>(r.bus, EmulatedModel::Px2201, 0x30010u);
  r.products[1]->StickInBootloader();
  r.products[1]->Plug();
  // Twenty milliseconds is still inside the settle wait, so the device is neither listed nor asked
  // about yet.
  r.runtime.RunFor(20);
  EXPECT_EQ((r.form.Rows()), (std::array<int, 10>{0, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_TRUE(r.boxes.empty()) << "not asked before the bootloader has stayed alone";
  // Once the bootloader has stayed alone past kStrandedSettleMs, the device joins row 1, ticked,
  // and is asked about once.
  r.runtime.RunFor(FirmwareUpdater::kStrandedSettleMs + 5);
  EXPECT_EQ((r.form.Rows()), (std::array<int, 10>{0, 1, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_TRUE(r.form.ListFace()->IsElementSelected(names::kDeviceRows[1]));
  EXPECT_TRUE(r.form.ListFace()->IsElementEnabled(names::kUpdate));
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].title, "PX-2201");
  EXPECT_FALSE(r.form.ProgressFaceShown()) << "declined: the list stays";
}

TEST(UpdateWindowRecovery, HubInItsBootloaderIsRecoveredFromAChosenFile) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  auto& hub = r.Add(EmulatedModel::Px2203, 0, true);
  TClassDevice& model = r.Model(EmulatedModel::Px2203);
  ASSERT_TRUE(r.program.FirmwareUpdate().InBootloader(model));
  // A kind-3 image whose data ends at 0x9000, which is why the flash check below stops there,
  // inclusive.
  FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  auto path = r.dir.path() / testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(path, testing::ImageToHex(image)));
  r.chosenFile = path.string();
  r.boxAnswer = kMessageBoxOk;
  ASSERT_TRUE(r.form.Open(false, &model));
  r.runtime.RunFor(1);
  // The hub has no built-in image, so after the explanation the file dialog is shown and the
  // chosen file is asked about in turn.
  ASSERT_EQ(r.boxes.size(), 2u) << "the explanation, then the file's question";
  EXPECT_EQ(r.boxes[0].message, r.T(265) + "\n" + r.T(221));
  EXPECT_EQ(r.boxes[1].message, r.T(221) + "\n\n(FW: 0.25)");
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.Face(r.form.ProgressFace(), names::kCaptionState), r.T(230));
  for (uint32_t a = 0x8000; a <= 0x9000; ++a) ASSERT_EQ(hub.Core().Flash()[a], image.Bytes[a]) << a;
  r.runtime.RunUntil([&] { return model.IsAvailable(true) && model.FirmwareVersion == 0x0025; }, 5000);
  EXPECT_EQ(model.FirmwareVersion, 0x0025);
  EXPECT_FALSE(r.program.FirmwareUpdate().InBootloader(model));
}

// Both faces in Japanese, mid-progress and after a failure.
TEST(UpdateWindowShots, BothFacesInJapanese) {
  REQUIRE_SKIN_SET();
  UpdateWindowRig r;
  ASSERT_TRUE(r.Start());
  r.Add(EmulatedModel::Px2202, 0x0001);
  auto& mouse = r.Add(EmulatedModel::Px2201, 0x0099);
  // Switching the language through the main window must reach the update window's texts.
  r.window.SetLanguage(kLanguageJapanese);
  ASSERT_EQ(r.language.CurrentTag(), kLanguageJapanese);
  ASSERT_TRUE(r.form.Open(false));
  EXPECT_EQ(r.Face(r.form.ListFace(), names::kUpdate), r.T(216));
  // Guards against an untranslated label that would still match the English "UPDATE".
  EXPECT_NE(r.T(216), "UPDATE");
  UpdateWindowRig::Press(r.form.ListFace(), names::kDeviceRows[1]);
  r.Shot("update_list_two_pending_ja");
  bool shot = false;
  // Shoots once the write passes 0x2000 bytes, before the fault at piece 300 (17100 bytes) ends
  // the run.
  r.form.OnProgressDrawn = [&] {
    TSkinButton* bar = r.form.ProgressFace()->FindElement(names::kProgressBar);
    if (shot || r.Face(r.form.ProgressFace(), names::kCaptionState) != r.T(224) || bar->position < 0x2000)
      return;
    shot = true;
    r.Shot("update_progress_mid_ja");
  };
  mouse.Faults().unplugAtPiece = 300;
  UpdateWindowRig::Press(r.form.ListFace(), names::kUpdate);
  r.form.OnProgressDrawn = nullptr;
  // The unplugged write leaves text 225 as the failure state.
  EXPECT_EQ(r.Face(r.form.ProgressFace(), names::kCaptionState), r.T(225));
  r.Shot("update_progress_error_ja");

  // The recovery question as a Japanese user reads it.
  auto& stuckKeyboard = r.Product(EmulatedModel::Px2202);
  r.boxes.clear();
  r.boxAnswer = kMessageBoxCancel;
  // Replugged stuck, the keyboard turns up in its bootloader while the window is open and is asked
  // about there after the settle wait.
  stuckKeyboard.Unplug();
  stuckKeyboard.StickInBootloader();
  stuckKeyboard.Plug();
  r.runtime.RunFor(FirmwareUpdater::kStrandedSettleMs + 50);
  TClassDevice& keyboard = r.Model(EmulatedModel::Px2202);
  ASSERT_TRUE(r.program.FirmwareUpdate().InBootloader(keyboard));
  EXPECT_EQ(r.boxes.size(), 1u) << "asked in the open window";
  // Closed and reopened for the keyboard, so the question box is drawn again for the screenshot.
  r.form.Close();
  r.boxes.clear();
  ASSERT_TRUE(r.form.Open(false, &keyboard));
  r.runtime.RunFor(1);
  ASSERT_EQ(r.boxes.size(), 1u);
  r.ShotBox("update_recovery_question_ja", r.boxes[0]);
  EXPECT_FALSE(r.form.ProgressFaceShown()) << "declined: the list stays, the device ticked";
  EXPECT_TRUE(shot);
}

}  // namespace
}  // namespace merovane
