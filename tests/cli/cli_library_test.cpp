// merovane-cli's macro, Light Sync and firmware commands against emulated products.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "lighting/light_sync.h"
#include "macros/macro_file.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"
#include "mouse/mouse_device.h"
#include "support/firmware_files.h"
#include "update/update_status.h"

namespace merovane {
namespace {

using testing::CliHarness;
using testing::CliRun;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A ".macro" file holding one macro of two key events.
std::vector<uint8_t> MacroFileBytes(const std::u16string& name) {
  MacroRecord r = NewMacroRecord();
  SetRecordName(r, name);
  const uint16_t words[] = {PressWord(EventSource::kKeyboard, 0x04), ReleaseWord(EventSource::kKeyboard, 0x04)};
  EXPECT_TRUE(ComposeMacro(r, words, u"1"));
  auto image = MacroFileImage(r);
  return {image.begin(), image.end()};
}

TEST(CliMacros, ImportListShowRenameExportDelete) {
  CliHarness h;
  auto file = h.Dir() / "Jump.macro";
  ASSERT_TRUE(WriteFileAtomic(file, MacroFileBytes(u"Jump")));
  CliRun r = h.Run({"macro", "import", file.string()}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"name\": \"Jump\"")) << r.out;
  // Written to the library file at once.
  MacroLibrary library(h.Config());
  library.LoadMacroLibrary(false);
  ASSERT_EQ(library.Count(), 1);
  EXPECT_EQ(RecordName(library.Entry(0)), u"Jump");

  r = h.Run({"macro", "list"}, true);
  EXPECT_TRUE(Has(r.out, "\"count\": 1")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"events\": 2")) << r.out;
  r = h.Run({"macro", "show", "Jump"}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"kind\": \"key press\"")) << r.out;

  // A second import of the same file gets "#1", as the macro manager does.
  ASSERT_EQ(h.Run({"macro", "import", file.string()}).rc, 0);
  EXPECT_EQ(h.Run({"macro", "rename", "Jump#1", "Jump"}).rc, 1) << "names stay unique";
  ASSERT_EQ(h.Run({"macro", "rename", "Jump#1", "Run"}).rc, 0);

  // Assigned from the library to a button.
  r = h.Run({"assign", "mouse", "button", "3", "macro", "Run"}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"function\": \"Run\"")) << r.out;

  auto out = h.Dir() / "out.macro";
  ASSERT_EQ(h.Run({"macro", "export", "Run", out.string()}).rc, 0);
  auto exported = ReadFileBytes(out);
  ASSERT_TRUE(exported);
  auto parsed = ParseMacroFile(*exported);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(RecordName(*parsed), u"Run");
  EXPECT_EQ(h.Run({"macro", "export", "Run", (h.Dir() / "no-such-folder" / "x.macro").string()}).rc, 1);

  ASSERT_EQ(h.Run({"macro", "delete", "Jump"}).rc, 0);
  library.LoadMacroLibrary(false);
  ASSERT_EQ(library.Count(), 1);
  EXPECT_EQ(RecordName(library.Entry(0)), u"Run");
}

TEST(CliMacros, ABadImportChangesNothing) {
  CliHarness h;
  auto good = h.Dir() / "Jump.macro";
  ASSERT_TRUE(WriteFileAtomic(good, MacroFileBytes(u"Jump")));
  ASSERT_EQ(h.Run({"macro", "import", good.string()}).rc, 0);
  auto before = h.File("macro.yor");
  auto bytes = MacroFileBytes(u"Bad");
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
  } cases[] = {
      {"damaged.macro", [&] { auto b = bytes; b[60] ^= 0x55; return b; }()},
      {"short.macro", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
      {"empty.macro", {}},
  };
  for (auto& c : cases) {
    auto path = h.Dir() / c.name;
    ASSERT_TRUE(WriteFileAtomic(path, c.content));
    CliRun r = h.Run({"macro", "import", path.string()});
    EXPECT_EQ(r.rc, 1) << c.name;
    EXPECT_TRUE(Has(r.err, "nothing changed")) << r.err;
    EXPECT_EQ(h.File("macro.yor"), before) << c.name;
  }
  CliRun missing = h.Run({"macro", "import", (h.Dir() / "missing.macro").string()});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_EQ(h.File("macro.yor"), before);
  EXPECT_EQ(h.Run({"macro", "show", "Nope"}).rc, 1);
}

TEST(CliLightSync, SetSavesAndDrivesTheChosenDevices) {
  CliHarness h;
  CliRun r = h.Run({"lightsync", "set", "devices=mouse,hub", "effect=all-light", "colour=00FF00", "brightness=2"}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"applied\": 2")) << r.out;
  auto file = h.File("lightSyncData.bin");
  ASSERT_EQ(file.size(), kLightSyncFileSize);
  auto record = ParseLightSyncFile(file);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->DeviceMask(), 2u | 256u);
  EXPECT_EQ(record->CurrentColour(), 0x00FF00u);
  // The hub shows it: lighting on, "Static" (7) for "All light", the colour green.
  // Light Sync shows on the hub (as the dialog's Ok does, until the hub's own profile is applied).
  auto block = h.Hub().EffectiveBlock();
  EXPECT_EQ(block[1] & 0x7F, 7);
  EXPECT_EQ(block[5], 0);
  EXPECT_EQ(block[6], 0xFF);
  // Refused by the dialog's rule: no speed for "All light" in single colour mode.
  CliRun refused = h.Run({"lightsync", "set", "speed=1"});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_EQ(h.File("lightSyncData.bin"), file);
  EXPECT_EQ(h.Run({"lightsync", "set", "glow=1"}).rc, 2);
  r = h.Run({"lightsync", "show"}, true);
  EXPECT_TRUE(Has(r.out, "\"devices\": [\n    \"mouse\",\n    \"hub\"\n  ]")) << r.out;
}

TEST(CliFirmware, UpdateFromAHexFileLeavesTheImageInTheMouse) {
  CliHarness h;
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0142);
  auto path = h.Dir() / testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0142, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(path, testing::ImageToHex(image)));
  // Without --yes (and no terminal to ask on) nothing is sent.
  CliRun declined = h.Run({"firmware", "update", "mouse", "--file", path.string()});
  EXPECT_EQ(declined.rc, 1);
  EXPECT_TRUE(Has(declined.err, "not confirmed")) << declined.err;
  EXPECT_EQ(h.MouseProduct().Restarts(), 0);

  CliRun r = h.Run({"firmware", "update", "mouse", "--file", path.string(), "--yes"}, true);
  ASSERT_EQ(r.rc, 0) << r.err << r.out;
  EXPECT_TRUE(Has(r.out, "\"firmwareVersion\": \"1.42\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"succeeded\": true")) << r.out;
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ(h.MouseProduct().Core().Flash()[a], image.Bytes[a]) << a;

  // A file whose name does not match its image sum fails its checks; nothing is sent.
  auto wrong = h.Dir() / testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0142, static_cast<uint16_t>(image.ImageSum + 1));
  ASSERT_TRUE(WriteFileAtomic(wrong, testing::ImageToHex(image)));
  int restarts = h.MouseProduct().Restarts();
  CliRun bad = h.Run({"firmware", "update", "mouse", "--file", wrong.string(), "--yes"});
  EXPECT_EQ(bad.rc, 1);
  EXPECT_TRUE(Has(bad.err, "Firmware file error!")) << bad.err;
  EXPECT_EQ(h.MouseProduct().Restarts(), restarts);
}

// An image older than the running firmware is refused unless asked for with --allow-older, and
// the question then names both versions; once the keyboard runs the image nothing is offered.
TEST(CliFirmware, AnOlderImageNeedsAllowOlderAndIsAskedWithBothVersions) {
  CliHarness h;
  TClassDevice& keyboard = *h.program().Devices().Model(0);
  ASSERT_EQ(keyboard.FirmwareVersion, 0x0095);
  EmulatedDevice& boot = *h.KeyboardProduct().BootInterface();
  boot.ClearTraffic();
  CliRun refused = h.Run({"firmware", "update", "keyboard", "--yes"});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_TRUE(Has(refused.err, "0.95 \u2192 0.02, older")) << refused.err;
  EXPECT_TRUE(Has(refused.err, "--allow-older")) << refused.err;
  EXPECT_TRUE(boot.Traffic().empty()) << "nothing sent";

  std::vector<std::string> questions;
  CliRun declined = h.Run({"firmware", "update", "keyboard", "--allow-older"}, false, [&](const std::string& q) {
    questions.push_back(q);
    return false;
  });
  EXPECT_EQ(declined.rc, 1);
  EXPECT_EQ(questions, std::vector<std::string>{"PX-2202: Are you sure to update the firmware? (FW: 0.95 \u2192 0.02, older)"});
  EXPECT_TRUE(boot.Traffic().empty());
  EXPECT_EQ(keyboard.FirmwareVersion, 0x0095);

  CliRun r = h.Run({"firmware", "update", "keyboard", "--allow-older", "--yes"}, true);
  ASSERT_EQ(r.rc, 0) << r.err << r.out;
  EXPECT_TRUE(Has(r.out, "\"previousVersion\": \"0.95\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"firmwareVersion\": \"0.02\"")) << r.out;
  EXPECT_EQ(keyboard.UpdatePending, 0);
  CliRun check = h.Run({"firmware", "check"});
  EXPECT_TRUE(Has(check.out, "0  PX-2202  FW 0.02  built-in: 0.02\n")) << check.out;

  // A newer image is asked about with the running version beside it.
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0142);
  auto path = h.Dir() / testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0142, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(path, testing::ImageToHex(image)));
  questions.clear();
  h.Run({"firmware", "update", "mouse", "--file", path.string()}, false, [&](const std::string& q) {
    questions.push_back(q);
    return false;
  });
  EXPECT_EQ(questions, std::vector<std::string>{"PX-2201: Are you sure to update the firmware? (FW: 1.18 \u2192 1.42)"});
}

TEST(CliFirmware, CheckListsVersionsAndWhatWouldBeOffered) {
  CliHarness h;
  CliRun r = h.Run({"firmware", "check"}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"name\": \"PX-2201\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"builtInImage\": \"Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.hex\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"updateOffered\": false")) << r.out;
  EXPECT_EQ(h.Run({"firmware", "update", "hub"}).rc, 2) << "the hub has no built-in image";
}

}  // namespace
}  // namespace merovane
