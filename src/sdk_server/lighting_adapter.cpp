/*
 * Adapts a keyboard, a mouse and a lighting hub to a lighting controller description made of
 * modes, zones, LEDs and colours. Direct is always mode 0, and writes take a mode index minus one
 * as the device's effect code. Describe reads the active profile. PreviewDirect and PreviewMode
 * build a copy of the settings the device holds and send that copy as a preview, leaving the
 * profile alone. SaveMode writes into the active profile and stores it on the device.
 * MakeLightingAdapter picks the adapter by the model's class, and LoadProfile switches profiles
 * through the adapter's write.
 */
#include "sdk_server/lighting_adapter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/language.h"
#include "core/wide_text.h"
#include "device/memory_protocol.h"
#include "hub/hub_device.h"
#include "hub/hub_rules.h"
#include "keyboard/keyboard_device.h"
#include "keyboard/keyboard_rules.h"
#include "mouse/mouse_device.h"
#include "mouse/mouse_rules.h"
#include "update/firmware_version.h"

namespace merovane::sdk {

namespace {

constexpr const char* kVendor = "Dunmere";
constexpr int32_t kDirectValue = -1;  // the mode value of "Direct": no effect of the device

// Colours are packed with red in the low byte: 0x00332211 gives R 0x11, G 0x22, B 0x33. Rgb and
// PutRgb read and write the same three bytes in that order.
uint8_t R(uint32_t c) { return static_cast<uint8_t>(c); }
uint8_t G(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
uint8_t B(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
uint32_t Rgb(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }
void PutRgb(uint8_t* p, uint32_t c) {
  p[0] = R(c);
  p[1] = G(c);
  p[2] = B(c);
}

Mode DirectMode() {
  Mode m;
  m.name = "Direct";
  m.value = kDirectValue;
  m.flags = kModeHasPerLedColor;
  m.colorMode = kColorModePerLed;
  return m;
}

// Name, vendor, description, firmware version, location: the same for every family.
Controller Identity(TClassDevice& d, int32_t type, const char* kind) {
  Controller c;
  c.type = type;
  std::string code = Utf16ToUtf8(d.GetDisplayName());
  c.name = code;
  c.vendor = kVendor;
  c.description = code + " " + kind + ", through Merovane";
  // A negative firmware version means none is known and leaves the version empty. The location is
  // the HID path, or empty without a HID device.
  c.version = d.FirmwareVersion >= 0 ? FormatFirmwareVersion(static_cast<uint16_t>(d.FirmwareVersion)) : "";
  c.serial = "";
  c.location = "HID: " + (d.HidDevice ? d.HidDevice->Info().path : std::string());
  return c;
}

// Waits `ms` with the program's events running, as the models' own pauses do.
void Pause(TClassDevice& d, uint32_t ms) {
  Runtime& rt = d.Host().runtime;
  uint32_t start = rt.Tick();
  // Unsigned subtraction keeps the elapsed time right across a tick wrap: start 0xFFFFFFF0 and
  // tick 0x10 give 0x20, i.e. 32 ms. The wait ends early when the device disconnects or the
  // program is terminating.
  while (d.IsConnected() && !rt.Terminating() && static_cast<uint32_t>(rt.Tick() - start) < ms)
    rt.ProcessMessagesUntil(start + ms);
}

uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi) { return std::clamp(v, lo, hi); }

// ---------------------------------------------------------------- keyboard

constexpr const char* kKeyNames[kQuorlKeyElementCount] = {
    "Escape", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Print Screen",
    "Scroll Lock", "Pause/Break", "`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace",
    "Insert", "Home", "Page Up", "Num Lock", "Number Pad /", "Number Pad *", "Number Pad -", "Tab", "Q", "W", "E",
    "R", "T", "Y", "U", "I", "O", "P", "[", "]", "\\ (ANSI)", "Delete", "End", "Page Down", "Number Pad 7",
    "Number Pad 8", "Number Pad 9", "Number Pad +", "Caps Lock", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";",
    "'", "Enter", "Number Pad 4", "Number Pad 5", "Number Pad 6", "Left Shift", "Z", "X", "C", "V", "B", "N", "M",
    ",", ".", "/", "Right Shift", "Up Arrow", "Number Pad 1", "Number Pad 2", "Number Pad 3", "Number Pad Enter",
    "Left Control", "Left Windows", "Left Alt", "Space", "Right Alt", "Right Fn", "Menu", "Right Windows",
    "Right Control", "Left Arrow", "Down Arrow", "Right Arrow", "Number Pad 0", "Number Pad .", "# (ISO)",
    "\\ (ISO)", "Windows Lock", "Key Lock", "Mute", "Yen (JIS)", "Light K131", "Light K132", "Light K133",
    "Light K56", "Light K42", "Light K14"};

// Its preview needs the begin and end preview commands around a settings write and a colour-map
// report. It remembers what it last previewed, so unchanged settings are not sent again.
class KeyboardAdapter : public LightingAdapter {
 public:
  explicit KeyboardAdapter(TClassDeviceQuorl& k) : k_(k) {}
  TClassDevice& Device() override { return k_; }

  Controller Describe() override {
    Controller c = Identity(k_, kTypeKeyboard, "keyboard");
    const QuorlProfile& p = k_.Profile(k_.ActiveProfile);
    size_t slot = p.CurrentSlot();
    c.modes.push_back(DirectMode());
    for (const QuorlEffectInfo& e : QuorlEffects()) {
      Mode m;
      m.name = EnglishName(e.text);
      m.value = e.code;
      m.flags = kModeHasBrightness;
      m.brightnessMin = 1;
      m.brightnessMax = 4;
      m.brightness = Clamp(p.Setting(quorl_settings::kBrightness), 1, 4);
      if (e.speed) {
        m.flags |= kModeHasSpeed;
        m.speedMax = 3;
        m.speed = Clamp(p.Setting(quorl_settings::EffectSpeed(e.code)), 0, 3);
      }
      switch (e.colour) {
        case QuorlColourKind::kPalette:
          m.flags |= kModeHasModeSpecificColor;
          m.colorMode = kColorModeModeSpecific;
          m.colorsMin = m.colorsMax = 1;
          // ColourIndex modulo 7 picks one of seven palette entries of the effect in this slot.
          // The mask drops any byte above the 24 colour bits.
          m.colors = {p.PaletteColour(e.code, slot, p.ColourIndex(e.code, slot) % 7) & 0xFFFFFFu};
          break;
        case QuorlColourKind::kTwoColours:
          m.flags |= kModeHasModeSpecificColor;
          m.colorMode = kColorModeModeSpecific;
          m.colorsMin = m.colorsMax = 2;
          m.colors = {Rgb(&p.Settings()[quorl_settings::kTwoColours]), Rgb(&p.Settings()[quorl_settings::kTwoColours + 3])};
          break;
        case QuorlColourKind::kKeyMap:
          m.flags |= kModeHasPerLedColor;
          m.colorMode = kColorModePerLed;
          break;
        case QuorlColourKind::kNone:
          break;
      }
      c.modes.push_back(std::move(m));
    }
    // Mode 0 is Direct, so the slot's effect e becomes mode e+1. Effect values past the last known
    // one are shown as the last mode.
    c.activeMode = 1 + std::min<int>(p.SlotEffect(slot), quorl_settings::kEffectCount - 1);

    const QuorlMatrix& mx = k_.Matrix();
    Zone z;
    z.name = "Keyboard";
    z.ledsMin = z.ledsMax = z.ledsCount = kQuorlKeyElementCount;
    z.type = kZoneLinear;
    if (mx.Valid()) {
      // The keys laid out as the keyboard reports its matrix, limited to the places its colour
      // maps have: a key there is a key a Direct frame can light.
      MatrixMap map;
      // The map is the smaller of the reported matrix and the colour map's size in each direction,
      // and every cell starts as kNoLed.
      map.height = std::min<uint32_t>(mx.rows, kQuorlMapRows);
      map.width = std::min<uint32_t>(mx.columns, kQuorlMapColumns);
      map.cells.assign(static_cast<size_t>(map.height) * map.width, kNoLed);
      for (int e = 0; e < kQuorlKeyElementCount; ++e)
        if (auto code = Code(e)) {
          // A code is column times 8 plus row: code 19 lies at column 2, row 3, and that cell gets
          // the element's index. Keys whose place falls outside the map stay absent from it.
          uint32_t column = *code / 8u, row = *code % 8u;
          if (row < map.height && column < map.width) map.cells[row * map.width + column] = static_cast<uint32_t>(e);
        }
      z.type = kZoneMatrix;
      z.matrix = std::move(map);
    }
    // One segment spans all elements from element 0.
    z.segments.push_back({"Keys", kZoneMatrix, 0, kQuorlKeyElementCount});
    c.zones.push_back(std::move(z));
    for (int e = 0; e < kQuorlKeyElementCount; ++e) {
      auto code = Code(e);
      // Every element gets an LED, valued kNoLed when the keyboard gives it no code. Its colour is
      // the slot's map colour, or 0 when there is none.
      c.leds.push_back({std::string("Key: ") + kKeyNames[e], code ? *code : kNoLed});
      uint32_t colour = 0;
      c.colors.push_back(code && p.MapColour(slot, *code, &colour) ? colour : 0);
    }
    return c;
  }

  // Here an exchange in progress, rather than Busy, is what blocks sending.
  bool CanSend() override { return k_.FirmwareSupported && !k_.ExchangeInProgress() && k_.IsConnected(); }

  bool PreviewDirect(std::span<const uint32_t> colours) override {
    QuorlSettings s = DeviceSettings();
    size_t slot = Slot(s);
    // Direct is shown as the Customize effect at full brightness 4, with the frame's colours as
    // its map.
    s[quorl_settings::SlotEffect(slot)] = quorl_settings::kCustomize;
    s[quorl_settings::kBrightness] = 4;
    return Preview(s, slot, colours);
  }

  bool PreviewMode(int index, const Mode& mode, std::span<const uint32_t> colours) override {
    if (index == kDirectMode) return PreviewDirect(colours);
    QuorlSettings s = DeviceSettings();
    size_t slot = Slot(s);
    uint8_t effect = static_cast<uint8_t>(index - 1);
    ApplyToSettings(s.data(), effect, mode);
    bool keyMap = effect == quorl_settings::kCustomize;
    // Only the Customize effect uses a colour map; other effects send their settings alone.
    return Preview(s, slot, keyMap ? colours : std::span<const uint32_t>{});
  }

  bool SaveMode(int index, const Mode& mode, std::span<const uint32_t> colours) override {
    QuorlProfile& p = k_.Profile(k_.ActiveProfile);
    size_t slot = p.CurrentSlot();
    // Direct is kept as what the keyboard can store: "Customize" with these colours.
    uint8_t effect = index == kDirectMode ? quorl_settings::kCustomize : static_cast<uint8_t>(index - 1);
    ChooseQuorlEffect(p, effect);
    auto info = QuorlEffectOf(effect);
    // Brightness comes from the mode only when the mode carries brightness; Direct is always
    // stored at 4.
    if (mode.flags & kModeHasBrightness || index == kDirectMode)
      SetQuorlBrightness(p, static_cast<uint8_t>(index == kDirectMode ? 4 : mode.brightness));
    if (info && info->speed) SetQuorlEffectSpeed(p, static_cast<uint8_t>(mode.speed));
    if (info && info->colour == QuorlColourKind::kPalette && !mode.colors.empty())
      p.SetPaletteColour(effect, slot, p.ColourIndex(effect, slot) % 7, mode.colors[0] & 0xFFFFFFu);
    if (info && info->colour == QuorlColourKind::kTwoColours && mode.colors.size() >= 2) {
      PutRgb(&p.Settings()[quorl_settings::kTwoColours], mode.colors[0]);
      PutRgb(&p.Settings()[quorl_settings::kTwoColours + 3], mode.colors[1]);
    }
    // For Customize the whole map is rebuilt from the frame, so keys the frame does not cover are
    // stored as zero bytes.
    if (effect == quorl_settings::kCustomize) {
      std::array<uint8_t, kQuorlMapSize> map{};
      FillMap(map.data(), colours);
      std::memcpy(p.Map(slot).data(), map.data(), kQuorlMapSize);
    }
    return WriteCurrentProfile();
  }

 protected:
  bool WriteCurrentProfile() override { return k_.WriteProfileToDevice(true, false); }

 private:
  // The element map holds each code plus one, with 0 for no key. A stored 20 gives code 19, unless
  // the matrix says 19 is not a valid code.
  std::optional<uint32_t> Code(int e) const {
    uint8_t v = k_.Matrix().elementMap[static_cast<size_t>(e)];
    if (v == 0 || !k_.Matrix().CodeValid(static_cast<uint8_t>(v - 1))) return std::nullopt;
    return static_cast<uint32_t>(v - 1);
  }
  QuorlSettings DeviceSettings() const {
    QuorlSettings s{};
    std::memcpy(s.data(), k_.DeviceImage().data(), kQuorlSettingsSize);
    return s;
  }
  // A slot byte of 4 or more is taken as slot 0.
  static size_t Slot(const QuorlSettings& s) {
    uint8_t v = s[quorl_settings::kSlot];
    return v < 4 ? v : 0;
  }
  // The effect's values from a mode into a settings area (the current slot shows the effect).
  static void ApplyToSettings(uint8_t* s, uint8_t effect, const Mode& mode) {
    size_t slot = s[quorl_settings::kSlot] < 4 ? s[quorl_settings::kSlot] : 0;
    s[quorl_settings::SlotEffect(slot)] = effect;
    s[quorl_settings::kBrightness] = static_cast<uint8_t>(mode.brightness);
    s[quorl_settings::kChangedByHost] = 1;
    auto info = QuorlEffectOf(effect);
    if (!info) return;
    if (info->speed) s[quorl_settings::EffectSpeed(effect)] = static_cast<uint8_t>(mode.speed);
    if (info->colour == QuorlColourKind::kPalette && !mode.colors.empty())
      if (size_t at = quorl_settings::PaletteOffset(effect))
        PutRgb(s + at + 3 * (s[quorl_settings::EffectColourIndex(effect)] % 7), mode.colors[0]);
    if (info->colour == QuorlColourKind::kTwoColours && mode.colors.size() >= 2) {
      PutRgb(s + quorl_settings::kTwoColours, mode.colors[0]);
      PutRgb(s + quorl_settings::kTwoColours + 3, mode.colors[1]);
    }
  }
  // Colour i goes to element i. Its red, green and blue go to the same index in three planes
  // kQuorlMapPlane bytes apart. Elements past the key count, without a code, or without a map
  // place are skipped.
  void FillMap(uint8_t* map, std::span<const uint32_t> colours) const {
    for (size_t e = 0; e < colours.size() && e < static_cast<size_t>(kQuorlKeyElementCount); ++e) {
      auto code = Code(static_cast<int>(e));
      int at = code ? MapIndexOfCode(static_cast<uint8_t>(*code)) : -1;
      if (at < 0) continue;
      map[at] = R(colours[e]);
      map[kQuorlMapPlane + at] = G(colours[e]);
      map[2 * kQuorlMapPlane + at] = B(colours[e]);
    }
  }

  // The keyboard's preview bracket: the settings area when it differs from what was last
  // previewed (or the keyboard may have dropped that preview), then the colour map of the slot.
  bool Preview(QuorlSettings& s, size_t slot, std::span<const uint32_t> colours) {
    SealQuorlArea(s);
    // The settings are sent again when none were shown or they differ. They are also resent when
    // the device image, the model's own preview state or the attach serial changed since the last
    // preview.
    bool sendSettings = !settingsShown_ || *settingsShown_ != s || imageSeen_ != k_.DeviceImage() ||
                        modelPreviewSeen_ != k_.PreviewActive() || attachSeen_ != k_.AttachSerial;
    // The model's own previews and LED reads wait while Busy is set; a command clears it when it
    // ends, so it is set again before every step that lets the program's events run.
    bool ok = k_.SendCommand(TClassDeviceQuorl::kCmdBeginPreview, 0, nullptr, 0);
    k_.Busy = 1;
    if (ok && sendSettings) {
      ok = WriteDeviceMemory(k_, kQuorlSettingsAddress, kQuorlSettingsSize, s.data(), true);
      if (ok) settingsShown_ = s;
      else settingsShown_.reset();
      k_.Busy = 1;
    }
    if (ok && !colours.empty()) {
      std::array<uint8_t, kQuorlMapSize> map{};
      FillMap(map.data(), colours);
      // Each slot has its own map report: the base id plus the slot number, so slot 2 uses
      // kColourMapReportId + 2.
      ok = k_.SetFeatureReport(static_cast<uint8_t>(TClassDeviceQuorl::kColourMapReportId + slot), map.data(),
                               kQuorlMapSize);
      // The keyboard says when it has taken the map; a frame waits for that, as the page does.
      for (int poll = 0; ok && poll < TClassDeviceQuorl::kMapReadyPolls && k_.IsConnected(); ++poll) {
        uint8_t ready = 0;
        if (k_.GetFeatureReport(TClassDeviceQuorl::kMapReadyReportId, &ready, 1) && ready) break;
        Pause(k_, TClassDeviceQuorl::kMapReadyGapMs);
      }
    }
    k_.Busy = 0;
    const uint8_t zeros[2] = {0, 0};
    // The end command is evaluated first, so it is sent even after a failed step. The result is
    // false if either step failed.
    ok = k_.SendCommand(TClassDeviceQuorl::kCmdEndPreview, 0, zeros, 2) && ok;
    // This state is what the next Preview compares against.
    imageSeen_ = k_.DeviceImage();
    modelPreviewSeen_ = k_.PreviewActive();
    attachSeen_ = k_.AttachSerial;
    return ok;
  }

  TClassDeviceQuorl& k_;
  std::optional<QuorlSettings> settingsShown_;
  QuorlImage imageSeen_{};
  bool modelPreviewSeen_ = false;
  int32_t attachSeen_ = -1;
};

// ---------------------------------------------------------------- mouse

class MouseAdapter : public LightingAdapter {
 public:
  // It exposes one LED whose colour is the settings' effect colour. A preview is a single feature
  // report of the whole settings copy.
  explicit MouseAdapter(TClassDeviceTavik& m) : m_(m) {}
  TClassDevice& Device() override { return m_; }

  Controller Describe() override {
    using namespace tavik_settings;
    Controller c = Identity(m_, kTypeMouse, "mouse");
    const TavikProfile& p = m_.Profile(m_.ActiveProfile);
    uint32_t colour = Rgb(&p.Settings()[kEffectColour]);
    c.modes.push_back(DirectMode());
    // Effect codes 0 to 8 become modes 1 to 9. Each mode has speed, brightness and colour only as
    // its effect has them.
    for (uint8_t code = 0; code <= 8; ++code) {
      auto e = EffectOf(code);
      Mode m;
      m.name = EnglishName(e->text);
      m.value = code;
      if (e->speed) {
        m.flags |= kModeHasSpeed;
        m.speedMax = 3;
        m.speed = Clamp(p.Setting(kSpeed), 0, 3);
      }
      if (e->brightness) {
        m.flags |= kModeHasBrightness;
        m.brightnessMin = 1;
        m.brightnessMax = 4;
        m.brightness = Clamp(p.Setting(kBrightness), 1, 4);
      }
      if (e->colour) {
        m.flags |= kModeHasModeSpecificColor;
        m.colorMode = kColorModeModeSpecific;
        m.colorsMin = m.colorsMax = 1;
        m.colors = {colour};
      }
      c.modes.push_back(std::move(m));
    }
    // The top bit of the effect byte is not part of the code, and writes keep it through
    // kEffectBit7. A code above 8 shows as Direct.
    uint8_t effect = p.Setting(kEffect) & 0x7F;
    c.activeMode = effect <= 8 ? 1 + effect : kDirectMode;
    Zone z;
    z.name = "Mouse";
    z.type = kZoneSingle;
    z.ledsMin = z.ledsMax = z.ledsCount = 1;
    c.zones.push_back(std::move(z));
    c.leds.push_back({"Mouse LED", 0});
    c.colors.push_back(colour);
    return c;
  }

  bool CanSend() override { return m_.FirmwareSupported && !m_.Busy && m_.IsConnected(); }

  bool PreviewDirect(std::span<const uint32_t> colours) override {
    // An empty frame has no colour to show, so nothing is sent. Only the first colour is used,
    // since the mouse has one LED.
    if (colours.empty()) return false;
    using namespace tavik_settings;
    std::array<uint8_t, kTavikSettingsSize> s = DeviceSettings();
    s[kEffect] = static_cast<uint8_t>((s[kEffect] & kEffectBit7) | 1);  // "All light"
    s[kBrightness] = 4;
    PutRgb(&s[kEffectColour], colours[0]);
    return Send(s);
  }

  bool PreviewMode(int index, const Mode& mode, std::span<const uint32_t> colours) override {
    if (index == kDirectMode) return PreviewDirect(colours);
    auto s = DeviceSettings();
    Apply(s.data(), static_cast<uint8_t>(index - 1), mode);
    return Send(s);
  }

  bool SaveMode(int index, const Mode& mode, std::span<const uint32_t> colours) override {
    using namespace tavik_settings;
    TavikProfile& p = m_.Profile(m_.ActiveProfile);
    if (index == kDirectMode) {
      // Kept as what the mouse can store: "All light" in that colour at full brightness.
      Mode m = mode;
      m.brightness = 4;
      m.colors = {colours.empty() ? 0u : colours[0]};
      // Direct is stored through effect 1, as its preview shows it.
      Apply(p.Settings().data(), 1, m);
    } else {
      Apply(p.Settings().data(), static_cast<uint8_t>(index - 1), mode);
    }
    SyncColourSelection(p);
    return WriteCurrentProfile();
  }

 protected:
  bool WriteCurrentProfile() override { return m_.WriteProfileToDevice(true, false); }

 private:
  std::array<uint8_t, kTavikSettingsSize> DeviceSettings() const {
    std::array<uint8_t, kTavikSettingsSize> s{};
    std::memcpy(s.data(), m_.DeviceImage().data(), kTavikSettingsSize);
    return s;
  }
  static void Apply(uint8_t* s, uint8_t effect, const Mode& mode) {
    using namespace tavik_settings;
    // Only the low bits take the effect. When EffectOf knows no such code, nothing else is
    // changed.
    s[kEffect] = static_cast<uint8_t>((s[kEffect] & kEffectBit7) | effect);
    auto e = EffectOf(effect);
    if (!e) return;
    if (e->speed) s[kSpeed] = static_cast<uint8_t>(mode.speed);
    if (e->brightness) s[kBrightness] = static_cast<uint8_t>(mode.brightness);
    if (e->colour && !mode.colors.empty()) PutRgb(&s[kEffectColour], mode.colors[0]);
  }
  // The mouse's preview report: settings bytes 0..46 and the editing marker.
  bool Send(std::array<uint8_t, kTavikSettingsSize>& s) {
    s[kTavikSettingsSize - 2] = TClassDevice::kPreviewEditMarker;
    s[kTavikSettingsSize - 1] = TClassDevice::kPreviewEditMarker;
    // Busy is set for the length of the report, so CanSend refuses another send meanwhile.
    m_.Busy = 1;
    bool ok = m_.SetFeatureReport(TClassDeviceTavik::kPreviewReportId, s.data(), kTavikSettingsSize);
    m_.Busy = 0;
    return ok;
  }

  TClassDeviceTavik& m_;
};

// ---------------------------------------------------------------- hub

class HubAdapter : public LightingAdapter {
 public:
  // The value of the extra Off mode, which sits after the eight effects at index 9.
  static constexpr int32_t kOffValue = 0xFF;
  explicit HubAdapter(TClassDeviceBrisel& h) : h_(h) {}
  TClassDevice& Device() override { return h_; }

  Controller Describe() override {
    using namespace brisel_block;
    Controller c = Identity(h_, kTypeLedStrip, "lighting hub");
    const BriselProfile& p = h_.Profile(h_.ActiveProfile);
    uint32_t colour = Rgb(&p.Block()[kColour]);
    c.modes.push_back(DirectMode());
    // Effect codes 0 to 7 become modes 1 to 8, each with brightness from 0 to 3.
    for (uint8_t code = 0; code <= 7; ++code) {
      auto e = HubEffectOf(code);
      Mode m;
      m.name = EnglishName(e->text);
      m.value = code;
      m.flags = kModeHasBrightness;
      m.brightnessMax = 3;
      m.brightness = Clamp(p.Field(kBrightness), 0, 3);
      if (e->speed) {
        m.flags |= kModeHasSpeed;
        m.speedMax = 3;
        m.speed = Clamp(p.Field(kSpeed), 0, 3);
      }
      if (e->direction) {
        m.flags |= kModeHasDirectionLR;
        m.direction = p.Field(kDirection) ? kDirectionRight : kDirectionLeft;
      }
      if (e->colour) {
        m.flags |= kModeHasModeSpecificColor;
        m.colorMode = kColorModeModeSpecific;
        m.colorsMin = m.colorsMax = 1;
        m.colors = {colour};
      }
      c.modes.push_back(std::move(m));
    }
    Mode off;
    off.name = "Off";
    off.value = kOffValue;
    c.modes.push_back(off);
    uint8_t effect = p.Field(kEffect) & 0x7F;
    // A hub that is off shows the last mode, Off. Otherwise effect e shows as mode e+1, and codes
    // above 7 show as Direct.
    c.activeMode = !p.Field(kOn) ? static_cast<int32_t>(c.modes.size() - 1) : effect <= 7 ? 1 + effect : kDirectMode;
    Zone z;
    z.name = "Hub";
    z.type = kZoneLinear;
    z.ledsMin = z.ledsMax = z.ledsCount = TClassDeviceBrisel::kLedCount;
    c.zones.push_back(std::move(z));
    // Every LED reports the block's one colour.
    for (size_t i = 0; i < TClassDeviceBrisel::kLedCount; ++i) {
      c.leds.push_back({"LED " + std::to_string(i + 1), static_cast<uint32_t>(i)});
      c.colors.push_back(colour);
    }
    return c;
  }

  bool CanSend() override { return h_.FirmwareSupported && !h_.Busy && h_.IsConnected(); }

  // The hub lights its nine LEDs in one colour: the one a client changed first in a frame.
  void TakeColours(std::vector<uint32_t>& colours, size_t first) override {
    // With colours {A, B, C} and first 1, all three become B. A first beyond the size leaves them
    // unchanged.
    if (first < colours.size()) std::fill(colours.begin(), colours.end(), colours[first]);
  }

  bool PreviewDirect(std::span<const uint32_t> colours) override {
    if (colours.empty()) return false;
    using namespace brisel_block;
    BriselBlock b = h_.DeviceImage();
    b[kOn] = 1;
    // The preview is switched on at brightness 3 in the frame's first colour.
    b[kEffect] = static_cast<uint8_t>((b[kEffect] & kEffectBit7) | 7);  // "Static"
    b[kBrightness] = 3;
    PutRgb(&b[kColour], colours[0]);
    return Send(b);
  }

  bool PreviewMode(int index, const Mode& mode, std::span<const uint32_t> colours) override {
    if (index == kDirectMode) return PreviewDirect(colours);
    BriselBlock b = h_.DeviceImage();
    Apply(b.data(), index, mode);
    return Send(b);
  }

  bool SaveMode(int index, const Mode& mode, std::span<const uint32_t> colours) override {
    BriselProfile& p = h_.Profile(h_.ActiveProfile);
    if (index == kDirectMode) {
      Mode m = mode;
      m.brightness = 3;
      m.colors = {colours.empty() ? 0u : colours[0]};
      // Mode index 8 is effect 7, and the brightness is full at 3.
      Apply(p.Block().data(), 1 + 7, m);  // kept as "Static" in that colour
    } else {
      Apply(p.Block().data(), index, mode);
    }
    SyncHubColourSelection(p);
    return WriteCurrentProfile();
  }

 protected:
  bool WriteCurrentProfile() override { return h_.WriteProfileToDevice(true, false); }

 private:
  static void Apply(uint8_t* b, int index, const Mode& mode) {
    using namespace brisel_block;
    // Any index past the eight effect modes, i.e. Off at 9, only clears kOn and keeps the rest of
    // the block.
    if (index > 8) {  // "Off"
      b[kOn] = 0;
      return;
    }
    uint8_t effect = static_cast<uint8_t>(index - 1);
    b[kOn] = 1;
    b[kEffect] = static_cast<uint8_t>((b[kEffect] & kEffectBit7) | effect);
    b[kBrightness] = static_cast<uint8_t>(mode.brightness);
    auto e = HubEffectOf(effect);
    if (!e) return;
    if (e->speed) b[kSpeed] = static_cast<uint8_t>(mode.speed);
    if (e->direction) b[kDirection] = mode.direction == kDirectionRight ? 1 : 0;
    if (e->colour && !mode.colors.empty()) PutRgb(&b[kColour], mode.colors[0]);
  }
  // The hub's preview report: block bytes 0..7 and the editing marker.
  bool Send(BriselBlock& b) {
    b[8] = TClassDevice::kPreviewEditMarker;
    b[9] = TClassDevice::kPreviewEditMarker;
    h_.Busy = 1;
    bool ok = h_.SetFeatureReport(TClassDeviceBrisel::kPreviewReportId, b.data(), kBriselBlockSize);
    h_.Busy = 0;
    return ok;
  }

  TClassDeviceBrisel& h_;
};

}  // namespace

bool LightingAdapter::LoadProfile(int profile) {
  TClassDevice& d = Device();
  // Profiles outside 0 to kProfileCount-1 are refused without a write.
  if (profile < 0 || profile >= TClassDevice::kProfileCount) return false;
  d.CurrentProfile = profile;
  d.CommittedProfile = profile;
  // Success needs both the write and the device's active profile having become the requested one.
  return WriteCurrentProfile() && d.ActiveProfile == profile;
}

// The adapter is chosen by the model's class. Any other model gets nullptr, which callers must
// check.
std::unique_ptr<LightingAdapter> MakeLightingAdapter(TClassDevice& model) {
  if (auto* k = dynamic_cast<TClassDeviceQuorl*>(&model)) return std::make_unique<KeyboardAdapter>(*k);
  if (auto* m = dynamic_cast<TClassDeviceTavik*>(&model)) return std::make_unique<MouseAdapter>(*m);
  if (auto* h = dynamic_cast<TClassDeviceBrisel*>(&model)) return std::make_unique<HubAdapter>(*h);
  return nullptr;
}

std::string EnglishName(int text) {
  // The English table is parsed once, on first use. If it fails to parse, an empty table sends
  // every text to the fallback below.
  static const LanguageTable table = [] {
    auto t = ParseLanguageTable(BuiltInLanguageData(kLanguageEnglish));
    return t ? *t : LanguageTable{};
  }();
  // Out-of-range ids give a placeholder name: -1 gives "Effect -1".
  if (text < 0 || static_cast<size_t>(text) >= table.size()) return "Effect " + std::to_string(text);
  return Utf16ToUtf8(table[static_cast<size_t>(text)]);
}

}  // namespace merovane::sdk
