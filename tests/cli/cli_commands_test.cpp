// The commands of merovane-cli against emulated products: the answer they print, the files they
// leave and the traffic each device saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cli_harness.h"
#include "core/ini_file.h"
#include "device/memory_protocol.h"
#include "keyboard/quorl_profile.h"
#include "macros/macro_library.h"
#include "mouse/tavik_profile.h"

namespace merovane {
namespace {

using testing::CliHarness;
using testing::CliRun;

// Plain substring test used on the command's stdout and stderr.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Linear search over the command codes an emulated device recorded.
bool HasCommand(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

TEST(CliCommands, ProfileCommandsReachFilesDeviceAndAnswer) {
  struct Case {
    std::vector<std::string> words;
    std::function<void(CliHarness&, const CliRun&)> check;
  };
  // Byte offset of DPI level 2 inside a whole profile file: the settings block's offset plus the
  // field's place within that block.
  const size_t dpi2 = TavikProfile::kSettingsOffset + tavik_settings::DpiValue(2);
  std::vector<Case> cases = {
      {{"profile", "set", "mouse", "dpi.2=1650"},
       [&](CliHarness& h, const CliRun& r) {
         // Rounded as the DPI box does on Apply: 1700, value code 16.
         EXPECT_TRUE(Has(r.out, "\"dpi.2\": 1700")) << r.out;
         // Profile 0 is active and stored as Default1.Tavik: profile files are numbered one above
         // the profile, as the cases below show (2→Default3, 3→Default4).
         EXPECT_TRUE(Has(r.out, "\"applied\": true")) << r.out;
         // In this file the DPI codes fit DPI/100 − 1: 800→7, 900→8, 1700→16, 2400→23.
         EXPECT_EQ(h.Mouse().Settings()[tavik_settings::DpiValue(2)], 16);
         auto file = h.File("Default1.Tavik");
         ASSERT_EQ(file.size(), TavikProfile::kSize);
         EXPECT_EQ(file[dpi2], 16);
         auto codes = CliHarness::Commands(h.Mouse());
         EXPECT_TRUE(HasCommand(codes, kCmdBeginWrite) && HasCommand(codes, kCmdWriteSettings) &&
                     HasCommand(codes, kCmdEndWrite));
         // Only the changed block is sent: the write session carries settings but no button data.
         EXPECT_FALSE(HasCommand(codes, kCmdWriteButtons)) << "only the settings block changed";
       }},
      {{"profile", "set", "mouse", "2", "dpi.2=800", "name=Desk"},
       [&](CliHarness& h, const CliRun& r) {
         // Not the active profile: saved only, the mouse is not written.
         EXPECT_TRUE(Has(r.out, "\"applied\": false")) << r.out;
         // Traffic was cleared before the run, so an empty list means the mouse got no command at
         // all.
         EXPECT_TRUE(CliHarness::Commands(h.Mouse()).empty());
         EXPECT_EQ(h.File("Default3.Tavik")[dpi2], 7);
         // The mouse keeps its own value; only Default3.Tavik got code 7.
         EXPECT_NE(h.Mouse().Settings()[tavik_settings::DpiValue(2)], 7);
       }},
      {{"profile", "select", "keyboard", "3"},
       [&](CliHarness& h, const CliRun& r) {
         EXPECT_TRUE(Has(r.out, "\"profile\": 3")) << r.out;
         // The selection is stored in the keyboard's ini under Setting/ActiveProfile; the -1
         // default makes a missing key fail the check.
         IniFile ini = IniFile::Load(h.Config() / "config_Quorl.ini");
         EXPECT_EQ(ini.ReadInteger("Setting", "ActiveProfile", -1), 3);
         EXPECT_EQ(h.program().Devices().Model(0)->ActiveProfile, 3);
         auto codes = CliHarness::Commands(h.Keyboard());
         EXPECT_TRUE(HasCommand(codes, kCmdBeginWrite) && HasCommand(codes, kCmdEndWrite));
         // The keyboard now holds profile 3 (its brightness was made different before).
         EXPECT_EQ(h.Keyboard().Settings()[quorl_settings::kBrightness], 2);
       }},
      {{"assign", "mouse", "button", "4", "launch", "/usr/bin/env"},
       [&](CliHarness& h, const CliRun& r) {
         EXPECT_TRUE(Has(r.out, "\"item\": \"AssignLaunch\"")) << r.out;
         auto file = h.File("Default1.Tavik");
         ASSERT_EQ(file.size(), TavikProfile::kSize);
         TavikProfile p;
         std::copy(file.begin(), file.end(), p.bytes.begin());
         EXPECT_EQ(p.LaunchPath(4), u"/usr/bin/env");
         // The launch entry's block is read back from the saved file to compare it with what the
         // mouse holds.
         AssignmentBlock b = EntryBlock(p.GetEntry(4));
         EXPECT_EQ(BlockEventWord(b, 0) & 0xFF, 0x84) << "launch the program of entry 4";
         // The launch block reached the mouse's button block 4.
         auto block = h.Mouse().ButtonBlock(4);
         // The file's block and the device's button block match byte for byte.
         EXPECT_TRUE(std::equal(b.begin(), b.end(), block.begin()));
         EXPECT_TRUE(HasCommand(CliHarness::Commands(h.Mouse()), kCmdWriteButtons));
       }},
      {{"assign", "mouse", "button", "1", "Copy"},
       [&](CliHarness& h, const CliRun& r) {
         EXPECT_TRUE(Has(r.out, "\"function\": \"Copy\"")) << r.out;
         // Byte 1 of a button block holds the function code.
         EXPECT_EQ(h.Mouse().ButtonBlock(1)[1], 36) << "function code of Copy";
       }},
      {{"profile", "show", "mouse"},
       [&](CliHarness&, const CliRun& r) {
         // show prints every setting and buttons 0 through 15 as JSON fields.
         for (const char* part : {"\"dpi.levels\": ", "\"report-rate\": ", "\"lift-off\": \"auto\"", "\"pointer-speed\": 10",
                                  "\"double-click\": 550", "\"effect\": ", "\"button.0\": \"Left Click\"",
                                  "\"button.15\": "})
           EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
       }},
  };
  // Each case gets a fresh harness, then profile 3 of the keyboard is changed and traffic cleared,
  // so the checks see only the case's own commands.
  for (auto& c : cases) {
    CliHarness h;
    // Profile 3 of the keyboard differs from the active one, so that selecting it shows.
    ASSERT_EQ(h.Run({"profile", "set", "keyboard", "3", "brightness=2"}).rc, 0);
    h.ClearTraffic();
    CliRun r = h.Run(c.words, true);
    std::string line;
    // The command words are joined only to label failure messages.
    for (auto& w : c.words) line += w + " ";
    ASSERT_EQ(r.rc, 0) << line << "\n" << r.err;
    c.check(h, r);
  }
}

TEST(CliCommands, BadInputIsRefusedAndChangesNothing) {
  struct Case {
    std::vector<std::string> words;
    int rc;
    std::vector<std::string> says;
  };
  // In these cases rc 2 marks words that cannot be parsed or are out of range, and rc 1 a
  // well-formed request the program refuses.
  std::vector<Case> cases = {
      {{"profile", "show", "toaster"}, 2, {"unknown device \"toaster\"", "mouse (PX-2201, 1)", "keyboard", "hub"}},
      {{"profile", "show", "mouse", "5"}, 2, {"profiles are numbered 0..4"}},
      {{"profile", "show", "mouse", "-1"}, 2, {"profiles are numbered 0..4"}},
      {{"profile", "set", "mouse", "colour.wheel=3"}, 2, {"unknown setting \"colour.wheel\"", "dpi.levels", "lift-off"}},
      {{"profile", "set", "mouse", "dpi.1=fast"}, 2, {"dpi.1 takes a DPI value"}},
      {{"profile", "set", "mouse", "report-rate=300"}, 2, {"125, 250, 500 or 1000"}},
      {{"profile", "set", "hub", "lighting=off", "speed=2"}, 1, {"lighting is off", "nothing changed"}},
      {{"profile", "set", "mouse", "effect=off", "brightness=2"}, 1, {"no brightness"}},
      {{"profile", "set", "mouse", "dpi.2"}, 2, {"not NAME=VALUE"}},
      {{"assign", "mouse", "button", "0", "Copy"}, 1, {"AT LEAST ONE BUTTON MUST BE"}},
      {{"assign", "keyboard", "key", "0", "DpiInc"}, 1, {"not offered"}},
      {{"assign", "mouse", "button", "16", "Copy"}, 2, {"button numbers are 0..15"}},
      {{"assign", "hub", "button", "0", "Copy"}, 2, {"no buttons"}},
      {{"assign", "mouse", "button", "3", "launch"}, 2, {"one non-empty program path"}},
      {{"assign", "mouse", "button", "3", "hotkey", "ctrl+nosuchkey"}, 2, {"unknown key"}},
      {{"assign", "mouse", "button", "3", "macro", "Nothing"}, 1, {"no macro \"Nothing\""}},
      {{"profile", "import", "mouse", "@/missing.Tavik"}, 1, {"nothing changed"}},
      {{"profile", "export", "mouse", "@/no-such-folder/x.Tavik"}, 1, {"cannot write", "does not exist"}},
      {{"profile", "export", "mouse", "@/macro.yor/x.Tavik"}, 1, {"cannot write"}},
      {{"profile", "frob", "mouse"}, 2, {"unknown profile command frob"}},
  };
  for (auto& c : cases) {
    CliHarness h;
    // "@" stands for the test's own folder.
    for (auto& w : c.words)
      if (!w.empty() && w[0] == '@') w = (h.Config() / w.substr(2)).string();
    // Snapshots taken before the run; every refused command must leave both files as they were and
    // start no write on the mouse.
    auto before = h.File("Default1.Tavik");
    auto hubBefore = h.File("Default1.Brisel");
    h.ClearTraffic();
    CliRun r = h.Run(c.words);
    std::string line;
    for (auto& w : c.words) line += w + " ";
    EXPECT_EQ(r.rc, c.rc) << line << "\n" << r.err;
    for (auto& s : c.says) EXPECT_TRUE(Has(r.err, s)) << line << ": " << s << "\n" << r.err;
    EXPECT_EQ(h.File("Default1.Tavik"), before) << line;
    EXPECT_EQ(h.File("Default1.Brisel"), hubBefore) << line;
    EXPECT_FALSE(HasCommand(CliHarness::Commands(h.Mouse()), kCmdBeginWrite)) << line;
  }
}

TEST(CliCommands, OutOfRangeValuesAreClampedWithAWarning) {
  CliHarness h;
  // Each value is beyond its limit or off its grid; the command still succeeds.
  CliRun r = h.Run({"profile", "set", "mouse", "dpi.0=20000", "angle-snapping=9", "double-click=600"}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"dpi.0\": 12000")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"angle-snapping\": 4")) << r.out;
  // The double-click slider moves in steps of 70 ms from 200.
  EXPECT_TRUE(Has(r.out, "\"double-click\": 550")) << r.out;
  EXPECT_TRUE(Has(r.err, "warning: dpi.0 20000 is taken as 12000")) << r.err;
  EXPECT_TRUE(Has(r.err, "angle-snapping 9 is outside 0..4")) << r.err;
  // Warnings go to stderr and are also listed in the JSON answer.
  EXPECT_TRUE(Has(r.out, "\"warnings\": [")) << r.out;
}

TEST(CliCommands, ImportAndExportAreByteExact) {
  CliHarness h;
  ASSERT_EQ(h.Run({"profile", "set", "mouse", "3", "dpi.1=2400", "name=Game"}).rc, 0);
  auto exported = h.Dir() / "game.Tavik";
  ASSERT_EQ(h.Run({"profile", "export", "mouse", "3", exported.string()}).rc, 0);
  // Exporting profile 3 copies Default4.Tavik exactly.
  EXPECT_EQ(ReadFileBytes(exported), ReadFileBytes(h.Config() / "Default4.Tavik"));
  // Into the active profile: saved and written to the mouse.
  CliRun r = h.Run({"profile", "import", "mouse", exported.string()}, true);
  ASSERT_EQ(r.rc, 0) << r.err;
  auto a = h.File("Default1.Tavik"), b = *ReadFileBytes(exported);
  ASSERT_EQ(a.size(), b.size());
  // The same record apart from nothing: the import is byte exact.
  EXPECT_EQ(a, b);
  // 2400 DPI becomes code 23 on the device.
  EXPECT_EQ(h.Mouse().Settings()[tavik_settings::DpiValue(1)], 23);
  // A damaged copy changes nothing.
  auto damaged = b;
  // One flipped byte is enough for the import to refuse the file with rc 1 and leave profile 2's
  // file unchanged.
  damaged[100] ^= 0xFF;
  ASSERT_TRUE(WriteFileAtomic(h.Dir() / "bad.Tavik", damaged));
  auto before = h.File("Default3.Tavik");
  EXPECT_EQ(h.Run({"profile", "import", "mouse", "2", (h.Dir() / "bad.Tavik").string()}).rc, 1);
  EXPECT_EQ(h.File("Default3.Tavik"), before);
  // The program's own files are never imported or exported over.
  CliRun own = h.Run({"profile", "export", "mouse", "2", (h.Config() / "Default1.Tavik").string()});
  EXPECT_EQ(own.rc, 1);
  EXPECT_TRUE(Has(own.err, "own profile files")) << own.err;
}

TEST(CliCommands, ADeviceThatIsNotConnectedKeepsItsActiveProfile) {
  // The harness starts with the mouse not connected.
  CliHarness h(false);
  // Another profile can be prepared; the active one belongs to the device.
  EXPECT_EQ(h.Run({"profile", "set", "mouse", "1", "dpi.0=900"}).rc, 0);
  EXPECT_EQ(h.File("Default2.Tavik")[TavikProfile::kSettingsOffset + tavik_settings::DpiValue(0)], 8);
  // Changing the active profile or selecting another needs the device, so both give rc 1.
  CliRun r = h.Run({"profile", "set", "mouse", "dpi.0=900"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Has(r.err, "not connected")) << r.err;
  EXPECT_EQ(h.Run({"profile", "select", "mouse", "1"}).rc, 1);
}

TEST(CliCommands, ADeviceUnpluggedDuringTheWriteFailsWithTheFilesWhole) {
  CliHarness h;
  // The emulated mouse drops off when it receives the settings write.
  h.Mouse().Faults().unplugOnCommand = kCmdWriteSettings;
  CliRun r = h.Run({"profile", "set", "mouse", "dpi.2=1650"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Has(r.err, "did not take the change")) << r.err;
  auto file = h.File("Default1.Tavik");
  ASSERT_EQ(file.size(), TavikProfile::kSize);
  // The file already holds the full, correctly sized record with code 16 even though the device
  // write failed.
  EXPECT_EQ(file[TavikProfile::kSettingsOffset + tavik_settings::DpiValue(2)], 16) << "the file holds the change";
}

}  // namespace
}  // namespace merovane
