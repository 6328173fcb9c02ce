#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/instance_lock.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

TEST(InstancePlace, PrivateFolderInTheRuntimeFolderElseTheTemporaryFolder) {
  testing::TempDir runtime, temp;
  auto place = ResolveInstancePlace(runtime.path().string(), temp.path().string(), ":0");
  ASSERT_TRUE(place);
  EXPECT_EQ(place->folder, runtime.path() / "merovane");
  EXPECT_TRUE(IsPrivateFolder(place->folder, ::getuid()));
  EXPECT_EQ(place->SocketPath().filename(), "instance-_0.sock");

  // A runtime folder that cannot hold ours: the temporary folder, with the user id in the name.
  auto fallback = ResolveInstancePlace("", temp.path().string(), "wayland-1");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->folder, temp.path() / ("merovane-" + std::to_string(::getuid())));
  EXPECT_EQ(fallback->LockPath().filename(), "instance-wayland-1.lock");

  // A folder of that name that others can enter is refused, not used.
  std::filesystem::path open = temp.path() / "open";
  std::filesystem::create_directories(open / ("merovane-" + std::to_string(::getuid())));
  ::chmod((open / ("merovane-" + std::to_string(::getuid()))).c_str(), 0777);
  std::string error;
  EXPECT_FALSE(ResolveInstancePlace("", open.string(), ":0", &error));
  EXPECT_FALSE(error.empty());
  // And so is a link in its place.
  std::filesystem::path linked = temp.path() / "linked";
  std::filesystem::create_directories(linked);
  std::filesystem::create_directory_symlink(runtime.path(), linked / ("merovane-" + std::to_string(::getuid())));
  EXPECT_FALSE(ResolveInstancePlace("", linked.string(), ":0"));
}

TEST(InstanceLock, OneHolderAndAStaleLockIsTakenOver) {
  testing::TempDir dir;
  auto path = dir.path() / "instance.lock";
  // A holder that dies without letting go (as a crash would) leaves no lock behind.
  pid_t child = ::fork();
  if (child == 0) {
    InstanceLock lock;
    ::_exit(lock.TryAcquire(path) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(InstanceLock::ReadHolderPid(path), child);
  EXPECT_FALSE(InstanceLock::IsHeld(path));

  InstanceLock first;
  ASSERT_TRUE(first.TryAcquire(path));
  EXPECT_EQ(InstanceLock::ReadHolderPid(path), ::getpid());
  EXPECT_TRUE(InstanceLock::IsHeld(path));
  InstanceLock second;
  EXPECT_FALSE(second.TryAcquire(path));
  first.Release();
  EXPECT_FALSE(InstanceLock::IsHeld(path));
  EXPECT_TRUE(second.TryAcquire(path));
}

TEST(InstanceLock, PeerCredentialsAndProcessOwner) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto cred = GetPeerCredentials(fds[0]);
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->pid, ::getpid());
  EXPECT_EQ(cred->uid, ::getuid());
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(GetPeerCredentials(-1));
  EXPECT_EQ(ProcessUid(::getpid()), ::getuid());
  // Never this process, never init.
  EXPECT_FALSE(TerminateProcess(::getpid()));
  EXPECT_FALSE(TerminateProcess(1));
}

}  // namespace
}  // namespace merovane
