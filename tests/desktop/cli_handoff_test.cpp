// merovane-cli while the tray program runs: the command goes to the tray program, which runs it
// against its own devices and settings, and the tool prints its answer; the answer, the exit status
// and the files are those of a run of the tool alone. A peer that sends a malformed command gets
// nothing done; a tool that cannot hand its command over (its own emulated devices, another
// folder) is refused at once rather than sharing the devices or the folder.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <optional>

#include "app/instance_message.h"
#include "cli/folder_lock.h"
#include "core/files.h"
#include "process_rig.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRig;

struct CliResult {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs merovane-cli in `cwd` with the rig's environment (its desktop session and runtime folder).
CliResult RunCli(ProcessRig& rig, const fs::path& cwd, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnv = {}) {
  static int serial = 0;
  fs::path out = rig.dir.path() / ("cli" + std::to_string(serial) + ".out");
  fs::path err = rig.dir.path() / ("cli" + std::to_string(serial++) + ".err");
  pid_t pid = ::fork();
  if (pid == 0) {
    for (auto& [k, v] : rig.env) ::setenv(k.c_str(), v.c_str(), 1);
    for (auto& [k, v] : extraEnv) ::setenv(k.c_str(), v.c_str(), 1);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<std::string> argv{MEROVANE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv(cargs[0], cargs.data());
    ::_exit(121);
  }
  CliResult r;
  r.status = rig.Wait(pid, 30000);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// The profile files of the mouse, by name, with a digest of their bytes (a failure prints names
// and digests, not kilobytes of records).
std::map<std::string, size_t> MouseFiles(const fs::path& folder) {
  std::map<std::string, size_t> files;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".Tavik") files[e.path().filename().string()] = std::hash<std::string>{}(ReadAll(e.path()));
  return files;
}

bool SkinSetPresent() { return fs::exists(fs::path(MEROVANE_SKIN_DIR) / "skin_main.ini"); }

class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
    fs::create_directories(work());
  }
  fs::path work() const { return rig.dir.path() / "work"; }
  fs::path trayConfig() const { return rig.configDir(); }
  // The tray program, hidden, with emulated devices, once its devices are ready.
  pid_t StartTray() {
    pid_t pid = rig.Start("tray", {"--simulate", "--config-dir", trayConfig().string(), "Hide"});
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("tray").find("merovane: ready") != std::string::npos; }))
        << rig.Stderr("tray");
    // The emulated devices attach and are read on the tray's own loop.
    EXPECT_TRUE(rig.WaitFor([&] {
      CliResult list = Tool({"list", "--json"});
      return list.status == 0 && list.out.find("\"ready\": false") == std::string::npos;
    }));
    return pid;
  }
  // The tool as a script would call it while the tray runs: no devices of its own, no folder.
  CliResult Tool(std::vector<std::string> args) { return RunCli(rig, work(), args); }
  // The tool alone, with emulated devices of its own that keep their memory from run to run (as
  // the tray's do from command to command) and a folder of its own.
  CliResult Alone(const fs::path& config, std::vector<std::string> args) {
    args.insert(args.begin(), {"--simulate-state", (config.string() + "-devices"), "--config-dir", config.string()});
    return RunCli(rig, work(), args);
  }
  // Commands of the tool the tray program ran (its diagnostics say each).
  int RunsOfTheTray() {
    std::string err = rig.Stderr("tray");
    int n = 0;
    for (size_t at = err.find(kRan); at != std::string::npos; at = err.find(kRan, at + 1)) ++n;
    return n;
  }
  static constexpr const char* kRan = "merovane: ran a command of merovane-cli";
  ProcessRig rig;
};

TEST_F(HandOff, SameAnswersFilesAndStatusesAsARunAlone) {
  const fs::path aloneConfig = rig.dir.path() / "alone";
  struct Step {
    std::vector<std::string> args;
    int status;
  } steps[] = {
      {{"profile", "set", "mouse", "dpi.2=1650", "--json"}, 0},
      {{"profile", "show", "mouse", "--json"}, 0},
      {{"profile", "show", "mouse"}, 0},
      {{"profile", "show", "mouse", "7"}, 2},                    // usage error
      {{"macro", "show", "NoSuchMacro"}, 1},                      // the operation failed
      {{"profile", "export", "mouse", "0", "exported.Tavik"}, 0},  // relative to the tool's folder
  };
  std::vector<CliResult> alone;
  for (const Step& s : steps) {
    alone.push_back(Alone(aloneConfig, s.args));
    ASSERT_EQ(alone.back().status, s.status) << alone.back().err;
  }
  const std::string aloneExport = ReadAll(work() / "exported.Tavik");
  ASSERT_FALSE(aloneExport.empty());
  fs::remove(work() / "exported.Tavik");

  pid_t tray = StartTray();
  const int runs = RunsOfTheTray();
  for (size_t i = 0; i < std::size(steps); ++i) {
    CliResult handed = Tool(steps[i].args);
    SCOPED_TRACE(steps[i].args[0] + " " + steps[i].args[1]);
    EXPECT_EQ(handed.status, steps[i].status) << handed.err;
    EXPECT_EQ(handed.out, alone[i].out);
    EXPECT_EQ(handed.err, alone[i].err);
  }
  EXPECT_TRUE(ReadAll(work() / "exported.Tavik") == aloneExport) << "written where the tool runs";
  EXPECT_EQ(MouseFiles(trayConfig()), MouseFiles(aloneConfig));
  // The tray ran them against its own emulated mouse: the tool alone here has no devices at all.
  EXPECT_EQ(RunsOfTheTray(), runs + static_cast<int>(std::size(steps)));
  EXPECT_TRUE(rig.Running(tray));
}

TEST_F(HandOff, DeviceStateIsTheTraysAndOtherFoldersOrOwnDevicesAreRefused) {
  pid_t tray = StartTray();
  // What the tray's emulated keyboard holds, as the tool sees it.
  CliResult select = Tool({"profile", "select", "keyboard", "3"});
  ASSERT_EQ(select.status, 0) << select.err;
  CliResult show = Tool({"profile", "show", "keyboard", "--json"});
  EXPECT_NE(show.out.find("\"profile\": 3"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"active\": true"), std::string::npos) << show.out;
  // From a shell of another desktop session (or none, as over SSH) the devices are still the tray's.
  CliResult remote = RunCli(rig, work(), {"profile", "show", "keyboard", "--json"}, {{"DISPLAY", ""}});
  EXPECT_EQ(remote.out, show.out);

  auto before = MouseFiles(trayConfig());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"another folder", {"--config-dir", (rig.dir.path() / "other").string(), "profile", "set", "mouse", "dpi.1=800"},
       "keeps its settings in"},
      {"own emulated devices on the tray's folder",
       {"--simulate", "--config-dir", trayConfig().string(), "profile", "set", "mouse", "dpi.1=800"},
       "needs a folder of its own"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    CliResult r = Tool(c.args);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what << ": no lock wait";
  }
  EXPECT_EQ(MouseFiles(trayConfig()), before);
  // With a folder of its own, the tool's emulated devices are its business.
  EXPECT_EQ(Alone(rig.dir.path() / "own", {"profile", "show", "mouse"}).status, 0);
  EXPECT_TRUE(rig.Running(tray));
}

// A run of the tool holding the folder when the tray program starts is let finish first: the tray
// program says what it waits for, starts after it, and then holds the folder itself.
TEST_F(HandOff, TrayProgramWaitsForARunHoldingTheFolder) {
  fs::create_directories(trayConfig());
  const std::string lock = (trayConfig() / "merovane.lock").string();
  ASSERT_EQ(std::system(("flock " + lock + " sleep 2 >/dev/null 2>&1 &").c_str()), 0);
  ASSERT_TRUE(rig.WaitFor([&] { return std::system(("flock -n " + lock + " true").c_str()) != 0; }));
  rig.Start("tray", {"--simulate", "--config-dir", trayConfig().string(), "Hide"});
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Stderr("tray").find("is using the settings in") != std::string::npos; }));
  EXPECT_EQ(rig.Stderr("tray").find("merovane: ready"), std::string::npos) << "nothing started before the run ended";
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("tray").find("merovane: ready") != std::string::npos; }));
  auto holder = cli::FolderLock::ReadHolder(trayConfig());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->program, "merovane");
}

// Sends one raw frame to the tray's instance socket; the answers until the socket closes or the
// closing answer comes.
std::vector<InstanceMessage> SendRaw(const fs::path& socketPath, const std::vector<uint8_t>& frame) {
  std::vector<InstanceMessage> answers;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return answers;
  if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return answers;
  InstanceMessageReader reader;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    uint8_t buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0 || !reader.Feed(buf, static_cast<size_t>(n))) break;
    bool closing = false;
    while (auto m = reader.Next()) {
      closing = m->wParam != kHandOffStdout && m->wParam != kHandOffStderr;
      answers.push_back(*m);
    }
    if (closing) break;
  }
  ::close(fd);
  return answers;
}

TEST_F(HandOff, MalformedCommandsGetNothingDone) {
  pid_t tray = StartTray();
  auto before = MouseFiles(trayConfig());
  const int runs = RunsOfTheTray();
  HandOffRequest good;
  good.workDir = work().string();
  good.words = {"profile", "set", "mouse", "dpi.1=800"};
  auto body = EncodeHandOffRequest(good);
  auto frame = [](std::vector<uint8_t> payload, uint32_t code = kInstanceCommonCode) {
    return EncodeInstanceMessage(InstanceMessage{kMessageCommandLine, code, kInstanceGuard, std::move(payload)});
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"cut short", frame(std::vector<uint8_t>(body.begin(), body.end() - 2))},
      {"bytes left over", frame([&] { auto b = body; b.push_back(1); return b; }())},
      {"more words than sent", frame([&] { auto b = body; b[6] += 1; return b; }())},
      {"wrong code", frame(body, kInstanceDeleteCode)},
  };
  for (const Case& c : cases) {
    auto answers = SendRaw(rig.SocketFile(), c.frame);
    ASSERT_EQ(answers.size(), 1u) << c.what;
    EXPECT_EQ(answers[0].kind, kMessageCommandLine) << c.what;
    EXPECT_EQ(answers[0].wParam, kHandOffRefused) << c.what;
  }
  EXPECT_EQ(MouseFiles(trayConfig()), before);
  EXPECT_EQ(RunsOfTheTray(), runs);
  // The same request well formed is run, and answered with its output and status.
  auto answers = SendRaw(rig.SocketFile(), frame(body));
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back().wParam, kHandOffDone);
  EXPECT_EQ(answers.back().payload, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_NE(MouseFiles(trayConfig()), before);
  EXPECT_TRUE(rig.Running(tray));
}

// Files named on the command line that the system refuses or that are not plain files: each
// handed-over command fails with its message and status 1, and the tray program runs on (no
// command can end it).
TEST_F(HandOff, OddFileNamesEndOnlyTheCommandNeverTheTray) {
  pid_t tray = StartTray();
  const fs::path odd = work() / "odd";
  fs::create_directories(odd);
  fs::create_symlink("loop-b", odd / "loop-a");
  fs::create_symlink("loop-a", odd / "loop-b");
  fs::create_symlink(odd / "nowhere", odd / "dangling");
  ASSERT_EQ(::mkfifo((odd / "fifo").c_str(), 0600), 0);
  const std::string names[] = {
      (odd / std::string(256, 'n')).string(), (odd / std::string(4000, 'l')).string(), (odd / "loop-a").string(),
      (odd / "loop-a" / "x").string(), (odd / "fifo").string(), (odd / "dangling").string(), odd.string(),
  };
  const auto before = MouseFiles(trayConfig());
  for (const std::string& name : names) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"firmware", "update", "mouse", "--file", name, "--yes"},
             {"profile", "import", "mouse", "1", name},
             {"profile", "export", "mouse", "1", name},
             {"macro", "import", name},
         }) {
      CliResult r = Tool(args);
      SCOPED_TRACE(args[0] + " " + args[1] + " " + name.substr(0, 80));
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("merovane-cli: "), std::string::npos) << r.err;
      ASSERT_TRUE(rig.Running(tray));
    }
  }
  EXPECT_TRUE(fs::is_symlink(odd / "dangling"));
  EXPECT_EQ(fs::symlink_status(odd / "fifo").type(), fs::file_type::fifo);
  EXPECT_EQ(MouseFiles(trayConfig()), before);
  // The tray still answers and still owns its devices.
  CliResult list = Tool({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("PX-2201"), std::string::npos) << list.out;
  EXPECT_TRUE(rig.Running(tray));
}

// A change the tray cannot save is not reported as saved: the tool fails with status 1 and says
// which file, once; the tray says the problem once on stderr, however many commands meet it.
TEST_F(HandOff, AChangeTheTrayCannotSaveIsStatusOneAndSaidOnce) {
  pid_t tray = StartTray();
  // The settings folder goes away and a plain file takes its name: nothing can be written there.
  // (The tray may make its folder again meanwhile: that one is moved away too.)
  const fs::path moved = rig.dir.path() / "config-moved";
  const fs::path blocker = rig.dir.path() / "blocker";
  ASSERT_TRUE(WriteFileAtomic(blocker, std::string("not a folder")));
  fs::rename(trayConfig(), moved);
  for (int i = 0; ::rename(blocker.c_str(), trayConfig().c_str()) != 0; ++i) {
    ASSERT_LT(i, 50) << std::strerror(errno);
    fs::rename(trayConfig(), rig.dir.path() / ("config-again" + std::to_string(i)));
  }
  for (const char* value : {"dpi.1=800", "dpi.1=900"}) {
    CliResult r = Tool({"profile", "set", "mouse", "1", value});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("merovane-cli: cannot save " + trayConfig().string() + "/"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot save"), r.err.rfind("cannot save")) << "said once: " << r.err;
    EXPECT_EQ(r.out.find("saved"), std::string::npos) << r.out;
  }
  const std::string said = rig.Stderr("tray");
  const size_t first = said.find("merovane: cannot save ");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("merovane: cannot save ", first + 1), std::string::npos) << "said once:\n" << said;
  fs::remove(trayConfig());
  fs::rename(moved, trayConfig());
  // With the folder back, the next change is saved.
  CliResult saved = Tool({"profile", "set", "mouse", "1", "dpi.1=1000"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(rig.Running(tray));
}

}  // namespace
}  // namespace merovane
