// The lighting server's glue to one connected device, one implementation per product family: what
// LEDs and modes the device has (from its active profile), how a Direct frame and a mode are
// previewed (feature reports and the preview bracket, nothing saved), and how a mode is stored
// into the active profile and written to the device as the window's Apply does it.
//
// Previews are built from the device image (what the device holds), never from a profile record,
// so unapplied edits in the window stay the window's own and a later Apply never saves a colour a
// lighting client only showed. Everything runs on the main thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/class_device.h"
#include "sdk_server/sdk_protocol.h"

namespace merovane::sdk {

class LightingAdapter {
 public:
  virtual ~LightingAdapter() = default;
  virtual TClassDevice& Device() = 0;
  // Identity, zones, LEDs and modes with the values of the active profile; the colours and the
  // active mode are what the device shows from that profile.
  virtual Controller Describe() = 0;
  // Mode index of "Direct" (always 0).
  static constexpr int kDirectMode = 0;
  // True when the model runs no exchange of its own, so a frame may start now.
  virtual bool CanSend() = 0;
  // One Direct frame: `colours` (one per LED, host form) on the device as a preview.
  virtual bool PreviewDirect(std::span<const uint32_t> colours) = 0;
  // Mode `index` of Describe() with the values in `mode` (already within its ranges), previewed.
  // `colours` are the controller's LED colours, for modes that show them.
  virtual bool PreviewMode(int index, const Mode& mode, std::span<const uint32_t> colours) = 0;
  // The same stored into the active profile, written to the device and to the profile file.
  virtual bool SaveMode(int index, const Mode& mode, std::span<const uint32_t> colours) = 0;
  // The colours a client asked for, from LED `first` on, as the device can show them (a device
  // with one colour for all its LEDs takes that LED's colour everywhere).
  virtual void TakeColours(std::vector<uint32_t>& colours, size_t first) { (void)colours, (void)first; }
  // Makes profile `profile` (0..4) the active one, as the profile selector and Apply do.
  bool LoadProfile(int profile);

 protected:
  // The model's write sequence on its current profile (files saved first).
  virtual bool WriteCurrentProfile() = 0;
};

// The adapter of a catalogue model; none for a model the server does not know.
std::unique_ptr<LightingAdapter> MakeLightingAdapter(TClassDevice& model);

// The English name of a language text (effect names).
std::string EnglishName(int text);

}  // namespace merovane::sdk
