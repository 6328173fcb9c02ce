// merovane-cli as a user runs it: emulated devices, devices in another process through the hid
// socket, and what it says about bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "macros/macro_file.h"
#include "macros/macro_library.h"
#include "macros/macro_record.h"
#include "mouse/tavik_profile.h"
#include "support/firmware_files.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// status is the command's exit code, or -1 when it could not be started or did not exit normally.
// out holds stdout and stderr together.
struct Result {
  int status;
  std::string out;
};

// Runs command through popen with " 2>&1" appended, so every message lands in out. The child's
// output is read to the end before pclose reaps it.
Result RunShell(const std::string& command) {
  Result r{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  // A child ended by a signal gives -1, not a code, so it never matches an expected 0, 1 or 2.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Cli() { return MEROVANE_CLI_PATH; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each row must appear exactly as written, so key order and spacing are checked too. Indexes 0, 1
// and 2 are the keyboard, mouse and hub with their firmware versions.
TEST(Cli, ListsTheEmulatedDevicesAsJson) {
  testing::TempDir dir;
  Result r = RunShell(Cli() + " --simulate --config-dir " + dir.path().string() + " list --json");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* row : {
           R"({"index": 0, "name": "PX-2202", "connected": true, "virtual": false, "firmwareVersion": "0.95", "supported": true, "ready": true, "pendingEdits": false})",
           R"({"index": 1, "name": "PX-2201", "connected": true, "virtual": false, "firmwareVersion": "1.18", "supported": true, "ready": true, "pendingEdits": false})",
           R"({"index": 2, "name": "PX-2203", "connected": true, "virtual": false, "firmwareVersion": "0.21", "supported": true, "ready": true, "pendingEdits": false})"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\nin\n" << r.out;
}

// Every case must exit 2 and print the usage line. The empty case runs the binary with no
// arguments at all.
TEST(Cli, BadCommandLinesAreRefusedWithUsage) {
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"", "no command given"},
      {"frobnicate", "unknown command frobnicate"},
      {"--wait abc list", "--wait needs milliseconds"},
      {"--wait -5 list", "--wait needs milliseconds"},
      {"--hid-socket", "--hid-socket needs a path"},
      {"--colour list", "unknown option --colour"},
      {"list extra", "unexpected argument extra"},
      {"--simulate-state", "--simulate-state needs a folder"},
      {"--lock-wait x list", "--lock-wait needs milliseconds"},
  };
  for (auto& c : cases) {
    Result r = RunShell(Cli() + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find("usage: merovane-cli"), std::string::npos) << c.args;
  }
}

TEST(Cli, DevicesOfAnotherProcessArriveThroughTheHidSocket) {
  testing::TempDir dir;
  std::string sock = (dir.path() / "hid.sock").string();
  std::string config = (dir.path() / "config").string();
  // The emulator connects as soon as the program listens; the program lists after its wait.
  std::string script = Cli() + " --hid-socket " + sock + " --config-dir " + config +
                       " --wait 2500 list --json > " + dir.path().string() + "/out.json & "
                       "for i in $(seq 100); do [ -S " + sock + " ] && break; sleep 0.02; done; " +
                       MEROVANE_EMULATOR_PATH + " --hid-socket " + sock + " px2203 >/dev/null; wait";
  // The script runs under bash -c inside single quotes, so the paths it holds must contain none.
  // Its status is that of the closing wait, so the program's list is read back from out.json.
  Result r = RunShell("bash -c '" + script + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  Result out = RunShell("cat " + dir.path().string() + "/out.json");
  // Only the hub comes through the socket; the mouse is still listed, as not connected.
  EXPECT_NE(out.out.find(R"("name": "PX-2203", "connected": true)"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(R"("name": "PX-2201", "connected": false)"), std::string::npos) << out.out;
  // Checked after the script's wait, so the program has ended by then.
  EXPECT_FALSE(std::filesystem::exists(sock)) << "the socket is removed when the program ends";
}

// Settings that cannot be kept are said once on stderr; the tool still does its work.
TEST(Cli, UnusableSettingsFolderIsSaidOnce) {
  testing::TempDir dir;
  // blocker is a plain file, so blocker/config can never be created as a folder.
  RunShell("echo x > " + (dir.path() / "blocker").string());
  const std::string config = (dir.path() / "blocker" / "config").string();
  Result r = RunShell(Cli() + " --simulate --config-dir " + config + " list");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string said = "merovane-cli: the settings folder " + config + " cannot be created or written";
  size_t first = r.out.find(said);
  EXPECT_NE(first, std::string::npos) << r.out;
  // Any further "merovane-cli: " line after the first one fails the test. The device list must
  // still be printed, with status 0.
  EXPECT_EQ(r.out.find("merovane-cli: ", first + 1), std::string::npos) << "said once:\n" << r.out;
  EXPECT_NE(r.out.find("PX-2201"), std::string::npos) << r.out;
}

// A change that cannot be saved is status 1, and the problem is said once: by the command, which
// names the file, not again as the folder's problem.
TEST(Cli, AChangeThatCannotBeSavedIsStatusOneAndSaidOnce) {
  testing::TempDir dir;
  RunShell("echo x > " + (dir.path() / "blocker").string());
  const std::string config = (dir.path() / "blocker" / "config").string();
  // This uses the same blocked folder, but the command has to write a profile, so the failure
  // becomes exit status 1.
  Result r = RunShell(Cli() + " --simulate --config-dir " + config + " profile set mouse 1 dpi.1=800");
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string said = "merovane-cli: cannot save " + config + "/";
  size_t first = r.out.find(said);
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("merovane-cli: ", first + 1), std::string::npos) << "said once:\n" << r.out;
  // "saved" must not appear anywhere in the output, not even in a message that says the save
  // failed.
  EXPECT_EQ(r.out.find("saved"), std::string::npos) << r.out;
}

// The cases are a regular file at the socket's name, a folder that does not exist, and a name too
// long for a Unix socket address. The last is a temp folder plus 120 bytes, which is beyond the
// 108-byte sun_path limit on Linux.
TEST(Cli, RefusedHidSocketSaysWhy) {
  testing::TempDir dir;
  RunShell("echo keep > " + (dir.path() / "plain").string());
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {(dir.path() / "plain").string(), "a file that is not a socket is in the way"},
      {(dir.path() / "no-folder" / "hid.sock").string(), "does not exist"},
      {(dir.path() / std::string(120, 'x')).string(), "too long"},
  };
  // Each case must exit 1 and name the path, followed by its reason.
  for (auto& c : cases) {
    Result r = RunShell(Cli() + " --hid-socket " + c.path + " --config-dir " + dir.path().string() + " list");
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.out.find("cannot listen on the hid socket " + c.path + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

// The emulated devices keep their memory from run to run: what one run writes, the next reads
// back from the device, even with a fresh configuration folder.
TEST(Cli, SimulatedDevicesKeepTheirMemoryAcrossRuns) {
  testing::TempDir dir;
  std::string state = (dir.path() / "state").string();
  // Both runs share the --simulate-state folder, where each emulated device keeps its memory in a
  // file named after it.
  std::string base = Cli() + " --simulate --simulate-state " + state;
  Result set = RunShell(base + " --config-dir " + (dir.path() / "a").string() + " profile set mouse dpi.2=1650");
  ASSERT_EQ(set.status, 0) << set.out;
  auto memory = ReadFileBytes(dir.path() / "state" / "PX-2201.memory");
  ASSERT_TRUE(memory);
  // 1650 is written to the device's memory as 16 at the DPI 2 slot.
  EXPECT_EQ((*memory)[tavik_settings::DpiValue(2)], 16);
  // A second configuration folder means nothing can come from saved settings: the 1700 shown is
  // read back from the device's memory.
  Result show = RunShell(base + " --config-dir " + (dir.path() / "b").string() + " profile show mouse --json");
  ASSERT_EQ(show.status, 0) << show.out;
  EXPECT_TRUE(Has(show.out, "\"dpi.2\": 1700")) << show.out;
}

TEST(Cli, FirmwareUpdateOfASimulatedMouseFromAHexFile) {
  testing::TempDir dir;
  FirmwareImage image = testing::MakeKind1Image("Dunmere(QX7110)-Tavik", 0x0142);
  // The file name carries the version 0x0142 and the image's sum. The test makes these match the
  // image so that the file passes its checks.
  auto hex = dir.path() / testing::FirmwareFileName("Dunmere-Tavik-QX7110-", 0x0142, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(hex, testing::ImageToHex(image)));
  std::string base = Cli() + " --simulate --simulate-state " + (dir.path() / "state").string() + " --config-dir " +
                     (dir.path() / "config").string();
  Result r = RunShell(base + " firmware update mouse --file " + hex.string() + " --yes");
  ASSERT_EQ(r.status, 0) << r.out;
  // Not a terminal: plain lines, no bar.
  EXPECT_TRUE(Has(r.out, "progress 100%")) << r.out;
  EXPECT_TRUE(Has(r.out, "Firmware update is successful.")) << r.out;
  // A carriage return would mean a redrawn progress bar, which must not appear when the output is
  // not a terminal.
  EXPECT_FALSE(Has(r.out, "\r")) << r.out;
  auto flash = ReadFileBytes(dir.path() / "state" / "PX-2201.flash");
  ASSERT_TRUE(flash);
  // The flash file covers a 64 KiB address space; only 0x8000 to 0xF000 is compared with the
  // image.
  ASSERT_EQ(flash->size(), 0x10000u);
  for (uint32_t a = 0x8000; a < 0xF000; ++a) ASSERT_EQ((*flash)[a], image.Bytes[a]) << a;
  // Because the state folder is shared, a fresh run reads version 1.42 back from the flashed
  // device.
  Result list = RunShell(base + " list --json");
  EXPECT_TRUE(Has(list.out, R"("name": "PX-2201", "connected": true, "virtual": false, "firmwareVersion": "1.42")")) << list.out;
}

// A device stuck in its bootloader is found, said so, and recovered without a question asked of
// anyone: the mouse from the built-in image, the hub from a file.
TEST(Cli, DevicesStuckInTheirBootloaderAreRecovered) {
  testing::TempDir dir;
  // Both the mouse and the hub come up stuck. A stuck device is listed as not connected, yet an
  // update is still offered for it.
  std::string base = Cli() + " --simulate --simulate-stuck mouse,hub --config-dir " + (dir.path() / "config").string();
  Result check = RunShell(base + " firmware check --json");
  ASSERT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(Has(check.out, "\"name\": \"PX-2201\",\n    \"connected\": false")) << check.out;
  EXPECT_TRUE(Has(check.out, "\"updateOffered\": true,\n    \"inBootloader\": true")) << check.out;
  Result text = RunShell(base + " firmware check");
  EXPECT_TRUE(Has(text.out, "PX-2201  in its bootloader")) << text.out;
  EXPECT_TRUE(Has(text.out, "PX-2203  in its bootloader")) << text.out;

  Result mouse = RunShell(base + " firmware update mouse --yes --json");
  ASSERT_EQ(mouse.status, 0) << mouse.out;
  // A device in its bootloader reports no running firmware, so the previous version is null. It is
  // then recovered from the built-in 1.00 image.
  EXPECT_TRUE(Has(mouse.out, R"("previousVersion": null)")) << mouse.out;
  EXPECT_TRUE(Has(mouse.out, R"("recovered": true)")) << mouse.out;
  EXPECT_TRUE(Has(mouse.out, R"("firmwareVersion": "1.00")")) << mouse.out;

  // The hub has no built-in image, so it needs a file; version 0x0025 is shown as 0.25.
  FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0x9000);
  auto hex = dir.path() / testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum);
  ASSERT_TRUE(WriteFileAtomic(hex, testing::ImageToHex(image)));
  Result hub = RunShell(base + " firmware update hub --file " + hex.string() + " --yes --json");
  ASSERT_EQ(hub.status, 0) << hub.out;
  EXPECT_TRUE(Has(hub.out, R"("recovered": true)")) << hub.out;
  EXPECT_TRUE(Has(hub.out, R"("firmwareVersion": "0.25")")) << hub.out;

  // An unknown name given to --simulate-stuck is a command-line error with status 2.
  Result bad = RunShell(base + " --simulate-stuck lamp list");
  EXPECT_EQ(bad.status, 2) << bad.out;
  EXPECT_TRUE(Has(bad.out, "unknown device lamp")) << bad.out;
}

// The same commands against a mouse living in another process, through the hid socket.
TEST(Cli, CommandsReachADeviceOfAnotherProcess) {
  testing::TempDir dir;
  std::string sock = (dir.path() / "hid.sock").string();
  std::string config = (dir.path() / "config").string();
  // The run ends as soon as the device it names is ready, or after the wait.
  auto run = [&](const std::string& command) {
    std::string script = "(" + Cli() + " --hid-socket " + sock + " --config-dir " + config + " --wait 10000 " + command +
                         " > " + dir.path().string() + "/out.txt 2>&1; echo $? > " + dir.path().string() + "/rc.txt) & "
                         "for i in $(seq 100); do [ -S " + sock + " ] && break; sleep 0.02; done; " +
                         MEROVANE_EMULATOR_PATH + " --hid-socket " + sock + " px2201 >/dev/null; wait";
    RunShell("bash -c '" + script + "'");
    Result r{-1, RunShell("cat " + dir.path().string() + "/out.txt").out};
    r.status = std::atoi(RunShell("cat " + dir.path().string() + "/rc.txt").out.c_str());
    return r;
  };
  Result set = run("profile set mouse dpi.2=1650 --json");
  ASSERT_EQ(set.status, 0) << set.out;
  EXPECT_TRUE(Has(set.out, "\"dpi.2\": 1700")) << set.out;
  EXPECT_TRUE(Has(set.out, "\"applied\": true")) << set.out;
  // The saved profile holds the same byte 16 as the device's memory: its settings block starts at
  // kSettingsOffset in Default1.Tavik.
  auto file = ReadFileBytes(dir.path() / "config" / "Default1.Tavik");
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)[TavikProfile::kSettingsOffset + tavik_settings::DpiValue(2)], 16);
  Result assign = run("assign mouse button 4 launch /usr/bin/env --json");
  ASSERT_EQ(assign.status, 0) << assign.out;
  EXPECT_TRUE(Has(assign.out, "\"applied\": true")) << assign.out;
  // The keyboard is not there (the run waits its full time for it): nothing is done.
  Result absent = run("--wait 1500 profile select keyboard 3");
  EXPECT_EQ(absent.status, 1) << absent.out;
  EXPECT_TRUE(Has(absent.out, "PX-2202 is not connected")) << absent.out;
}

// The emulator tool's devices carry their bootloaders: a mouse that comes up stuck in its
// bootloader in another process is recovered through the hid socket, and comes back there.
TEST(Cli, StuckMouseOfTheEmulatorToolIsRecoveredThroughTheHidSocket) {
  testing::TempDir dir;
  std::string sock = (dir.path() / "hid.sock").string();
  std::string script = "(" + Cli() + " --hid-socket " + sock + " --config-dir " + (dir.path() / "config").string() +
                       " --wait 10000 firmware update mouse --yes --json > " + dir.path().string() +
                       "/out.txt 2>&1; echo $? > " + dir.path().string() + "/rc.txt) & "
                       "for i in $(seq 100); do [ -S " + sock + " ] && break; sleep 0.02; done; " +
                       MEROVANE_EMULATOR_PATH + " --hid-socket " + sock + " --stuck px2201 px2201 > " +
                       dir.path().string() + "/emulator.txt; wait";
  RunShell("bash -c '" + script + "'");
  std::string out = RunShell("cat " + dir.path().string() + "/out.txt").out;
  EXPECT_EQ(std::atoi(RunShell("cat " + dir.path().string() + "/rc.txt").out.c_str()), 0) << out;
  EXPECT_TRUE(Has(out, "\"recovered\": true")) << out;
  EXPECT_TRUE(Has(out, "\"firmwareVersion\": \"1.00\"")) << out;
  std::string emulator = RunShell("cat " + dir.path().string() + "/emulator.txt").out;
  EXPECT_TRUE(Has(emulator, "PX-2201 connected")) << emulator;
  EXPECT_TRUE(Has(emulator, "stuck in its bootloader")) << emulator;
}

// A device named after --stuck is connected too: "--stuck px2201 px2202" is a stuck mouse and a
// keyboard.
TEST(Cli, EmulatorToolConnectsAStuckDeviceBesideTheOthersNamed) {
  testing::TempDir dir;
  std::string sock = (dir.path() / "hid.sock").string();
  std::string script = "(" + Cli() + " --hid-socket " + sock + " --config-dir " + (dir.path() / "config").string() +
                       " --wait 2500 firmware check --json > " + dir.path().string() + "/out.txt 2>&1) & "
                       "for i in $(seq 100); do [ -S " + sock + " ] && break; sleep 0.02; done; " +
                       MEROVANE_EMULATOR_PATH + " --hid-socket " + sock + " --stuck px2201 px2202 > " +
                       dir.path().string() + "/emulator.txt; wait";
  RunShell("bash -c '" + script + "'");
  std::string emulator = RunShell("cat " + dir.path().string() + "/emulator.txt").out;
  EXPECT_TRUE(Has(emulator, "PX-2201 connected")) << emulator;
  EXPECT_TRUE(Has(emulator, "stuck in its bootloader")) << emulator;
  EXPECT_TRUE(Has(emulator, "PX-2202 connected")) << emulator;
  std::string out = RunShell("cat " + dir.path().string() + "/out.txt").out;
  // Started with --stuck px2201 px2202, the mouse shows as stuck in its bootloader while the
  // keyboard beside it shows as connected.
  EXPECT_TRUE(Has(out, "\"name\": \"PX-2201\",\n    \"connected\": false")) << out;
  EXPECT_TRUE(Has(out, "\"updateOffered\": true,\n    \"inBootloader\": true")) << out;
  EXPECT_TRUE(Has(out, "\"name\": \"PX-2202\",\n    \"connected\": true")) << out;
}

// One run at a time owns a configuration folder: a second one waits, or gives up clearly.
TEST(Cli, TwoRunsOnOneFolderTakeTurns) {
  testing::TempDir dir;
  std::string config = (dir.path() / "config").string();
  for (const char* name : {"One", "Two"}) {
    MacroRecord r = NewMacroRecord();
    // The pointer range copies the three ASCII letters of each name into the UTF-16 name.
    SetRecordName(r, std::u16string(name, name + 3));
    const uint16_t words[] = {PressWord(EventSource::kKeyboard, 0x04), ReleaseWord(EventSource::kKeyboard, 0x04)};
    ASSERT_TRUE(ComposeMacro(r, words, u"1"));
    auto image = MacroFileImage(r);
    ASSERT_TRUE(WriteFileAtomic(dir.path() / (std::string(name) + ".macro"), std::span<const uint8_t>(image)));
  }
  std::string base = Cli() + " --simulate --config-dir " + config;
  // Both imports run at once on one folder. Both macros are in the library only if the runs take
  // turns and neither overwrites the other's write.
  Result both = RunShell("bash -c '" + base + " macro import " + (dir.path() / "One.macro").string() + " & " + base +
                         " macro import " + (dir.path() / "Two.macro").string() + "; wait'");
  MacroLibrary library(config);
  library.LoadMacroLibrary(false);
  EXPECT_EQ(library.Count(), 2) << both.out;
  EXPECT_GE(library.FindMacroByName(u"One"), 0);
  EXPECT_GE(library.FindMacroByName(u"Two"), 0);

  // While another program holds the folder, a run with a short wait gives up and changes nothing.
  auto before = ReadFileBytes(dir.path() / "config" / "macro.yor");
  // flock holds merovane.lock for as long as the inner command runs. With a 300 ms lock wait that
  // command gives up with status 1, and macro.yor stays byte for byte as before.
  Result held = RunShell("flock " + config + "/merovane.lock -c '" + Cli() + " --simulate --config-dir " + config +
                         " --lock-wait 300 macro delete One'");
  EXPECT_EQ(held.status, 1);
  EXPECT_TRUE(Has(held.out, "another program still uses the settings")) << held.out;
  EXPECT_EQ(ReadFileBytes(dir.path() / "config" / "macro.yor"), before);

  // A run that keeps the folder a while (it waits for devices that never come) is waited for, and
  // the waiting run says whom it waits for. (A private desktop session: no tray program there.)
  std::string run = (dir.path() / "run").string();
  // A background run holds the folder for up to 3000 ms. The loop waits up to 300 times 10 ms,
  // until the lock file names merovane-cli, before the delete starts. That delete must then wait,
  // say whom it waits for, and still end with status 0.
  std::string script = "mkdir -m 700 " + run + "; export XDG_RUNTIME_DIR=" + run + "; " + Cli() + " --config-dir " +
                       config + " --wait 3000 list >/dev/null 2>&1 & for i in $(seq 300); do grep -q merovane-cli " +
                       config + "/merovane.lock 2>/dev/null && break; sleep 0.01; done; " + base +
                       " macro delete One; echo status=$?; wait";
  Result waited = RunShell("bash -c '" + script + "'");
  EXPECT_TRUE(Has(waited.out, "status=0")) << waited.out;
  EXPECT_TRUE(Has(waited.out, "merovane-cli: merovane-cli (process ")) << waited.out;
  EXPECT_TRUE(Has(waited.out, "is using the settings in " + config + "; waiting for it")) << waited.out;
  // The delete happened after the wait: only Two is left.
  library.LoadMacroLibrary(false);
  EXPECT_EQ(library.Count(), 1);
  EXPECT_LT(library.FindMacroByName(u"One"), 0);
}

}  // namespace
}  // namespace merovane
