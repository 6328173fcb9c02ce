/*
 * Turns a user-given path into a LaunchPlan, and starts plans or helper commands through
 * posix_spawn without a shell. PlanLaunch chooses between running an executable file directly,
 * handing a document, folder or URL-like string to the opener, and ignoring the input. Start
 * spawns a plan in a new session and reaps it on a detached thread. RunAndRead spawns a PATH
 * program with standard output on a pipe and collects it until a shared deadline. SpawnSetup holds
 * the descriptor and signal setup both spawners use.
 */
#include "platform/linux/process_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace merovane::process_launch {

namespace {

namespace fs = std::filesystem;

// "scheme:" as URLs start (http:, https:, mailto:, steam:); a scheme never starts with '-'.
bool LooksLikeUrl(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" style and empty schemes are not URLs
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The pointers point into `args`' strings and stay valid only while `args` is alive and unchanged.
// The trailing nullptr is the terminator exec expects.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // Standard input always comes from /dev/null. With a stdoutFd, standard output is that
  // descriptor and standard error is /dev/null; otherwise both are inherited.
  SpawnSetup(int stdoutFd, bool newSession, const std::string& dir) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Descriptors of this program (device nodes, the instance lock) stay with this program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // An empty mask plus default dispositions for every signal keep signals this program blocks or
    // ignores from carrying over into the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

LaunchPlan PlanLaunch(const std::string& path, const std::string& opener) {
  LaunchPlan plan;
  // An embedded NUL is rejected because the C calls below would silently cut the path at it.
  if (path.empty() || path.find('\0') != std::string::npos) return plan;
  std::error_code ec;
  fs::path p(path);
  auto status = fs::status(p, ec);
  // A failing stat counts as "does not exist", so only URL-like strings get past this.
  if (ec || !fs::exists(status)) {
    // Not a file: a URL goes to the default handler, anything else is ignored.
    if (!LooksLikeUrl(path)) return plan;
    plan.kind = LaunchKind::Open;
    plan.program = opener;
    plan.argv = {opener, path};
    return plan;
  }
  // Absolute from here on, so that a name starting with '-' can never read as an option.
  fs::path abs = fs::absolute(p, ec);
  if (ec) return plan;
  abs = abs.lexically_normal();
  // Only a regular file this process may execute runs directly, in its own folder. Directories and
  // non-executable files go to the opener.
  if (fs::is_regular_file(status) && ::access(abs.c_str(), X_OK) == 0) {
    plan.kind = LaunchKind::Executable;
    plan.program = abs.string();
    plan.argv = {abs.string()};
    plan.workingDir = abs.parent_path().string();
    return plan;
  }
  plan.kind = LaunchKind::Open;
  plan.program = opener;
  plan.argv = {opener, abs.string()};
  return plan;
}

int Start(const LaunchPlan& plan) {
  // Returns -1 without spawning for Ignored plans or an empty argv.
  if (plan.kind == LaunchKind::Ignored || plan.argv.empty()) return -1;
  SpawnSetup setup(-1, true, plan.workingDir);
  auto argv = Argv(plan.argv);
  pid_t pid = -1;
  // Executables are run by their exact absolute path; the opener is a bare name, so posix_spawnp
  // looks it up on PATH.
  int rc = plan.kind == LaunchKind::Executable
               ? posix_spawn(&pid, plan.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
               : posix_spawnp(&pid, plan.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return -1;
  // The program lives on its own; only its exit status is collected so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::optional<std::string> RunAndRead(const std::vector<std::string>& args, int timeoutMs) {
  if (args.empty()) return std::nullopt;
  int fds[2];
  // Both ends are close-on-exec. The child receives the write end only as its standard output
  // through the dup2 action.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = -1;
  int rc;
  {
    // The inner scope destroys the spawn objects before the parent closes its write end.
    SpawnSetup setup(fds[1], false, {});
    auto argv = Argv(args);
    rc = posix_spawnp(&pid, args[0].c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  }
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  // One deadline covers both reading and waiting. With the default 3000 ms, a child that writes
  // for 2.5 s leaves about 0.5 s to exit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fds[0], POLLIN, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Appends only while below 1 MiB, so the result can overshoot by less than one 4096-byte
    // chunk. Reading goes on anyway, discarding the rest, so the child never blocks on a full
    // pipe.
    if (out.size() < (1u << 20)) out.append(buf, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  for (;;) {
    // Polls with WNOHANG every 2 ms. At the deadline the child is killed and reaped with a
    // blocking wait, so it leaves no zombie.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Death by a signal or a non-zero exit discards the output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Names containing '/' and empty names are never searched, and an unset PATH gives false.
  if (!path || name.empty() || name.find('/') != std::string::npos) return false;
  std::string all(path);
  size_t start = 0;
  // `<=` visits the empty segment after a trailing ':', and empty segments are skipped. For
  // "/usr/bin::/bin" it checks "/usr/bin/NAME", then "/bin/NAME".
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace merovane::process_launch
