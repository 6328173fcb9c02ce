/*
 * Begin starts a thread that opens its own X connection, grabs the keyboard on the given window,
 * and turns each key press and release into a CapturedKey. Each key is posted to the runtime, and
 * the sink runs there on the main thread. End stops and joins that thread, using a pipe to wake
 * the thread's poll. The sink sits in a shared pointer that the thread sees only weakly, so
 * resetting it in End silences keys already posted.
 */
#include "platform/linux/x11_key_capture.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "macros/key_table.h"
#include "platform/linux/x11_desktop.h"

namespace merovane {

X11KeyboardCapture::X11KeyboardCapture(Runtime& runtime, std::string displayName)
    : runtime_(runtime), displayName_(std::move(displayName)) {}

X11KeyboardCapture::~X11KeyboardCapture() { End(); }

bool X11KeyboardCapture::Begin(uint64_t window, std::function<void(const CapturedKey&)> sink) {
  End();
  // A zero window is refused before anything is made. The pipe is nonblocking, so End's wake write
  // never stalls.
  if (window == 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  sink_ = std::make_shared<std::function<void(const CapturedKey&)>>(std::move(sink));
  stop_ = false;
  std::atomic<int> started{0};
  thread_ = std::thread([this, window, &started] {
    X11Connection conn(displayName_);
    Display* d = conn.get();
    if (!d) {
      started = -1;
      return;
    }
    // Held keys report presses only, as a keyboard hook sees them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(d, True, &detectable);
    int rc;
    bool ok;
    {
      X11ErrorTrap trap(d);  // a window that is gone answers with an error
      rc = XGrabKeyboard(d, static_cast<Window>(window), False, GrabModeAsync, GrabModeAsync, CurrentTime);
      ok = trap.Check();
    }
    if (!ok || rc != GrabSuccess) {
      started = -1;
      return;
    }
    started = 1;
    std::weak_ptr<std::function<void(const CapturedKey&)>> sink = sink_;
    while (!stop_ && conn.alive()) {
      if (!XPending(d)) {
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN) && !XPending(d)) continue;
      }
      while (conn.alive() && XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress && e.type != KeyRelease) continue;
        // Codes under the offset have no kernel key number, so they are skipped before the
        // subtraction can wrap.
        if (e.xkey.keycode < kX11KeycodeOffset) continue;
        auto scan = ScanCodeFromLinuxKey(static_cast<uint16_t>(e.xkey.keycode - kX11KeycodeOffset));
        if (!scan) continue;  // a key the table does not know is passed over
        CapturedKey key;
        key.scanCode = scan->scanCode;
        // The server's millisecond time is cut to 32 bits.
        key.timeMs = static_cast<uint32_t>(e.xkey.time);
        key.flags = (scan->extended ? kKeyFlagExtended : 0) | (scan->injected ? kKeyFlagInjected : 0) |
                    (e.type == KeyRelease ? kKeyFlagUp : 0);
        runtime_.Post([sink, key] {
          if (auto s = sink.lock(); s && *s) (*s)(key);
        });
      }
    }
    // When the server is gone there is nothing to release. Otherwise XSync makes the ungrab reach
    // the server before the connection closes.
    if (conn.alive()) {
      XUngrabKeyboard(d, CurrentTime);
      XSync(d, False);
    }
  });
  while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // On failure the thread has already returned, so the join does not wait. The pipe and sink are
  // dropped so a later Begin starts from nothing.
  if (started < 0) {
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
    sink_.reset();
    return false;
  }
  capturing_ = true;
  return true;
}

void X11KeyboardCapture::End() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  // Events still queued for the main thread find no sink.
  sink_.reset();
  capturing_ = false;
}

}  // namespace merovane
