// A private X server for a test: Xvfb on a free display number (and a window manager when asked),
// started by the test itself and ended with it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

extern char** environ;

namespace merovane::testing {

// Xvfb gets the write end of a pipe through -displayfd, picks a free display itself and writes
// that display's number to the pipe. ok() stays false when spawning, reading the number or the 20
// second wait fails. The destructor and Kill both stop the window manager before the server.
class XDisplay {
 public:
  explicit XDisplay(bool windowManager = false) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // pipe() sets no close-on-exec flag, so Xvfb inherits this descriptor and writes to it by its
    // number.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-noreset"};
    xvfb_ = Spawn(args, {});
    ::close(fds[1]);
    if (xvfb_ <= 0) {
      ::close(fds[0]);
      return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    // The number is read one byte at a time up to the newline; for example "99\n" gives the name
    // ":99". The 200 ms poll timeouts only serve to recheck the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::poll(&pfd, 1, 200) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    if (windowManager) {
      wm_ = Spawn({"openbox", "--sm-disable"}, name_);
      // The window manager is ready once it announced itself on the root window (at the end of
      // its start-up; windows mapped before that may be dropped).
      Display* d = XOpenDisplay(name_.c_str());
      if (d) {
        Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        // The manager gets up to 800 checks 25 ms apart, about 20 seconds in all; if it never
        // announces itself, start-up goes on anyway.
        for (int i = 0; i < 800; ++i) {
          int n = 0;
          Atom* props = XListProperties(d, DefaultRootWindow(d), &n);
          bool found = false;
          for (int j = 0; j < n; ++j) found = found || props[j] == check;
          if (props) XFree(props);
          if (found) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        XCloseDisplay(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
  ~XDisplay() {
    Stop(wm_);
    Stop(xvfb_);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // Ends the X server now, as when the session goes away.
  void Kill() {
    Stop(wm_);
    Stop(xvfb_);
  }

  // The child inherits the test's environment minus DISPLAY, with DISPLAY set only when `display`
  // is given, so Xvfb never sees an outer display. Standard streams go to /dev/null, and
  // posix_spawnp searches PATH for argv[0]. The result is -1 when spawning fails.
  static pid_t Spawn(const std::vector<std::string>& args, const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // Sends SIGTERM and polls up to 200 times at 10 ms intervals, about 2 seconds, then sends
  // SIGKILL and waits blocking. Resetting pid to -1 makes a second call, such as the destructor
  // after Kill, do nothing.
  static void Stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }

 private:
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string name_;
};

}  // namespace merovane::testing
