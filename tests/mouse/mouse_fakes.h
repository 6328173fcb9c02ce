// Recording stand-ins for the services the mouse model uses, and a rig with an emulated PX-2201.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mouse/mouse_device.h"
#include "sim/emulated_mouse.h"
#include "support/rig.h"

namespace merovane::testing {

// Answers every DesktopServices query from its fields. Each setter logs "name=value" and updates
// the field, so a later query returns it. Key-repeat, launch and typing calls always succeed and
// are not logged.
struct FakeDesktop : DesktopServices {
  bool acceleration = false;
  int speed = 10;
  int doubleClick = 500;
  std::vector<std::string> calls;
  std::optional<bool> PointerAcceleration() override { return acceleration; }
  bool SetPointerAcceleration(bool on) override {
    // std::to_string has no bool overload, so on becomes an int and logs "acceleration=1" or
    // "acceleration=0".
    calls.push_back("acceleration=" + std::to_string(on));
    acceleration = on;
    return true;
  }
  std::optional<int> PointerSpeed() override { return speed; }
  bool SetPointerSpeed(int v) override {
    calls.push_back("speed=" + std::to_string(v));
    speed = v;
    return true;
  }
  std::optional<int> DoubleClickTime() override { return doubleClick; }
  bool SetDoubleClickTime(int ms) override {
    calls.push_back("doubleclick=" + std::to_string(ms));
    doubleClick = ms;
    return true;
  }
  std::optional<int> KeyRepeatDelay() override { return 1; }
  bool SetKeyRepeatDelay(int) override { return true; }
  std::optional<int> KeyRepeatRate() override { return 1; }
  bool SetKeyRepeatRate(int) override { return true; }
  bool LaunchProgram(std::u16string_view) override { return true; }
  bool TypeText(std::u16string_view) override { return true; }
};

// Logs each call with the block's code byte; a device macro is named "[00000]", and shortcut flags
// set byte 42 to 1.
struct FakeAdopter : MacroAdopter {
  std::vector<std::pair<char, uint8_t>> calls;  // 'M' macro or 'S' shortcut, with the block's code
  void AdoptDeviceMacro(AssignmentEntry& entry) override {
    calls.emplace_back('M', entry[kEntryBlockOffset + kBlockCodeOffset]);
    SetEntryName(entry, u"[00000]");
  }
  void DeriveShortcutFlags(AssignmentEntry& entry) override {
    calls.emplace_back('S', entry[kEntryBlockOffset + kBlockCodeOffset]);
    entry[42] = 1;
  }
};

struct FakeWindow : DeviceWindowServices {
  // busyDepth rises and falls with Enter and LeaveBusy, so balanced calls end at 0, while
  // busyEntries only counts entries.
  int busyDepth = 0;
  int busyEntries = 0;
  std::vector<uint32_t> hostFunctions;
  WindowState state;
  void EnterBusy() override {
    ++busyDepth;
    ++busyEntries;
  }
  void LeaveBusy() override { --busyDepth; }
  void PostHostFunction(uint32_t wParam) override { hostFunctions.push_back(wParam); }
  // Returns whatever state the test put in the field, whatever device is asked about.
  WindowState QueryWindowState(const TClassDevice&) override { return state; }
};

struct FakePages : MousePagesView {
  int refreshes = 0;
  int reportRateRefreshes = 0;
  std::vector<std::pair<uint32_t, int>> leds;
  // Six DPI texts, one per level, in the order the model reads them.
  std::array<std::u16string, 6> dpiTexts{u"800", u"1600", u"3000", u"4000", u"5000", u"10000"};
  bool fnLayer = false;
  void RefreshAllPages() override { ++refreshes; }
  void RefreshReportRateSlider() override { ++reportRateRefreshes; }
  void RefreshBacklightPage() override {}
  void PaintLedSim(uint32_t colour, int intensity) override { leds.emplace_back(colour, intensity); }
  bool GetDpiEditTexts(std::array<std::u16string, 6>& texts) override {
    texts = dpiTexts;
    return true;
  }
  // The level indexes the array directly, so it must lie within 0 to 5.
  void SetDpiEditText(int level, const std::u16string& text) override { dpiTexts[static_cast<size_t>(level)] = text; }
  bool MouseFnLayerShown() override { return fnLayer; }
};

// A program whose mouse model has recording services, and the emulated mouse (not yet plugged).
struct MouseRig {
  // Starts the program and hands each service to the mouse model before the emulated device is
  // installed, unplugged, under its model slot.
  MouseRig() {
    rig.program.Start();
    mouse().SetDesktopServices(&desktop);
    mouse().SetMacroAdopter(&adopter);
    mouse().SetWindowServices(&window);
    mouse().SetPagesView(&pages);
    rig.DeviceOf(EmulatedModel::Px2201) = std::make_unique<EmulatedMouse>(0x10001);
  }
  // The cast assumes the model for this slot is a TClassDeviceTavik.
  TClassDeviceTavik& mouse() { return static_cast<TClassDeviceTavik&>(rig.Model(EmulatedModel::Px2201)); }
  EmulatedMouse& device() { return static_cast<EmulatedMouse&>(*rig.DeviceOf(EmulatedModel::Px2201)); }
  void Plug() { rig.Plug(EmulatedModel::Px2201); }
  void Unplug() { rig.Unplug(EmulatedModel::Px2201); }

  // Commands the mouse received, in order, since the traffic was last cleared.
  std::vector<std::vector<uint8_t>> Commands() const {
    std::vector<std::vector<uint8_t>> out;
    // The const_cast is there because device() is not const; only output entries count as
    // commands.
    for (auto& e : const_cast<MouseRig*>(this)->device().Traffic())
      if (e.kind == TrafficEntry::Kind::Output) out.push_back(e.bytes);
    return out;
  }
  // Copies the traffic entries of one kind, keeping their order.
  std::vector<TrafficEntry> OfKind(TrafficEntry::Kind kind) {
    std::vector<TrafficEntry> out;
    for (auto& e : device().Traffic())
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  // The fakes outlive the program that points at them.
  FakeDesktop desktop;
  FakeAdopter adopter;
  FakeWindow window;
  FakePages pages;
  Rig rig;
};

}  // namespace merovane::testing
