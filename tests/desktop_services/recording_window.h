// A small X11 window for tests: keeps the focus and records the characters its key presses
// stand for.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace merovane::testing {

class RecordingWindow {
 public:
  // If the display cannot be opened, d_ stays null, ok() is false and no thread starts.
  explicit RecordingWindow(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
    // StructureNotifyMask delivers the MapNotify awaited below. KeyPressMask feeds Loop.
    XSelectInput(d_, win_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapRaised(d_, win_);
    XSync(d_, False);
    // A window manager still starting may lose the request: ask again now and then, and give up
    // after a while rather than wait for ever.
    bool mapped = false;
    // Up to 1000 rounds of 10 ms, about ten seconds. The map is re-sent on rounds 99, 199 and so
    // on. Focus is set even if no MapNotify came.
    for (int i = 0; i < 1000 && !mapped; ++i) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == MapNotify) mapped = true;
      }
      if (!mapped && i % 100 == 99) {
        XMapRaised(d_, win_);
        XSync(d_, False);
      }
      if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSetInputFocus(d_, win_, RevertToParent, CurrentTime);
    XSync(d_, False);
    // The thread starts only after the constructor has stopped reading events, since both use the
    // same connection d_.
    thread_ = std::thread([this] { Loop(); });
  }
  ~RecordingWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  // Returns a copy under the lock because Loop appends from its own thread.
  std::u32string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool ok() const { return d_ != nullptr; }
  Window window() const { return win_; }

 private:
  void Loop() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        if (e.type != KeyPress) continue;
        KeySym ks = NoSymbol;
        char buf[16];
        XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
        char32_t c = 0;
        // Latin-1 keysyms equal their code points, and keysyms of the form 0x01000000 plus a code
        // point map to it, so 0x010020AC gives U+20AC. Other keys, such as arrows, give 0 and are
        // not recorded.
        if (ks == XK_Return) c = U'\n';
        else if (ks == XK_Tab) c = U'\t';
        else if (ks >= 0x20 && ks < 0x100) c = static_cast<char32_t>(ks);
        else if ((ks & 0xFF000000) == 0x01000000) c = static_cast<char32_t>(ks & 0xFFFFFF);
        if (c) {
          std::lock_guard lock(mutex_);
          text_ += c;
        }
      }
      // stop_ is atomic so the destructor's store is seen here. The loop then ends before the
      // display is closed.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Display* d_ = nullptr;
  Window win_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::u32string text_;
};

}  // namespace merovane::testing
