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

// "applied" counts the devices that took the lighting, not those that were asked: a device that
// refuses its preview report is left out and said.
TEST(CliLightSync, AppliedCountsOnlyDevicesThatConfirmed) {
  struct Case {
    const char* what;
    bool mouseRefuses, hubRefuses;
    int applied;
  } cases[] = {
      {"both take it", false, false, 2},
      {"the mouse refuses", true, false, 1},
      {"neither answers", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliHarness h;
    if (c.mouseRefuses) h.Mouse().Faults().refuseFeatureIds.insert(EmulatedMouse::kPreviewReportId);
    if (c.hubRefuses) h.Hub().Faults().refuseFeatureIds.insert(EmulatedHub::kPreviewReportId);
    CliRun r = h.Run({"lightsync", "set", "devices=mouse,hub", "effect=all-light", "colour=00FF00"}, true);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"applied\": " + std::to_string(c.applied))) << r.out;
    EXPECT_EQ(Has(r.err, "did not confirm the lighting"), c.applied < 2) << r.err;
    CliRun again = h.Run({"lightsync", "apply"});
    EXPECT_TRUE(Has(again.out, "applied to " + std::to_string(c.applied) + " device(s)")) << again.out;
  }
}

// Names come from files people exchange: an escape sequence in one must not reach the terminal.
// Plain output shows control characters escaped (JSON escapes them its own way); a macro file's
// name is imported with them replaced, and the tool says so.
TEST(CliNames, ControlCharactersAreShownEscapedAndMacroNamesAreCleaned) {
  CliHarness h;
  const std::string evil = "\x1b]0;owned\x07";
  ASSERT_EQ(h.Run({"profile", "set", "mouse", "1", "name=" + evil}).rc, 0);
  struct Case {
    std::vector<std::string> words;
    bool json;
    std::string shown;
  } cases[] = {
      {{"profile", "show", "mouse", "1"}, false, "\\x1b]0;owned\\x07"},
      {{"profile", "show", "mouse", "1"}, true, "\\u001b]0;owned\\u0007"},
  };
  for (const Case& c : cases) {
    CliRun r = h.Run(c.words, c.json);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, c.shown)) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  }

  const auto file = h.Dir() / "evil.macro";
  ASSERT_TRUE(WriteFileAtomic(file, MacroFileBytes(u"\x1b[2J\x9b" u"A\tB")));
  CliRun imported = h.Run({"macro", "import", file.string()});
  ASSERT_EQ(imported.rc, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported as _[2J_A_B (0)\n");
  EXPECT_TRUE(Has(imported.err, "control characters; they were replaced")) << imported.err;
  MacroLibrary library(h.Config());
  library.LoadMacroLibrary(false);
  ASSERT_EQ(library.Count(), 1);
  EXPECT_EQ(RecordName(library.Entry(0)), u"_[2J_A_B");
  // A clean name is imported as it is, without a word about it.
  ASSERT_TRUE(WriteFileAtomic(file, MacroFileBytes(u"Clean")));
  CliRun clean = h.Run({"macro", "import", file.string()});
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.out, "imported as Clean (1)\n");
}

TEST(CliNames, PrintableEscapesEveryControlButTab) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain name", "plain name"},
      {"a\tb", "a\tb"},
      {"\x1b[31m", "\\x1b[31m"},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"csi\xc2\x9b" "2J", "csi\\u009b2J"},           // U+009B as UTF-8
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},  // letters beyond ASCII stay
  };
  for (const Case& c : cases) EXPECT_EQ(cli::Printable(c.text), c.shown) << c.shown;
  EXPECT_EQ(cli::Printable("two\nlines\x1b", true), "two\nlines\\x1b");
}

// A word with a control character in it (a line read by a script with its line break) names no
// device and no setting value.
TEST(CliNames, WordsWithControlCharactersNameNothing) {
  CliHarness h;
  const auto before = h.File("Default2.Tavik");
  for (const std::string word : {"mouse\n", "mouse\r", "\tmouse", "mou\x1bse", "1\n", "PX-2201\n"}) {
    SCOPED_TRACE(cli::Printable(word));
    CliRun r = h.Run({"profile", "set", word, "1", "dpi.1=800"});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_TRUE(Has(r.err, "unknown device")) << r.err;
  }
  EXPECT_EQ(h.File("Default2.Tavik"), before);
  EXPECT_EQ(h.Run({"lightsync", "set", "devices=mouse\n"}).rc, 2);
  EXPECT_EQ(h.Run({"lightsync", "set", "effect=all-light\n"}).rc, 2);
  // The same words without the control character are taken.
  EXPECT_EQ(h.Run({"profile", "set", "PX-2201", "1", "dpi.1=800"}).rc, 0);
  EXPECT_NE(h.File("Default2.Tavik"), before);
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
  CliRun declined = h.Run({"firmware", "update", "keyboard", "--allow-older"}, false, [&](cli::CliContext& ctx) {
    ctx.confirm = [&](const std::string& q) {
      questions.push_back(q);
      return false;
    };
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
  h.Run({"firmware", "update", "mouse", "--file", path.string()}, false, [&](cli::CliContext& ctx) {
    ctx.confirm = [&](const std::string& q) {
      questions.push_back(q);
      return false;
    };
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
