/*
 * Start runs a thread with its own X connection that records the root window's client list, then
 * waits on the connection and a wake pipe. Whenever the list's property changes, the thread reads
 * the list again and compares it with the last one. A window only in the new list is reported as
 * created, with its process id and program paths; a window only in the old list is reported as
 * destroyed. Both go through runtime posts that reach the listener on the main thread. The shared
 * alive_ flag lets those posts skip the listener once the watcher is destroyed.
 */
#include "platform/linux/x11_window_watcher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/linux/process_info.h"
#include "platform/linux/x11_desktop.h"

namespace merovane {

namespace {

// Reads up to 1<<20 window ids from the root's property; Xlib returns format-32 items as unsigned
// long, hence the cast. Any failure, including a server error caught by the trap, gives an empty
// list.
std::vector<Window> ClientList(Display* d, Window root, Atom list) {
  std::vector<Window> out;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  X11ErrorTrap trap(d);
  if (XGetWindowProperty(d, root, list, 0, 1 << 20, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      trap.Check() && data && format == 32) {
    auto* ids = reinterpret_cast<unsigned long*>(data);
    out.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return out;
}

// 0 stands for an unknown process: no property, a wrong format, or a window already gone.
int WindowPid(Display* d, Window w, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  X11ErrorTrap trap(d);
  int pid = 0;
  // A window that went away before it was looked at gives an error, caught here.
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      trap.Check() && data && format == 32 && count == 1)
    pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The CPU time this thread has used, in nanoseconds; 2 s and 5 ns give 2000000005.
long ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

}  // namespace

X11WindowWatcher::X11WindowWatcher(Runtime& runtime, std::string displayName,
                                   std::function<void(const std::string&)> report)
    : runtime_(runtime),
      displayName_(std::move(displayName)),
      report_(std::move(report)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  ProgramPathsOf = [](int pid) { return process_info::ProgramPaths(pid); };
  if (!report_) report_ = [](const std::string& text) { std::fprintf(stderr, "merovane: %s\n", text.c_str()); };
}

// Stop comes first so the thread posts nothing more. Clearing alive_ afterwards makes posts
// already queued skip the listener.
X11WindowWatcher::~X11WindowWatcher() {
  Stop();
  *alive_ = false;
}

bool X11WindowWatcher::Start(WindowWatchListener* listener) {
  Stop();
  listener_ = listener;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  stop_ = false;
  ready_ = false;
  // The connection is made on the thread; Start waits until the first client list was read so
  // that only windows opened after it count as new.
  std::atomic<int> started{0};
  thread_ = std::thread([this, &started] {
    X11Connection conn(displayName_);
    Display* d = conn.get();
    if (!d) {
      started = -1;
      return;
    }
    Window root = DefaultRootWindow(d);
    Atom listAtom = XInternAtom(d, "_NET_CLIENT_LIST", False);
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    XSelectInput(d, root, PropertyChangeMask);
    std::set<Window> known;
    for (Window w : ClientList(d, root, listAtom)) known.insert(w);
    {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
      // No window in the supporting-WM check is only reported; the watch still runs and picks up a
      // list that appears later.
      if (!data || count == 0)
        report_("automatic profile switching: no window manager lists its windows yet (_NET_CLIENT_LIST)");
      if (data) XFree(data);
    }
    XSync(d, False);
    started = 1;
    const int self = static_cast<int>(::getpid());
    long cpuStart = ThreadCpuNs();
    while (!stop_ && conn.alive()) {
      if (!XPending(d)) {
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // cpuNs_ is brought up to date before each wait, so CpuSeconds reads a recent value while
        // the thread sleeps.
        cpuNs_ = ThreadCpuNs() - cpuStart;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN) && !XPending(d)) {
          if (fds[0].revents & (POLLHUP | POLLERR)) break;
          continue;
        }
      }
      bool listChanged = false;
      // All queued events are drained first, so many list changes in one batch cost a single read
      // of the list.
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == PropertyNotify && e.xproperty.atom == listAtom) listChanged = true;
      }
      if (!listChanged || !conn.alive()) continue;
      std::set<Window> now;
      for (Window w : ClientList(d, root, listAtom)) now.insert(w);
      for (Window w : now) {
        if (known.count(w)) continue;
        WatchedWindow info;
        info.window = w;
        info.processId = WindowPid(d, w, pidAtom);
        // Windows of this very process are skipped but still go into known, so they are never
        // reported later either.
        if (info.processId == self) continue;
        if (info.processId > 0) info.programPaths = ProgramPathsOf(info.processId);
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        runtime_.Post([this, alive, info = std::move(info)] {
          if (auto a = alive.lock(); a && *a && listener_) listener_->OnWindowCreated(info);
        });
      }
      for (Window w : known) {
        if (now.count(w)) continue;
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        runtime_.Post([this, alive, w] {
          if (auto a = alive.lock(); a && *a && listener_) listener_->OnWindowDestroyed(w);
        });
      }
      known = std::move(now);
    }
    cpuNs_ = ThreadCpuNs() - cpuStart;
    // Only a lost server is reported, not a stop asked for by Stop.
    if (!conn.alive() && !stop_) report_("automatic profile switching: the X server went away");
  });
  while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (started < 0) {
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    return false;
  }
  return true;
}

// The byte in the pipe ends the thread's poll. The closes are guarded, so a second Stop only
// resets the descriptors.
void X11WindowWatcher::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

double X11WindowWatcher::CpuSeconds() const { return cpuNs_.load() / 1e9; }

}  // namespace merovane
