// Files named on the command line that are not plain files: names the system refuses, loops of
// links, folders, devices, FIFOs, sockets, links. Every command that reads or writes one fails
// with a message and exit status 1, leaves what is at the name as it was and changes nothing else;
// none of them ends the program (in the tray program a handed-over command runs inside it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "cli_harness.h"
#include "macros/macro_file.h"
#include "macros/macro_record.h"
#include "support/firmware_files.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::CliHarness;
using testing::CliRun;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<uint8_t> MacroFileBytes(const std::u16string& name) {
  MacroRecord r = NewMacroRecord();
  SetRecordName(r, name);
  const uint16_t words[] = {PressWord(EventSource::kKeyboard, 0x04), ReleaseWord(EventSource::kKeyboard, 0x04)};
  EXPECT_TRUE(ComposeMacro(r, words, u"1"));
  auto image = MacroFileImage(r);
  return {image.begin(), image.end()};
}

// What is at a name, as lstat sees it (a link by its target), to tell that nothing replaced it.
std::string WhatIsAt(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::string("nothing: ") + std::strerror(errno);
  std::string what = std::to_string(st.st_mode) + " dev " + std::to_string(st.st_rdev) + " size " +
                     std::to_string(S_ISREG(st.st_mode) ? st.st_size : 0);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    what += " -> " + fs::read_symlink(p, ec).string();
  }
  return what;
}

// A Unix socket bound at `p`, kept open for the test.
struct BoundSocket {
  int fd = -1;
  explicit BoundSocket(const fs::path& p) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind " << p;
  }
  ~BoundSocket() { ::close(fd); }
};

// Runs the command as an unprivileged user's file access would: root reads every file, so a file
// this user may not read needs the file-system identity of another user.
struct AsAnotherUser {
  bool active;
  explicit AsAnotherUser(bool on) : active(on && ::geteuid() == 0) {
    if (active) ::setfsuid(65534);
  }
  ~AsAnotherUser() {
    if (active) ::setfsuid(0);
  }
};

struct PathCase {
  const char* what;
  fs::path path;
  bool unprivileged = false;  // read as another user
};

class CliPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path d = h.Dir() / "odd";
    fs::create_directories(d);
    // Another user may pass through the test's folders, not read the unreadable file.
    fs::permissions(h.Dir(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::create_symlink("loop-b", d / "loop-a");
    fs::create_symlink("loop-a", d / "loop-b");
    fs::create_directories(d / "folder");
    ASSERT_TRUE(WriteFileAtomic(d / "unreadable", std::string(100, 'x')));
    fs::permissions(d / "unreadable", fs::perms::none);
    // A device node of our own where allowed; else the system's, which this user cannot replace.
    device = d / "device";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    socket = std::make_unique<BoundSocket>(d / "socket");
    fs::create_symlink(d / "nowhere", d / "dangling");
    cases = {
        {"a 4 KiB name", d / std::string(4096, 'n')},
        {"a 256-byte component", d / std::string(256, 'c') / "file"},
        {"a 256-byte file name", d / std::string(256, 'f')},
        {"a loop of links", d / "loop-a"},
        {"a loop of links as a folder", d / "loop-a" / "file"},
        {"a file this user may not read", d / "unreadable", true},
        {"a folder", d / "folder"},
        {"a device node", device},
        {"a FIFO", d / "fifo"},
        {"a socket", d / "socket"},
        {"a link to nothing", d / "dangling"},
    };
  }

  CliHarness h;
  fs::path device;
  std::unique_ptr<BoundSocket> socket;
  std::vector<PathCase> cases;
};

TEST_F(CliPaths, ReadingAnOddPathFailsWithAMessageAndChangesNothing) {
  const fs::path macro = h.Dir() / "Jump.macro";
  ASSERT_TRUE(WriteFileAtomic(macro, MacroFileBytes(u"Jump")));
  ASSERT_EQ(h.Run({"macro", "import", macro.string()}).rc, 0);
  const auto profiles = h.File("Default2.Tavik");
  const auto library = h.File("macro.yor");
  for (const PathCase& c : cases) {
    const std::string before = WhatIsAt(c.path);
    const std::vector<std::vector<std::string>> commands = {
        {"firmware", "update", "mouse", "--file", c.path.string(), "--yes"},
        {"profile", "import", "mouse", "1", c.path.string()},
        {"macro", "import", c.path.string()},
    };
    for (const auto& words : commands) {
      SCOPED_TRACE(std::string(c.what) + ": " + words[0] + " " + words[1]);
      h.ClearTraffic();
      CliRun r;
      {
        AsAnotherUser as(c.unprivileged);
        r = h.Run(words);
      }
      EXPECT_EQ(r.rc, 1) << r.err;
      EXPECT_TRUE(Has(r.err, "merovane-cli: ")) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(WhatIsAt(c.path), before);
      EXPECT_EQ(h.MouseProduct().Restarts(), 0);
      EXPECT_EQ(CliHarness::Commands(h.Mouse()), std::vector<int>{});
      EXPECT_EQ(h.File("Default2.Tavik"), profiles);
      EXPECT_EQ(h.File("macro.yor"), library);
    }
  }
  // The firmware file's trouble is named, not taken for a missing file.
  CliRun loop = h.Run({"firmware", "update", "mouse", "--file", (h.Dir() / "odd" / "loop-a").string(), "--yes"});
  EXPECT_TRUE(Has(loop.err, "Too many levels of symbolic links")) << loop.err;
  CliRun fifo = h.Run({"firmware", "update", "mouse", "--file", (h.Dir() / "odd" / "fifo").string(), "--yes"});
  EXPECT_TRUE(Has(fifo.err, "it is a FIFO, not a file")) << fifo.err;
  // The program goes on: the next command runs.
  EXPECT_EQ(h.Run({"list"}).rc, 0);
}

TEST_F(CliPaths, WritingToAnOddPathFailsAndNeverReplacesWhatIsThere) {
  const fs::path macro = h.Dir() / "Jump.macro";
  ASSERT_TRUE(WriteFileAtomic(macro, MacroFileBytes(u"Jump")));
  ASSERT_EQ(h.Run({"macro", "import", macro.string()}).rc, 0);
  // A link to a plain file is refused too: it is neither written through nor replaced.
  const fs::path target = h.Dir() / "odd" / "target.Tavik";
  ASSERT_TRUE(WriteFileAtomic(target, std::string("keep")));
  fs::create_symlink(target, h.Dir() / "odd" / "link.Tavik");
  cases.push_back({"a link to a file", h.Dir() / "odd" / "link.Tavik"});
  for (const PathCase& c : cases) {
    const std::string before = WhatIsAt(c.path);
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"profile", "export", "mouse", "1", c.path.string()},
             {"macro", "export", "Jump", c.path.string()},
         }) {
      SCOPED_TRACE(std::string(c.what) + ": " + words[0] + " " + words[1]);
      CliRun r;
      {
        AsAnotherUser as(c.unprivileged);
        r = h.Run(words);
      }
      EXPECT_EQ(r.rc, 1) << r.err;
      EXPECT_TRUE(Has(r.err, "nothing was exported")) << r.err;
      EXPECT_EQ(WhatIsAt(c.path), before);
    }
  }
  EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  CliRun link = h.Run({"profile", "export", "mouse", "1", (h.Dir() / "odd" / "link.Tavik").string()});
  EXPECT_TRUE(Has(link.err, "symbolic link")) << link.err;
  CliRun fifo = h.Run({"macro", "export", "Jump", (h.Dir() / "odd" / "fifo").string()});
  EXPECT_TRUE(Has(fifo.err, "it is a FIFO, not a file")) << fifo.err;
  // A plain file in the same folder is written as before.
  EXPECT_EQ(h.Run({"profile", "export", "mouse", "1", (h.Dir() / "odd" / "plain.Tavik").string()}).rc, 0);
  EXPECT_EQ(h.Run({"macro", "export", "Jump", (h.Dir() / "odd" / "plain.macro").string()}).rc, 0);
}

// Whatever a command meets, it ends that command with status 1 and a message; the program keeps
// running and its update machinery is free again.
TEST(CliBoundary, AnExceptionInACommandEndsOnlyThatCommand) {
  CliHarness h;
  // The built-in image is older than the mouse's firmware: --allow-older makes the tool ask.
  CliRun r = h.Run({"firmware", "update", "mouse", "--allow-older"}, false, [](cli::CliContext& ctx) {
    ctx.confirm = [](const std::string&) -> bool { throw std::runtime_error("the terminal went away"); };
  });
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(Has(r.err, "merovane-cli: firmware could not be completed: the terminal went away")) << r.err;
  EXPECT_EQ(h.program().FirmwareUpdate().CurrentUi(), nullptr);
  EXPECT_FALSE(h.program().FirmwareUpdate().UpdateLoopRunning);
  EXPECT_EQ(h.MouseProduct().Restarts(), 0);
  // The same update asked again runs to its end.
  CliRun again = h.Run({"firmware", "update", "mouse", "--allow-older", "--yes"});
  EXPECT_EQ(again.rc, 0) << again.err;
  EXPECT_GT(h.MouseProduct().Restarts(), 0);
}

}  // namespace
}  // namespace merovane

namespace merovane {
namespace {

// Files of the mouse's profiles, by name and bytes.
std::map<std::string, std::vector<uint8_t>> MouseFiles(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".Tavik") files[e.path().filename().string()] = *ReadFileBytes(e.path());
  return files;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A change the disk does not take is not "saved": the command fails with status 1 and says which
// file, once; what did happen (the device took it) is said with it.
TEST(CliSaves, AChangeTheDiskRefusesIsStatusOneAndSaidOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder this user may not write is made by acting as another user (root)";
  CliHarness h;
  const fs::path exported = h.Dir() / "exported.Tavik";
  ASSERT_EQ(h.Run({"profile", "set", "mouse", "2", "dpi.1=1200"}).rc, 0);
  ASSERT_EQ(h.Run({"profile", "export", "mouse", "2", exported.string()}).rc, 0);
  fs::permissions(h.Dir(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* said;
  } cases[] = {
      {"a setting of another profile", {"profile", "set", "mouse", "1", "dpi.1=800"}, "merovane-cli: cannot save "},
      {"a setting of the active profile",
       {"profile", "set", "mouse", "dpi.1=900"},
       "merovane-cli: PX-2201 took the change, but cannot save "},
      {"a button", {"assign", "mouse", "1", "button", "3", "Copy"}, "merovane-cli: cannot save "},
      {"an import", {"profile", "import", "mouse", "4", exported.string()}, "merovane-cli: cannot save "},
      // Profile 1 differs from the defaults by now.
      {"a reset", {"profile", "reset", "mouse", "1"}, "merovane-cli: cannot save "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = MouseFiles(h.Config());
    CliRun r;
    {
      // The settings folder is the test's; another user may read it, not write it.
      AsAnotherUser as(true);
      r = h.Run(c.words);
    }
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_TRUE(Has(r.err, c.said)) << r.err;
    EXPECT_EQ(Count(r.err, "cannot save"), 1u) << r.err;
    EXPECT_TRUE(Has(r.err, "the change is kept only until the program ends")) << r.err;
    EXPECT_FALSE(Has(r.out, "saved")) << r.out;
    EXPECT_EQ(MouseFiles(h.Config()), before);
    // With the folder writable again the same command is saved.
    CliRun again = h.Run(c.words);
    EXPECT_EQ(again.rc, 0) << again.err;
    EXPECT_EQ(again.err, "");
  }
}

}  // namespace
}  // namespace merovane
