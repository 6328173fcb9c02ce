// merovane-cli as a user runs it: emulated devices, devices in another process through the hid
// socket, and what it says about bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace merovane {
namespace {

struct Result {
  int status;
  std::string out;
};

Result RunShell(const std::string& command) {
  Result r{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Cli() { return MEROVANE_CLI_PATH; }

TEST(Cli, ListsTheEmulatedDevicesAsJson) {
  testing::TempDir dir;
  Result r = RunShell(Cli() + " --simulate --config-dir " + dir.path().string() + " list --json");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* row : {
           R"({"index": 0, "name": "PX-2202", "connected": true, "virtual": false, "firmwareVersion": "0.95", "supported": true, "ready": true})",
           R"({"index": 1, "name": "PX-2201", "connected": true, "virtual": false, "firmwareVersion": "1.18", "supported": true, "ready": true})",
           R"({"index": 2, "name": "PX-2203", "connected": true, "virtual": false, "firmwareVersion": "0.21", "supported": true, "ready": true})"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\nin\n" << r.out;
}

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
  Result r = RunShell("bash -c '" + script + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  Result out = RunShell("cat " + dir.path().string() + "/out.json");
  EXPECT_NE(out.out.find(R"("name": "PX-2203", "connected": true)"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(R"("name": "PX-2201", "connected": false)"), std::string::npos) << out.out;
  EXPECT_FALSE(std::filesystem::exists(sock)) << "the socket is removed when the program ends";
}

// Settings that cannot be kept are said once on stderr; the tool still does its work.
TEST(Cli, UnusableSettingsFolderIsSaidOnce) {
  testing::TempDir dir;
  RunShell("echo x > " + (dir.path() / "blocker").string());
  const std::string config = (dir.path() / "blocker" / "config").string();
  Result r = RunShell(Cli() + " --simulate --config-dir " + config + " list");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string said = "merovane-cli: the settings folder " + config + " cannot be created or written";
  size_t first = r.out.find(said);
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("merovane-cli: ", first + 1), std::string::npos) << "said once:\n" << r.out;
  EXPECT_NE(r.out.find("PX-2201"), std::string::npos) << r.out;
}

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
  for (auto& c : cases) {
    Result r = RunShell(Cli() + " --hid-socket " + c.path + " --config-dir " + dir.path().string() + " list");
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.out.find("cannot listen on the hid socket " + c.path + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace merovane
