// How the macro editor hears the keyboard while it records a macro or captures a key: the
// desktop's keyboard capture (the platform's) delivers key events only while the editor window is
// active and recording or capturing, and holds the keyboard for that time so the keys do nothing
// else; outside those moments nothing of the keyboard is read. KeyCaptureSeam keeps the capture
// in step with the recorder's state and hands each event to MacroRecorder::OnKeyEvent.
#pragma once

#include <cstdint>
#include <functional>

#include "macros/macro_recorder.h"

namespace merovane {

// A key event as the recorder takes it: scan code (set 1) with the extended, injected and key-up
// flags, the desktop's time stamp in milliseconds; no virtual key on this desktop (0).
struct CapturedKey {
  uint32_t virtualKey = 0;
  uint32_t scanCode = 0;
  uint32_t timeMs = 0;
  uint32_t flags = 0;
};

class KeyboardCapture {
 public:
  virtual ~KeyboardCapture() = default;
  // Starts delivering key events on the main thread, holding the keyboard for `window` (the
  // editor's native window). False when the desktop does not allow it (another program holds
  // the keyboard, no such window, a desktop without a way to do it).
  virtual bool Begin(uint64_t window, std::function<void(const CapturedKey&)> sink) = 0;
  virtual void End() = 0;
  virtual bool Capturing() const = 0;
};

class KeyCaptureSeam {
 public:
  KeyCaptureSeam(MacroRecorder& recorder, KeyboardCapture* capture) : recorder_(recorder), capture_(capture) {}
  ~KeyCaptureSeam() { Stop(); }
  KeyCaptureSeam(const KeyCaptureSeam&) = delete;
  KeyCaptureSeam& operator=(const KeyCaptureSeam&) = delete;

  void SetEditorWindow(uint64_t window) { window_ = window; }
  // The editor calls this after every change of the recorder's window state (activation,
  // recording started or stopped, capture field shown, focused or hidden).
  void Update();
  // The editor window closes: the keyboard is let go for good.
  void Stop();
  // Whether the keyboard is to be read now: the editor is active and records, or shows a focused
  // capture field (keys typed elsewhere in the editor still reach its own controls).
  bool Wanted() const;
  bool Capturing() const { return capture_ && capture_->Capturing(); }

 private:
  void Deliver(const CapturedKey& key);

  MacroRecorder& recorder_;
  KeyboardCapture* capture_;
  uint64_t window_ = 0;
};

}  // namespace merovane
