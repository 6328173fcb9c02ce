#include "macros/key_capture.h"

namespace merovane {

bool KeyCaptureSeam::Wanted() const {
  return recorder_.EditorActive && (recorder_.Recording() || (recorder_.CaptureFieldShown && recorder_.CaptureFieldFocused));
}

void KeyCaptureSeam::Update() {
  if (!capture_) return;
  bool wanted = Wanted() && window_ != 0;
  if (wanted == capture_->Capturing()) return;
  if (wanted) capture_->Begin(window_, [this](const CapturedKey& key) { Deliver(key); });
  else capture_->End();
}

void KeyCaptureSeam::Stop() {
  if (capture_ && capture_->Capturing()) capture_->End();
}

void KeyCaptureSeam::Deliver(const CapturedKey& key) {
  // An event still on its way when the editor stopped wanting keys is dropped.
  if (!Wanted()) return;
  // Key codes of 256 or more are not keys the table knows.
  if (key.scanCode >= 256) return;
  recorder_.OnKeyEvent(key.virtualKey, key.scanCode, key.timeMs, key.flags);
  // Recording may have stopped by itself (the list is full).
  Update();
}

}  // namespace merovane
