// Recording stand-ins for the services the keyboard model uses, and a rig with an emulated PX-2202.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_fakes.h"
#include "sim/emulated_keyboard.h"

namespace merovane::testing {

// Keeps the last delay and rate it was given and reports them back through the getters, so a later
// read sees what was set. Each call is logged as "delay/rate persist" or "delay/rate temporary";
// the tests compare against those strings, such as "1/31 persist".
struct RepeatDesktop : FakeDesktop {
  int delay = 0;
  int rate = 20;
  std::vector<std::string> repeatCalls;
  std::optional<int> KeyRepeatDelay() override { return delay; }
  std::optional<int> KeyRepeatRate() override { return rate; }
  bool SetKeyRepeat(int d, int r, bool persist) override {
    repeatCalls.push_back(std::to_string(d) + "/" + std::to_string(r) + (persist ? " persist" : " temporary"));
    delay = d;
    rate = r;
    return true;
  }
};

// Counts the refresh and highlight calls and keeps only the latest colour and intensity per
// element, so a test can read the final picture. `picture` is what `PictureExists` answers; tests
// set it false to check that nothing is painted.
struct FakeKeyboardPages : KeyboardPagesView {
  int refreshes = 0;
  int backlightRefreshes = 0;
  int highlightClears = 0;
  bool picture = true;
  std::map<int, std::pair<uint32_t, int>> keys;  // element → colour, intensity
  std::map<std::string, uint32_t> indicators;
  int paints = 0;
  void RefreshAllPages() override { ++refreshes; }
  void RefreshBacklightPage() override { ++backlightRefreshes; }
  void ClearKeyHighlights() override { ++highlightClears; }
  bool PictureExists() override { return picture; }
  void PaintKey(int element, uint32_t colour, int intensity) override {
    keys[element] = {colour, intensity};
    ++paints;
  }
  // The intensity is dropped; indicators are keyed by their element name.
  void PaintIndicator(const char* element, uint32_t colour, int) override { indicators[element] = colour; }
};

// (command, address, length) of a command report.
struct Cmd {
  uint8_t code;
  uint16_t address;
  uint8_t length;
  bool operator==(const Cmd&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Cmd& c) {
  return os << "{0x" << std::hex << int(c.code) << ", 0x" << c.address << std::dec << ", " << int(c.length) << "}";
}

// Pieces of at most 59 bytes of one area, as the memory commands carry them.
inline std::vector<Cmd> Pieces(uint8_t code, uint16_t address, size_t count) {
  std::vector<Cmd> out;
  // Worked example: a count of 270 gives pieces at +0, +59, +118 and +177 of 59 bytes each, then
  // +236 of 34 bytes. A count of 0 gives no pieces. The address is cast to 16 bits, so it wraps
  // past 0xFFFF.
  for (size_t done = 0; done < count; done += 59)
    out.push_back({code, static_cast<uint16_t>(address + done), static_cast<uint8_t>(std::min<size_t>(59, count - done))});
  return out;
}

inline std::vector<Cmd> Join(std::initializer_list<std::vector<Cmd>> parts) {
  std::vector<Cmd> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct KeyboardRig {
  // Fakes are handed over after the program starts, and the emulated PX-2202 is installed in the
  // rig; nothing is plugged here, so tests call `Plug` themselves.
  KeyboardRig() {
    rig.program.Start();
    keyboard().SetDesktopServices(&desktop);
    keyboard().SetMacroAdopter(&adopter);
    keyboard().SetWindowServices(&window);
    keyboard().SetPagesView(&pages);
    rig.DeviceOf(EmulatedModel::Px2202) = std::make_unique<EmulatedKeyboard>(0x10000);
  }
  TClassDeviceQuorl& keyboard() { return static_cast<TClassDeviceQuorl&>(rig.Model(EmulatedModel::Px2202)); }
  EmulatedKeyboard& device() { return static_cast<EmulatedKeyboard&>(*rig.DeviceOf(EmulatedModel::Px2202)); }
  void Plug() { rig.Plug(EmulatedModel::Px2202); }
  void Unplug() { rig.Unplug(EmulatedModel::Px2202); }

  std::vector<TrafficEntry> OfKind(TrafficEntry::Kind kind) {
    std::vector<TrafficEntry> out;
    for (auto& e : device().Traffic())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  std::vector<Cmd> Commands() {
    std::vector<Cmd> out;
    // Byte 1 of an output report is the command, bytes 2 and 3 the address read with `GetU16`, and
    // byte 4 the length.
    for (auto& e : OfKind(TrafficEntry::Kind::Output)) out.push_back({e.bytes[1], GetU16(&e.bytes[2]), e.bytes[4]});
    return out;
  }
  // Report ids of the feature reports of one kind, in order.
  std::vector<int> Features(TrafficEntry::Kind kind) {
    std::vector<int> out;
    for (auto& e : OfKind(kind)) out.push_back(e.bytes[0]);
    return out;
  }

  RepeatDesktop desktop;
  FakeAdopter adopter;
  FakeWindow window;
  FakeKeyboardPages pages;
  // Declared after the fakes, so it is destroyed before them while they are still alive.
  Rig rig;
};

}  // namespace merovane::testing
