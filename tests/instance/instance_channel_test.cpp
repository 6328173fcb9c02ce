// The instance socket on its own: it outlives accept errors (no descriptor left), keeps the number
// of peers within its cap, lets idle peers go, and never carries a request out inside the
// socket's own signal, even when the request runs a loop of its own while its peer goes away.
// Then the tray program's window comes back at a second start while a device is still being read
// and no tray is there to come back through.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <future>
#include <thread>

#include <QEventLoop>

#include "instance_rig.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using namespace merovane::testing;

int Connect(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Send(int fd, const InstanceMessage& m) {
  auto frame = EncodeInstanceMessage(m);
  return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// What the peer has been sent so far (without waiting); nothing when it has not all come yet.
std::optional<InstanceMessage> Answer(int fd, InstanceMessageReader& reader) {
  uint8_t buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reader.Feed(buf, static_cast<size_t>(n));
  }
  return reader.Next();
}

// True once the program has closed the peer's end.
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

class Channel : public ::testing::Test {
 protected:
  fs::path SocketPath() const { return dir.path() / "instance.sock"; }
  TempDir dir;
};

TEST_F(Channel, AnAcceptErrorIsRetriedAndTheSocketStays) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need descriptors of their own, and this test leaves none";
#endif
  InstanceServer server;
  int shows = 0;
  server.OnRequest = [&](const InstanceMessage& m) { return m.kind == kMessageShow && ++shows > 0; };
  ASSERT_TRUE(server.Listen(SocketPath()));
  // The peer's own descriptor exists before the program runs out of them.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // No descriptor number is free below the limit: the program's next accept fails with EMFILE.
  int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, SocketPath().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_TRUE(Send(fd, Request(kMessageShow)));
  const bool failed = PumpUntil([&] { return server.AcceptErrors() >= 2; }, 5000);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(failed) << "accept never failed";
  EXPECT_TRUE(fs::exists(SocketPath())) << "the socket file went with the failed accept";
  EXPECT_TRUE(server.Listening());
  // With descriptors back the waiting peer is taken and answered, and new peers are too.
  InstanceMessageReader reader;
  std::optional<InstanceMessage> answer;
  ASSERT_TRUE(PumpUntil([&] { return (answer = Answer(fd, reader)).has_value(); }, 5000));
  EXPECT_EQ(answer->kind, kMessageShow);
  EXPECT_EQ(answer->wParam, 1u);
  ::close(fd);
  auto second = std::async(std::launch::async, [&] { return SendInstanceRequest(SocketPath(), Request(kMessageShow), 5000); });
  ASSERT_TRUE(PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(second.get().accepted);
  EXPECT_EQ(shows, 2);
}

TEST_F(Channel, PeersAreCappedAndIdlePeersLetGo) {
  InstanceServer::Limits limits;
  limits.maxPeers = 4;
  limits.idleMs = 400;
  InstanceServer server(limits);
  // Commands are held unanswered: their peers wait for an answer and keep their place.
  std::vector<InstancePeer> held;
  server.OnCommand = [&](const InstanceMessage&, InstancePeer peer) { held.push_back(peer); };
  server.OnRequest = [](const InstanceMessage&) { return true; };
  ASSERT_TRUE(server.Listen(SocketPath()));

  // A crowd of idle peers never takes more than the cap; the newest is kept each time.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(Connect(SocketPath()));
    ASSERT_GE(idle.back(), 0);
    ASSERT_TRUE(PumpUntil([&] { return server.Peers() >= std::min(i + 1, limits.maxPeers) && server.LetGo() >= i + 1 - limits.maxPeers; }));
    EXPECT_LE(server.Peers(), limits.maxPeers);
  }
  EXPECT_TRUE(ClosedByServer(idle.front()));
  EXPECT_FALSE(ClosedByServer(idle.back()));
  // Idle peers are let go after their time.
  ASSERT_TRUE(PumpUntil([&] { return server.Peers() == 0; }, 5000));
  for (int fd : idle) {
    EXPECT_TRUE(ClosedByServer(fd));
    ::close(fd);
  }

  // Peers waiting for their answer are not let go, neither for idling nor for a newcomer: with
  // all places taken by them the newcomer is turned away.
  HandOffRequest list;
  list.workDir = "/";
  list.words = {"list"};
  std::vector<int> waiting;
  for (int i = 0; i < limits.maxPeers; ++i) {
    waiting.push_back(Connect(SocketPath()));
    ASSERT_TRUE(Send(waiting.back(), InstanceMessage{kMessageCommandLine, kInstanceCommonCode, kInstanceGuard,
                                                     EncodeHandOffRequest(list)}));
  }
  ASSERT_TRUE(PumpUntil([&] { return held.size() == static_cast<size_t>(limits.maxPeers); }));
  int newcomer = Connect(SocketPath());
  ASSERT_TRUE(PumpUntil([&] { return ClosedByServer(newcomer); }));
  ::close(newcomer);
  const int letGo = server.LetGo();
  QEventLoop pause;
  QTimer::singleShot(limits.idleMs * 2, &pause, &QEventLoop::quit);
  pause.exec();
  EXPECT_EQ(server.Peers(), limits.maxPeers);
  EXPECT_EQ(server.LetGo(), letGo);
  // Their answers still reach them.
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_TRUE(held[i].Connected());
    held[i].Send(InstanceMessage{kMessageCommandLine, kHandOffDone, kInstanceGuard, {0, 0, 0, 0}});
    InstanceMessageReader reader;
    std::optional<InstanceMessage> answer;
    ASSERT_TRUE(PumpUntil([&] { return (answer = Answer(waiting[i], reader)).has_value(); }));
    EXPECT_EQ(answer->wParam, kHandOffDone);
    ::close(waiting[i]);
  }
  ASSERT_TRUE(PumpUntil([&] { return server.Peers() == 0; }, 5000));
}

TEST_F(Channel, ARequestRunningALoopOfItsOwnOutlivesItsPeer) {
  InstanceServer server;
  // Each second start opens a window with a loop of its own that ends once its peer has gone,
  // as a modal window opened by the request would while the user waits.
  int peerFd = -1;
  int requests = 0;
  bool hold = true;
  server.OnRequest = [&](const InstanceMessage&) {
    ++requests;
    if (!hold) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (peerFd >= 0) {
        ::close(peerFd);
        peerFd = -1;
      }
      if (server.Peers() == 0) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return true;
  };
  ASSERT_TRUE(server.Listen(SocketPath()));
  for (int round = 0; round < 50; ++round) {
    peerFd = Connect(SocketPath());
    ASSERT_GE(peerFd, 0);
    // Two requests in one go: the second waits until the first one's loop has ended.
    auto frame = EncodeInstanceMessage(Request(kMessageShow));
    auto twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    ASSERT_EQ(::send(peerFd, twice.data(), twice.size(), MSG_NOSIGNAL), static_cast<ssize_t>(twice.size()));
    ASSERT_TRUE(PumpUntil([&] { return requests == 2 * (round + 1) && server.Peers() == 0; }));
  }
  // Still listening and answering.
  hold = false;
  auto last = std::async(std::launch::async, [&] { return SendInstanceRequest(SocketPath(), Request(kMessageShow), 5000); });
  ASSERT_TRUE(PumpUntil([&] { return last.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(last.get().accepted);
}

TEST(SecondStart, BringsTheWindowBackWhileADeviceIsStillBeingRead) {
  if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated";
  InstanceEnv env;
  DesktopApp app(env.Options());
  ASSERT_FALSE(app.Start());
  ASSERT_TRUE(DevicesReady(app, {0, 1, 2}));
  ASSERT_FALSE(app.Tray()->Available()) << "this desktop has no tray";
  Catalogue& c = app.program()->Devices();
  for (auto& d : app.Emulated()) d->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !c.AnyConnected(); }));
  ASSERT_FALSE(app.Window()->isVisible());
  // The mouse arrives but does not answer: it is read, command after command, for a long while.
  auto& mouse = *app.Emulated()[1];
  mouse.Config().Faults().dropAnswers = 1000000;
  mouse.Plug();
  std::future<InstanceReply> second;
  bool shownWhileReading = false;
  bool done = false;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    TClassDevice& m = *c.Model(1);
    if (!second.valid() && m.IsConnected() && !m.IsAvailable(true))
      second = std::async(std::launch::async, [&] {
        return SendInstanceRequest(app.Place()->SocketPath(), Request(kMessageShow), 3000);
      });
    // The window is shown before the answer goes out.
    if (second.valid() && !done && second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      shownWhileReading = app.Window()->isVisible() && m.IsConnected() && !m.IsAvailable(true);
      done = true;
      mouse.Unplug();
    }
  });
  watch.start();
  ASSERT_TRUE(PumpUntil([&] { return done && !c.AnyConnected(); }, 60000));
  watch.stop();
  EXPECT_TRUE(second.get().accepted);
  EXPECT_TRUE(shownWhileReading) << "a second start left the program without window or tray";
  app.Shutdown();
}

}  // namespace
}  // namespace merovane
