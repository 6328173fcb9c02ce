// The keyboard capture of an X11 desktop for the macro editor: a keyboard grab on the editor's
// window, on a connection of its own, for exactly as long as the editor records or captures a
// key. Key codes are the kernel's plus 8; they become scan codes through the key table.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "macros/key_capture.h"

namespace merovane {

class X11KeyboardCapture : public KeyboardCapture {
 public:
  X11KeyboardCapture(Runtime& runtime, std::string displayName = {});
  ~X11KeyboardCapture() override;

  bool Begin(uint64_t window, std::function<void(const CapturedKey&)> sink) override;
  void End() override;
  bool Capturing() const override { return capturing_; }

 private:
  Runtime& runtime_;
  std::string displayName_;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  bool capturing_ = false;
  std::shared_ptr<std::function<void(const CapturedKey&)>> sink_;
};

}  // namespace merovane
