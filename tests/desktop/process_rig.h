// Runs the `merovane` program as a user would, in processes of its own: a private runtime folder
// for the instance lock and socket, its own configuration folder, stderr kept in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// Start reads this to copy the test's own environment into each child before the entries in env
// override it.
extern char** environ;

namespace merovane::testing {

struct ProcessRig {
  // The runtime folder is made owner-only (0700), and XDG_RUNTIME_DIR points there so the lock and
  // socket land inside the temporary folder. DISPLAY is 900 plus the pid modulo 90, so values fall
  // in :900 to :989; for pid 12345, 12345 % 90 = 15 gives ":915". HOME and XDG_CONFIG_HOME are
  // moved into the temporary folder as well.
  ProcessRig() {
    std::filesystem::create_directories(runtimeDir());
    ::chmod(runtimeDir().c_str(), 0700);
    env["XDG_RUNTIME_DIR"] = runtimeDir().string();
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["DISPLAY"] = ":" + std::to_string(900 + (::getpid() % 90));
    env["MEROVANE_DEBUG"] = "1";
    env["HOME"] = (dir.path() / "home").string();
    env["XDG_CONFIG_HOME"] = (dir.path() / "home/.config").string();
  }
  // kill with signal 0 only probes whether the pid still exists. A live child is killed and reaped
  // so that none outlives the rig.
  ~ProcessRig() {
    for (pid_t p : started)
      if (::kill(p, 0) == 0) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
      }
  }
  std::filesystem::path runtimeDir() const { return dir.path() / "run"; }
  std::filesystem::path configDir() const { return dir.path() / "config"; }
  std::filesystem::path InstanceFolder() const { return runtimeDir() / "merovane"; }
  std::filesystem::path LockFile() const {
    // The leading ':' of DISPLAY is dropped, so ":915" gives "instance-_915.lock". env.at throws
    // if DISPLAY has been removed from env.
    return InstanceFolder() / ("instance-_" + env.at("DISPLAY").substr(1) + ".lock");
  }
  std::filesystem::path SocketFile() const {
    return InstanceFolder() / ("instance-_" + env.at("DISPLAY").substr(1) + ".sock");
  }

  // Starts merovane with the words and options; stderr goes to a file named after `name`.
  pid_t Start(const std::string& name, std::vector<std::string> args) {
    std::vector<std::string> argv{MEROVANE_GUI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    // Inherited variables go in first and the rig's env then replaces any of the same name.
    // Entries without '=' are skipped.
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envs;
    for (auto& [k, v] : all) envs.push_back(k + "=" + v);
    std::vector<char*> cenv;
    // cargs and cenv point into the strings of argv and envs, which must stay alive until
    // posix_spawn returns.
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string err = (dir.path() / (name + ".stderr")).string();
    // O_TRUNC means a second Start with the same name replaces the earlier output. Stdout is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn -1 is returned and nothing is added to started.
    if (rc != 0) return -1;
    started.push_back(pid);
    return pid;
  }
  // Returns everything written so far, or an empty string while the file does not exist.
  std::string Stderr(const std::string& name) const {
    std::ifstream in(dir.path() / (name + ".stderr"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits for the process to end; its exit code, or -1 when it did not end in time.
  int Wait(pid_t pid, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
      if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  bool Running(pid_t pid) {
    int status = 0;
    // Only a result of 0, meaning no state change yet, counts as running. A child that has ended
    // is reaped by this call.
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }
  // Waits until pred() holds; false when it did not within `ms`.
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // pred is checked before the clock, so a condition already true succeeds at once. It is polled
    // every 20 ms.
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Owns every folder the rig uses. env holds the overrides and started holds every spawned pid
  // for the destructor.
  TempDir dir;
  std::map<std::string, std::string> env;
  std::vector<pid_t> started;
};

}  // namespace merovane::testing
