// `merovane-cli serve` as a user starts it: its own emulated devices, a port it prints, clients
// served until SIGTERM, and a clean end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sdk_server/sdk_test_client.h"
#include "support/temp_dir.h"

namespace merovane::testing {
namespace {

// Owns a spawned process and the read end of its stdout. If the child is still recorded (pid above
// zero), the destructor kills it with SIGKILL and reaps it, so a failed assertion never leaves the
// CLI running. A test that reaps the child itself sets pid to -1 first, so that this destructor
// does not signal the pid again.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
  }
};

// Forks and runs args[0] with args as its argv, its stdout sent into a pipe whose read end becomes
// c.out. A child whose execv fails exits with code 127. The parent closes the write end, so fgets
// sees end of file once the child is gone. Returns false if the pipe fails or fork returned -1.
bool Spawn(Child& c, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  c.out = ::fdopen(fds[0], "r");
  return c.pid > 0;
}

TEST(SdkServeCommand, ServesItsDevicesUntilSigterm) {
  TempDir dir;
  Child child;
  ASSERT_TRUE(Spawn(child, {MEROVANE_CLI_PATH, "--simulate", "--config-dir", dir.path().string(), "--sdk-server=0",
                            "serve"}));
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, child.out)) << "the first line names the port";
  std::string text = line;
  // The port is the number after " port " in the first line; stoi stops at the first character
  // that is not a digit.
  auto at = text.find(" port ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << "bound to the loopback address unless told otherwise";
  int port = std::stoi(text.substr(at + 6));
  ASSERT_GT(port, 0);

  SdkTestClient c;
  ASSERT_TRUE(c.Connect(static_cast<uint16_t>(port)));
  // Asks for protocol version 4 and expects 4 back, then expects three controllers.
  c.Send(0, sdk::packet::kRequestProtocolVersion, sdk::EncodeU32(4));
  auto version = c.Wait(sdk::packet::kRequestProtocolVersion, 10000);
  ASSERT_TRUE(version);
  EXPECT_EQ(sdk::DecodeU32(version->payload), 4u);
  c.Send(0, sdk::packet::kRequestControllerCount);
  auto count = c.Wait(sdk::packet::kRequestControllerCount, 10000);
  ASSERT_TRUE(count);
  EXPECT_EQ(sdk::DecodeU32(count->payload), 3u) << "the run's emulated keyboard, mouse and hub";

  // SIGTERM must end the process normally with exit status 0. pid is set to -1 once it is reaped,
  // so ~Child does not send SIGKILL to it afterwards.
  ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  child.pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(c.Closed()) << "the server went with it";
}

}  // namespace
}  // namespace merovane::testing
