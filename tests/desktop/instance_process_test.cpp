// The program started twice, as a user would: a second start shows the first and ends, "Destroy"
// ends the first, "DestroyDelete" removes exactly the program's files, a request with a wrong
// guard or from a broken stream changes nothing, and a lock or socket left by a crashed instance
// is taken over.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <set>

#include <QImage>

#include "app/instance_message.h"
#include "process_rig.h"
#include "ui/instance_channel.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::ProcessRig;

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  // A file the program is writing at this moment (its ".tmp" twin before the rename) is not yet
  // one of its settings; a snapshot taken during a save must not count it.
  for (auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.find(".tmp") == std::string::npos) out.insert(name);
  }
  return out;
}

bool SkinSetPresent() { return fs::exists(fs::path(MEROVANE_SKIN_DIR) / "skin_main.ini"); }

class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
  }
  // The first instance, hidden, with the emulated devices, once it listens for a second start.
  pid_t StartFirst(std::vector<std::string> extra = {"Hide"}) {
    std::vector<std::string> args{"--simulate", "--config-dir", rig.configDir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t pid = rig.Start("first", args);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("first").find("merovane: ready") != std::string::npos; }))
        << rig.Stderr("first");
    return pid;
  }
  std::vector<std::string> Config() { return {"--config-dir", rig.configDir().string()}; }
  ProcessRig rig;
};

TEST_F(Instance, SecondStartShowsTheFirstAndEnds) {
  pid_t first = StartFirst();
  EXPECT_EQ(rig.Stderr("first").find("window shown"), std::string::npos);
  pid_t second = rig.Start("second", Config());
  EXPECT_EQ(rig.Wait(second), 0);
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("first").find("window shown") != std::string::npos; }))
      << rig.Stderr("first");
  EXPECT_TRUE(rig.Running(first));
  EXPECT_EQ(rig.Stderr("second").find("ready"), std::string::npos) << "the second start never starts up";
}

TEST_F(Instance, DestroyEndsTheFirstAndKeepsTheSettings) {
  pid_t first = StartFirst();
  const auto before = FilesIn(rig.configDir());
  ASSERT_FALSE(before.empty());
  pid_t destroy = rig.Start("destroy", {"Destroy", "--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(destroy), 0);
  EXPECT_EQ(rig.Wait(first, 5000), 0) << "ended by itself, not by force";
  EXPECT_EQ(FilesIn(rig.configDir()), before);
  // Without a running instance "Destroy" ends at once and starts nothing.
  pid_t again = rig.Start("again", {"Destroy", "--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(again, 5000), 0);
  EXPECT_EQ(rig.Stderr("again").find("ready"), std::string::npos);
}

TEST_F(Instance, DestroyThatCannotReachTheFirstSaysSoAndChangesNothing) {
  pid_t first = StartFirst();
  const auto before = FilesIn(rig.configDir());
  // The first instance's socket is gone (removed by hand): it cannot be asked to end.
  ASSERT_TRUE(fs::remove(rig.SocketFile()));
  for (bool deleteToo : {false, true}) {
    SCOPED_TRACE(deleteToo ? "Destroy DestroyDelete" : "Destroy");
    std::vector<std::string> args{"Destroy", "--config-dir", rig.configDir().string()};
    if (deleteToo) args.insert(args.begin() + 1, "DestroyDelete");
    pid_t destroy = rig.Start("destroy", args);
    EXPECT_EQ(rig.Wait(destroy), 1);
    EXPECT_NE(rig.Stderr("destroy").find("could not be ended"), std::string::npos) << rig.Stderr("destroy");
    EXPECT_TRUE(rig.Running(first));
    EXPECT_EQ(FilesIn(rig.configDir()), before) << "the settings of a running instance are left alone";
  }
}

TEST_F(Instance, DestroyDeleteRemovesExactlyTheProgramsFiles) {
  for (bool foreign : {true, false}) {
    SCOPED_TRACE(foreign ? "with a file of the user's own" : "only the program's files");
    pid_t first = StartFirst();
    if (foreign) std::ofstream(rig.configDir() / "notes.txt") << "mine";
    auto files = FilesIn(rig.configDir());
    // What the program keeps there: the settings, Light Sync, the macro library, each model's
    // settings file and profiles.
    EXPECT_TRUE(files.count("lightSyncData.bin"));
    EXPECT_TRUE(files.count("macro.yor"));
    pid_t destroy = rig.Start("destroy", {"Destroy", "DestroyDelete", "--config-dir", rig.configDir().string()});
    EXPECT_EQ(rig.Wait(destroy), 0);
    EXPECT_EQ(rig.Wait(first, 5000), 0);
    if (foreign) {
      EXPECT_EQ(FilesIn(rig.configDir()), std::set<std::string>{"notes.txt"});
      fs::remove(rig.configDir() / "notes.txt");
    } else {
      EXPECT_FALSE(fs::exists(rig.configDir()));
    }
  }
  // "DestroyDelete" alone is no request at all: it starts the program normally.
  pid_t alone = rig.Start("alone", {"DestroyDelete", "Hide", "--simulate", "--config-dir", rig.configDir().string()});
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("alone").find("merovane: ready") != std::string::npos; }));
  EXPECT_TRUE(rig.Running(alone));
}

TEST_F(Instance, WrongGuardCodeOrStreamChangesNothing) {
  pid_t first = StartFirst();
  const auto before = FilesIn(rig.configDir());
  struct Case {
    uint16_t kind;
    uint32_t w, l;
  } cases[] = {
      {kMessageEnd, kInstanceCommonCode, kInstanceGuard + 1},
      {kMessageEnd, kInstanceDeleteCode ^ 0x100, kInstanceGuard},
      {kMessageShow, kInstanceDeleteCode, kInstanceGuard},
      {kMessageSwitchProfile, kInstanceCommonCode, kInstanceGuard},
  };
  for (const Case& c : cases) {
    InstanceReply reply = SendInstanceRequest(rig.SocketFile(), InstanceMessage{c.kind, c.w, c.l, {}}, 2000);
    EXPECT_TRUE(reply.connected);
    EXPECT_TRUE(reply.answered);
    EXPECT_FALSE(reply.accepted) << c.kind;
    EXPECT_EQ(reply.serverPid, first);
  }
  // A stream that is not ours is dropped.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, rig.SocketFile().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const char junk[] = "\x10\x00\x00\x00GARBAGE-GARBAGE-GARBAGE";
  ASSERT_GT(::write(fd, junk, sizeof junk), 0);
  char buf[8];
  EXPECT_LE(::read(fd, buf, sizeof buf), 0) << "closed without an answer";
  ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(rig.Running(first));
  EXPECT_EQ(FilesIn(rig.configDir()), before);
  EXPECT_EQ(rig.Stderr("first").find("window shown"), std::string::npos);
}

TEST_F(Instance, LockAndSocketOfACrashedInstanceAreTakenOver) {
  pid_t crashed = StartFirst();
  ::kill(crashed, SIGKILL);
  rig.Wait(crashed);
  ASSERT_TRUE(fs::exists(rig.SocketFile()));
  ASSERT_TRUE(fs::exists(rig.LockFile()));
  pid_t next = StartFirst();
  EXPECT_TRUE(rig.Running(next));
  pid_t second = rig.Start("second", Config());
  EXPECT_EQ(rig.Wait(second), 0);
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Stderr("first").find("window shown") != std::string::npos; }));
}

TEST(Program, MissingMainSkinEndsCleanlyWithTheFixedMessage) {
  ProcessRig rig;
  fs::create_directories(rig.dir.path() / "empty");
  rig.env["MEROVANE_DATA_DIR"] = (rig.dir.path() / "empty").string();
  pid_t p = rig.Start("noskin", {"--simulate", "--config-dir", rig.configDir().string()});
  EXPECT_EQ(rig.Wait(p), 1);
  EXPECT_NE(rig.Stderr("noskin").find("Application Init Fail!!"), std::string::npos);
  EXPECT_FALSE(fs::exists(rig.SocketFile())) << "the socket goes with the failed start";
}

TEST(Program, ScreenshotOfTheFirstDevice) {
  if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
  ProcessRig rig;
  fs::path shot = fs::path(MEROVANE_SCREENSHOT_DIR) / "merovane_screenshot_option.png";
  fs::remove(shot);
  pid_t p = rig.Start("shot", {"--simulate", "--config-dir", rig.configDir().string(), "--screenshot", shot.string()});
  ASSERT_EQ(rig.Wait(p), 0) << rig.Stderr("shot");
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 200);
  EXPECT_GT(image.height(), 200);
}

TEST(Program, UsageVersionAndBadOptions) {
  ProcessRig rig;
  EXPECT_EQ(rig.Wait(rig.Start("help", {"--help"})), 0);
  EXPECT_EQ(rig.Wait(rig.Start("version", {"--version"})), 0);
  EXPECT_EQ(rig.Wait(rig.Start("bad", {"--nonsense"})), 2);
  EXPECT_NE(rig.Stderr("bad").find("unknown option --nonsense"), std::string::npos);
  EXPECT_EQ(rig.Wait(rig.Start("missing", {"--config-dir"})), 2);
}

}  // namespace
}  // namespace merovane
