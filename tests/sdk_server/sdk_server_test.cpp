// The lighting server end to end: our own client on a real TCP connection, the program on the real
// clock with the three emulated products, every request checked by what reaches the devices (their
// traffic, their memory and what they show), the profile files, and what comes back to the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/program.h"
#include "hub/brisel_profile.h"
#include "keyboard/keyboard_device.h"
#include "keyboard/quorl_profile.h"
#include "mouse/mouse_device.h"
#include "mouse/tavik_profile.h"
#include "platform/linux/sdk_tcp_server.h"
#include "sdk_server/sdk_protocol.h"
#include "sdk_server/sdk_test_client.h"
#include "sim/device_layouts.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_models.h"
#include "sim/emulated_mouse.h"
#include "support/temp_dir.h"
#include "update/firmware_version.h"

namespace merovane::testing {
namespace {

using sdk::Packet;
namespace packet = sdk::packet;
using Bytes = std::vector<uint8_t>;

// The default wait, in milliseconds on the real clock, for RunUntil and Await.
constexpr uint32_t kWaitMs = 5000;

// The program with the three products plugged in and read, and the server on a free port.
struct ServerRig {
  // Starts the program, creates emulated models 0, 1 and 2 with the numbers 0x20000, 0x20001 and
  // 0x20002, and plugs each one into the bus. It then waits up to 20 s until all three are read
  // and connected. Only after that does the server start, on port 0, which lets the operating
  // system choose a free port.
  ServerRig() : program(runtime, ProgramOptions{dir.path(), false, true}), bus(program.Hid()) {
    EXPECT_TRUE(program.Start());
    for (int i = 0; i < 3; ++i) {
      devices[i] = CreateEmulatedDevice(static_cast<EmulatedModel>(i), 0x20000u + static_cast<uint32_t>(i));
      bus.Plug(*devices[i]);
    }
    EXPECT_TRUE(runtime.RunUntil([&] { return AllReady(); }, 20000));
    server = std::make_unique<SdkTcpServer>(runtime, program.Devices());
    EXPECT_TRUE(server->Start("127.0.0.1", 0)) << server->Error();
  }
  // Destroys the server before any other member, while the program and the bus it serves still
  // exist.
  ~ServerRig() { server.reset(); }

  // True only when each of the program's first three models is Ready and also reports that it is
  // connected.
  bool AllReady() {
    for (int i = 0; i < 3; ++i)
      if (!program.Devices().Model(i)->Ready || !program.Devices().Model(i)->IsConnected()) return false;
    return true;
  }
  // Runs the program's runtime until pred holds or ms passes, and returns whether pred held.
  bool RunUntil(const std::function<bool()>& pred, uint32_t ms = kWaitMs) { return runtime.RunUntil(pred, ms); }

  // A connection to the port the server chose. A failed connect is recorded as a test failure, but
  // the client is still returned.
  std::unique_ptr<SdkTestClient> Connect() {
    auto c = std::make_unique<SdkTestClient>();
    EXPECT_TRUE(c->Connect(server->Port()));
    return c;
  }
  // The next packet with this id on `c`, letting the program run meanwhile.
  std::optional<Packet> Await(SdkTestClient& c, uint32_t id, uint32_t ms = kWaitMs) {
    // Take is polled inside the predicate, so the server keeps running between polls. The
    // assignment captures the packet at the moment it arrives.
    std::optional<Packet> p;
    RunUntil([&] { return (p = c.Take(id)).has_value(); }, ms);
    return p;
  }
  // Negotiates `version` (0: the version-0 client never asks) and returns the count.
  uint32_t Hello(SdkTestClient& c, uint32_t version) {
    // Version 0 sends no version request, as a version-0 client would not. Whatever version is
    // asked, the server answers with its own kServerProtocolVersion.
    if (version > 0) {
      c.Send(0, packet::kRequestProtocolVersion, sdk::EncodeU32(version));
      auto v = Await(c, packet::kRequestProtocolVersion);
      EXPECT_TRUE(v);
      if (v) {
        EXPECT_EQ(sdk::DecodeU32(v->payload), sdk::kServerProtocolVersion);
      }
    }
    c.Send(0, packet::kRequestControllerCount);
    auto n = Await(c, packet::kRequestControllerCount);
    EXPECT_TRUE(n);
    // 99 stands for "no answer or no number", so any later check against 3 or 2 fails visibly.
    return n ? sdk::DecodeU32(n->payload).value_or(99) : 99;
  }
  std::optional<sdk::Controller> Data(SdkTestClient& c, uint32_t index, uint32_t version) {
    // A version-0 request carries an empty payload; later versions carry the version as a u32.
    c.Send(index, packet::kRequestControllerData, version ? sdk::EncodeU32(version) : Bytes{});
    auto p = Await(c, packet::kRequestControllerData);
    if (!p) return std::nullopt;
    // The answer is decoded at the lower of the asked version and the server's version. For
    // example, asking 6 decodes at kServerProtocolVersion.
    return sdk::DecodeControllerData(p->payload, std::min(version, sdk::kServerProtocolVersion));
  }

  // devices[0..2] were created from EmulatedModel 0..2, and these casts depend on that order being
  // keyboard, mouse and hub.
  EmulatedKeyboard& Keyboard() { return static_cast<EmulatedKeyboard&>(*devices[0]); }
  EmulatedMouse& Mouse() { return static_cast<EmulatedMouse&>(*devices[1]); }
  EmulatedHub& Hub() { return static_cast<EmulatedHub&>(*devices[2]); }
  TClassDevice& Model(int i) { return *program.Devices().Model(i); }
  // Reads a file from the rig's config directory as raw bytes; a missing file gives no bytes.
  Bytes File(const std::string& name) {
    std::ifstream f(dir.path() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }

  // Declaration order is construction order: runtime and dir before program, program before bus,
  // and all of them before server. Destruction runs in the reverse order, so devices are destroyed
  // after the bus.
  SteadyRuntime runtime;
  TempDir dir;
  std::unique_ptr<CommandDevice> devices[3];  // outlive the bus
  Program program;
  EmulatedBus bus;
  std::unique_ptr<SdkTcpServer> server;
};

// Packs bytes r, g, b into 0x00BBGGRR. For example {0x11, 0x22, 0x33} gives 0x00332211. p[2] is
// widened before its shift by 16.
uint32_t Rgb(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }

// The keyboard's key element that sits at a map place in the emulated layout.
int KeyWithPlace(int skip = 0) {
  // Returns the key element that is number `skip` (counting from zero) among the elements whose
  // layout code has a map index. skip only counts down on such elements. Returns -1 if there are
  // too few.
  for (int e = 0; e < kQuorlKeyElementCount; ++e)
    if (auto code = EmulatedKeyboard::LayoutCode(e); code && MapIndexOfCode(*code) >= 0 && skip-- == 0) return e;
  return -1;
}

// The colour the emulated keyboard shows for key element e (from the map its slot drives).
uint32_t KeyShown(EmulatedKeyboard& k, int e) {
  using namespace emulated::px2202;
  auto s = k.EffectiveSettings();
  // A slot value outside 0..3 falls back to slot 0. The colour is then read from that slot's map:
  // three planes kMapPlane apart, at the key's map index.
  size_t slot = s[kSlot] < 4 ? s[kSlot] : 0;
  int at = MapIndexOfCode(*EmulatedKeyboard::LayoutCode(e));
  const uint8_t* m = k.EffectiveMaps().data() + kMapSize * slot;
  uint8_t rgb[3] = {m[at], m[kMapPlane + at], m[2 * kMapPlane + at]};
  return Rgb(rgb);
}
uint8_t KeyboardEffectShown(EmulatedKeyboard& k) {
  using namespace emulated::px2202;
  auto s = k.EffectiveSettings();
  // The effect byte of the current slot, with the same fallback to slot 0.
  return s[SlotEffect(s[kSlot] < 4 ? s[kSlot] : 0)];
}

// ---------------------------------------------------------------- negotiation and description

TEST(SdkServer, EveryVersionNegotiatesAndDescribesTheThreeDevices) {
  ServerRig rig;
  // Versions 5 and 6 are above the server's, so each must be served as the server's own version; 0
  // skips negotiation.
  for (uint32_t asked : {0u, 1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(asked);
    uint32_t version = std::min(asked, sdk::kServerProtocolVersion);
    auto c = rig.Connect();
    ASSERT_EQ(rig.Hello(*c, asked), 3u);

    struct Want {
      int32_t type;
      const char* name;
      size_t modes;
      size_t leds;
      const char* zone;
      int32_t zoneType;
    };
    // Expected per device, in model order: type, name, mode count, LED count, and the name and
    // type of the single zone.
    const Want want[3] = {{sdk::kTypeKeyboard, "PX-2202", 22, 117, "Keyboard", sdk::kZoneMatrix},
                          {sdk::kTypeMouse, "PX-2201", 10, 1, "Mouse", sdk::kZoneSingle},
                          {sdk::kTypeLedStrip, "PX-2203", 10, 9, "Hub", sdk::kZoneLinear}};
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      auto d = rig.Data(*c, i, asked);
      ASSERT_TRUE(d) << "controller data did not parse as version " << version;
      TClassDevice& m = rig.Model(static_cast<int>(i));
      EXPECT_EQ(d->type, want[i].type);
      EXPECT_EQ(d->name, want[i].name);
      EXPECT_EQ(d->vendor, version >= 1 ? "Dunmere" : "");
      EXPECT_NE(d->description.find(want[i].name), std::string::npos);
      EXPECT_EQ(d->version, FormatFirmwareVersion(static_cast<uint16_t>(m.FirmwareVersion)));
      EXPECT_EQ(d->serial, "");
      // The location is the HID path of the model's device, after the prefix "HID: ".
      EXPECT_EQ(d->location, "HID: " + m.HidDevice->Info().path);
      ASSERT_EQ(d->modes.size(), want[i].modes);
      EXPECT_EQ(d->modes[0].name, "Direct");
      EXPECT_EQ(d->modes[0].colorMode, sdk::kColorModePerLed);
      ASSERT_EQ(d->leds.size(), want[i].leds);
      EXPECT_EQ(d->colors.size(), want[i].leds);
      ASSERT_EQ(d->zones.size(), 1u);
      EXPECT_EQ(d->zones[0].name, want[i].zone);
      EXPECT_EQ(d->zones[0].type, want[i].zoneType);
      EXPECT_EQ(d->zones[0].ledsCount, want[i].leds);
      // Only the keyboard has a segment, and only when the version is 4 or above.
      EXPECT_EQ(d->zones[0].segments.size(), version >= 4 && i == 0 ? 1u : 0u) << "the keyboard's keys";
      // Brightness ranges exist from version 3; every effect of these devices has one but "OFF".
      bool anyBrightness = std::any_of(d->modes.begin(), d->modes.end(), [](auto& md) { return md.brightnessMax > 0; });
      EXPECT_EQ(anyBrightness, version >= 3);
      EXPECT_GE(d->activeMode, 1) << "the active profile's effect is the active mode";
    }
    // The keyboard's matrix map: each key the layout places sits at its column and row.
    auto k = rig.Data(*c, 0, asked);
    ASSERT_TRUE(k && k->zones[0].matrix);
    const sdk::MatrixMap& map = *k->zones[0].matrix;
    EXPECT_EQ(map.height, 7u);
    EXPECT_EQ(map.width, 18u);
    int placed = 0;
    for (int e = 0; e < kQuorlKeyElementCount; ++e) {
      auto code = EmulatedKeyboard::LayoutCode(e);
      if (!code) {
        EXPECT_EQ(k->leds[static_cast<size_t>(e)].value, sdk::kNoLed);
        continue;
      }
      // A layout code holds the row in its low three bits and the column above them. The cell is
      // row × 18 + column. For example, code 19 gives row 3 and column 2, so cell 56 must hold
      // element e.
      EXPECT_EQ(map.cells[(*code % 8u) * 18u + *code / 8u], static_cast<uint32_t>(e)) << e;
      ++placed;
    }
    EXPECT_EQ(placed, EmulatedKeyboard::LayoutKeyCount());
    EXPECT_EQ(k->leds[0].name, "Key: Escape");
    // Every cell without a placed key holds kNoLed, so 7 × 18 = 126 cells minus the placed keys
    // are empty.
    EXPECT_EQ(std::count(map.cells.begin(), map.cells.end(), sdk::kNoLed), 7 * 18 - placed);
  }
}

// Each case finds a mode by its device and name, then checks its flags, its highest speed, its
// brightness range and its mode-specific colour count.
TEST(SdkServer, ModesSayTheEffectRulesInFlagsAndRanges) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 4);
  auto mouse = rig.Data(*c, 1, 4);
  auto hub = rig.Data(*c, 2, 4);
  auto keyboard = rig.Data(*c, 0, 4);
  ASSERT_TRUE(mouse && hub && keyboard);
  struct Case {
    const sdk::Controller* c;
    const char* mode;
    uint32_t flags;
    uint32_t speedMax, brightnessMin, brightnessMax, colours;
  };
  using namespace sdk;
  // Hub brightness starts at 0, while mouse and keyboard brightness start at 1. Each "OFF" or
  // "Off" mode has no flags and all ranges at zero.
  const Case cases[] = {
      {&*mouse, "OFF", 0, 0, 0, 0, 0},
      {&*mouse, "All light", kModeHasBrightness | kModeHasModeSpecificColor, 0, 1, 4, 1},
      {&*mouse, "Breathe", kModeHasSpeed | kModeHasBrightness | kModeHasModeSpecificColor, 3, 1, 4, 1},
      {&*mouse, "Colorful cycle", kModeHasSpeed | kModeHasBrightness, 3, 1, 4, 0},
      {&*hub, "Meteor", kModeHasSpeed | kModeHasDirectionLR | kModeHasBrightness | kModeHasModeSpecificColor, 3, 0, 3, 1},
      {&*hub, "Static", kModeHasBrightness | kModeHasModeSpecificColor, 0, 0, 3, 1},
      {&*hub, "Off", 0, 0, 0, 0, 0},
      {&*keyboard, "Wave", kModeHasSpeed | kModeHasBrightness, 3, 1, 4, 0},
      {&*keyboard, "Two-color backlight", kModeHasBrightness | kModeHasModeSpecificColor, 0, 1, 4, 2},
      {&*keyboard, "Customize", kModeHasBrightness | kModeHasPerLedColor, 0, 1, 4, 0},
  };
  for (const Case& k : cases) {
    auto m = std::find_if(k.c->modes.begin(), k.c->modes.end(), [&](auto& x) { return x.name == k.mode; });
    ASSERT_NE(m, k.c->modes.end()) << k.mode;
    EXPECT_EQ(m->flags, k.flags) << k.mode;
    EXPECT_EQ(m->speedMax, k.speedMax) << k.mode;
    EXPECT_EQ(m->brightnessMin, k.brightnessMin) << k.mode;
    EXPECT_EQ(m->brightnessMax, k.brightnessMax) << k.mode;
    EXPECT_EQ(m->colorsMax, k.colours) << k.mode;
    EXPECT_EQ(m->colors.size(), k.colours) << k.mode;
  }
}

// ---------------------------------------------------------------- Direct

TEST(SdkServer, DirectColoursReachTheKeyboardAsPreviewsOnly) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 4);
  auto k = rig.Data(*c, 0, 4);
  ASSERT_TRUE(k);
  // The profile file and the keyboard's memory before any Direct colour; they are compared again
  // at the end.
  Bytes filesBefore = rig.File("Default1.Quorl");
  auto memoryBefore = Bytes(rig.Keyboard().Memory().begin(), rig.Keyboard().Memory().end());
  int key = KeyWithPlace(), other = KeyWithPlace(5);
  ASSERT_GE(other, 0);

  // One key.
  rig.Keyboard().ClearTraffic();
  // The custom mode is set first and a single LED follows. The key must show its colour while the
  // slot's effect reads Customize.
  c->Send(0, packet::kSetCustomMode);
  c->Send(0, packet::kUpdateSingleLed, sdk::EncodeUpdateSingleLed(key, 0x00123456));
  ASSERT_TRUE(rig.RunUntil([&] { return KeyShown(rig.Keyboard(), key) == 0x00123456; }));
  EXPECT_EQ(KeyboardEffectShown(rig.Keyboard()), quorl_settings::kCustomize);
  // The colour went in a colour map feature report inside the preview bracket.
  const auto& t = rig.Keyboard().Traffic();
  // The first colour-map report, with id 0x20..0x23, must have a BeginPreview output somewhere
  // before it in the traffic.
  auto map = std::find_if(t.begin(), t.end(), [](const TrafficEntry& e) {
    return e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] >= 0x20 && e.bytes[0] <= 0x23;
  });
  ASSERT_NE(map, t.end());
  auto begin = std::find_if(t.begin(), map, [](const TrafficEntry& e) {
    return e.kind == TrafficEntry::Kind::Output && e.bytes[1] == TClassDeviceQuorl::kCmdBeginPreview;
  });
  EXPECT_NE(begin, map) << "the map came inside a preview bracket";

  // One zone: the keyboard's only zone, every key.
  std::vector<uint32_t> zone(kQuorlKeyElementCount);
  // Key e gets 0x010203 × (e + 1), cut to 24 bits, so neighbouring keys differ. For example e = 0
  // gives 0x010203 and e = 1 gives 0x020406.
  for (size_t e = 0; e < zone.size(); ++e) zone[e] = static_cast<uint32_t>(0x010203 * (e + 1)) & 0xFFFFFF;
  c->Send(0, packet::kUpdateZoneLeds, sdk::EncodeUpdateZoneLeds(0, zone));
  ASSERT_TRUE(rig.RunUntil([&] { return KeyShown(rig.Keyboard(), other) == zone[static_cast<size_t>(other)]; }));
  EXPECT_EQ(KeyShown(rig.Keyboard(), key), zone[static_cast<size_t>(key)]);

  // All LEDs.
  std::vector<uint32_t> all(kQuorlKeyElementCount, 0x000000FF);
  // Every key is 0x0000FF, blue as Rgb reads it, except `key`, which is 0x00FF00. Both kinds are
  // awaited.
  all[static_cast<size_t>(key)] = 0x0000FF00;
  c->Send(0, packet::kUpdateLeds, sdk::EncodeUpdateLeds(all));
  ASSERT_TRUE(rig.RunUntil([&] { return KeyShown(rig.Keyboard(), other) == 0xFF && KeyShown(rig.Keyboard(), key) == 0xFF00; }));

  // Previews only: the keyboard's memory and the profile files are as they were.
  EXPECT_EQ(Bytes(rig.Keyboard().Memory().begin(), rig.Keyboard().Memory().end()), memoryBefore);
  EXPECT_EQ(rig.File("Default1.Quorl"), filesBefore);
  // And the client reads back what it set.
  auto back = rig.Data(*c, 0, 4);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->colors, all);
  // After Direct colours, the active mode reads 0, which is the Direct mode's index.
  EXPECT_EQ(back->activeMode, 0);
}

TEST(SdkServer, DirectColoursReachTheMouseAndTheHub) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 3);
  // One colour for the mouse's only LED. It must show in a preview as the effect in the low seven
  // bits equal to 1, at brightness 4.
  c->Send(1, packet::kUpdateLeds, sdk::EncodeUpdateLeds(std::vector<uint32_t>{0x00332211}));
  ASSERT_TRUE(rig.RunUntil([&] {
    auto s = rig.Mouse().EffectiveSettings();
    return rig.Mouse().PreviewActive() && Rgb(&s[tavik_settings::kEffectColour]) == 0x00332211;
  }));
  auto s = rig.Mouse().EffectiveSettings();
  // The top bit of the effect byte is masked off; only the low seven bits name the effect.
  EXPECT_EQ(s[tavik_settings::kEffect] & 0x7F, 1) << "All light";
  EXPECT_EQ(s[tavik_settings::kBrightness], 4);
  EXPECT_EQ(rig.Mouse().LedColour(), (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));

  // The hub shows one colour on its nine LEDs: the one a client changed.
  c->Send(2, packet::kUpdateSingleLed, sdk::EncodeUpdateSingleLed(4, 0x00C0B0A0));
  // One LED changed on the hub, index 4, is enough for the hub to show that colour. It then reads
  // back as nine copies of it.
  ASSERT_TRUE(rig.RunUntil([&] { return Rgb(&rig.Hub().EffectiveBlock()[emulated::px2203::kColour]) == 0x00C0B0A0; }));
  auto b = rig.Hub().EffectiveBlock();
  EXPECT_EQ(b[emulated::px2203::kEffect] & 0x7F, 7) << "Static";
  EXPECT_EQ(b[emulated::px2203::kOn], 1);
  auto hub = rig.Data(*c, 2, 3);
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->colors, std::vector<uint32_t>(9, 0x00C0B0A0));
}

TEST(SdkServer, AFastClientIsCoalescedAndTheLatestColoursWin) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 4);
  rig.Mouse().ClearTraffic();
  constexpr int kSent = 300;
  // All 300 frames go out before the runtime runs at all. Colours 1..300 are distinct and
  // increasing, so the order in which they arrive can be checked.
  for (int i = 1; i <= kSent; ++i) c->Send(1, packet::kUpdateLeds, sdk::EncodeUpdateLeds(std::vector<uint32_t>{static_cast<uint32_t>(i)}));
  ASSERT_TRUE(rig.RunUntil([&] {
    return Rgb(&rig.Mouse().EffectiveSettings()[tavik_settings::kEffectColour]) == static_cast<uint32_t>(kSent);
  }));
  const auto& t = rig.Mouse().Traffic();
  // Counts the preview reports the mouse received. There must be at least one, and fewer than the
  // frames sent.
  long previews = std::count_if(t.begin(), t.end(), [](const TrafficEntry& e) {
    return e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] == TClassDeviceTavik::kPreviewReportId;
  });
  EXPECT_GT(previews, 0);
  EXPECT_LT(previews, kSent) << "frames the mouse could not take in time were dropped, not queued";
  // Colours only ever move forward: no stale frame is sent after a newer one.
  uint32_t last = 0;
  for (const TrafficEntry& e : t)
    if (e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] == TClassDeviceTavik::kPreviewReportId) {
      uint32_t colour = Rgb(&e.bytes[1 + tavik_settings::kEffectColour]);
      // Each preview's colour must be strictly greater than the one before, so no older frame
      // follows a newer one.
      EXPECT_GT(colour, last);
      last = colour;
    }
}

// ---------------------------------------------------------------- modes

TEST(SdkServer, UpdateModePreviewsAModeWithSpeedDirectionAndColour) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 4);
  auto hub = rig.Data(*c, 2, 4);
  ASSERT_TRUE(hub);
  Bytes memoryBefore(rig.Hub().Block().begin(), rig.Hub().Block().end());
  // Mode index 2 of the hub is Meteor, as the next line asserts; it shows as hub effect 1.
  int meteor = 1 + 1;
  ASSERT_EQ(hub->modes[static_cast<size_t>(meteor)].name, "Meteor");
  sdk::Mode m = hub->modes[static_cast<size_t>(meteor)];
  m.speed = 1;
  // kDirectionRight reads back as 1 in the hub's direction byte.
  m.direction = sdk::kDirectionRight;
  m.brightness = 2;
  m.colors = {0x00FF8040};
  c->Send(2, packet::kUpdateMode, sdk::EncodeModeRequest(meteor, m, 4));
  using namespace emulated::px2203;
  ASSERT_TRUE(rig.RunUntil([&] { return (rig.Hub().EffectiveBlock()[kEffect] & 0x7F) == 1; }));
  auto b = rig.Hub().EffectiveBlock();
  EXPECT_EQ(b[kSpeed], 1);
  EXPECT_EQ(b[kBrightness], 2);
  EXPECT_EQ(b[brisel_block::kDirection], 1);
  EXPECT_EQ(Rgb(&b[kColour]), 0x00FF8040u);
  // Block() is compared with the copy taken before; it must be unchanged while EffectiveBlock
  // shows Meteor.
  EXPECT_EQ(Bytes(rig.Hub().Block().begin(), rig.Hub().Block().end()), memoryBefore) << "a preview only";

  // Values beyond the mode's ranges are brought into them; the client reads back what is shown.
  m.speed = 40;
  m.brightness = 9;
  c->Send(2, packet::kUpdateMode, sdk::EncodeModeRequest(meteor, m, 4));
  // Speed 40 becomes 3, which is Meteor's speedMax, and brightness 9 becomes its brightnessMax of
  // 3.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.Hub().EffectiveBlock()[kSpeed] == 3; }));
  EXPECT_EQ(rig.Hub().EffectiveBlock()[kBrightness], 3);
  auto back = rig.Data(*c, 2, 4);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->activeMode, meteor);
  EXPECT_EQ(back->modes[static_cast<size_t>(meteor)].speed, 3u);

  // The keyboard: "Breathe" with speed and its colour on the current slot.
  auto k = rig.Data(*c, 0, 4);
  ASSERT_TRUE(k);
  // Keyboard mode index 4 is Breathe, and it shows as keyboard effect 3.
  int breathe = 1 + 3;
  sdk::Mode km = k->modes[static_cast<size_t>(breathe)];
  ASSERT_EQ(km.name, "Breathe");
  km.speed = 2;
  km.colors = {0x0000FF00};
  c->Send(0, packet::kUpdateMode, sdk::EncodeModeRequest(breathe, km, 4));
  ASSERT_TRUE(rig.RunUntil([&] { return KeyboardEffectShown(rig.Keyboard()) == 3; }));
  auto s = rig.Keyboard().EffectiveSettings();
  EXPECT_EQ(s[quorl_settings::EffectSpeed(3)], 2);
  // The palette holds seven three-byte entries, chosen by the colour index mod 7. For example, an
  // index of 9 picks entry 2, at PaletteOffset(3) + 6.
  size_t at = quorl_settings::PaletteOffset(3) + 3 * (s[quorl_settings::EffectColourIndex(3)] % 7);
  EXPECT_EQ(Rgb(&s[at]), 0x0000FF00u);
}

TEST(SdkServer, SaveModeStoresTheModeInTheActiveProfileOnDeviceAndDisk) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 3);
  auto mouse = rig.Data(*c, 1, 3);
  ASSERT_TRUE(mouse);
  // Mouse mode index 3 is Breathe. Saved, it appears as effect 2 in Settings(), which is the
  // stored memory rather than the effective one.
  int breathe = 1 + 2;
  sdk::Mode m = mouse->modes[static_cast<size_t>(breathe)];
  m.speed = 1;
  m.brightness = 2;
  m.colors = {0x00102030};
  c->Send(1, packet::kSaveMode, sdk::EncodeModeRequest(breathe, m, 3));
  using namespace tavik_settings;
  ASSERT_TRUE(rig.RunUntil([&] { return (rig.Mouse().Settings()[kEffect] & 0x7F) == 2; }));
  auto s = rig.Mouse().Settings();
  EXPECT_EQ(s[kSpeed], 1);
  EXPECT_EQ(s[kBrightness], 2);
  EXPECT_EQ(Rgb(&s[kEffectColour]), 0x00102030u);
  int active = rig.Model(1).ActiveProfile;
  // The file number is ActiveProfile + 1. For example, profile 0 is in Default1.Tavik.
  Bytes file = rig.File("Default" + std::to_string(active + 1) + ".Tavik");
  ASSERT_GE(file.size(), TavikProfile::kSettingsOffset + kTavikSettingsSize);
  // The first 47 settings bytes must match the file at TavikProfile::kSettingsOffset.
  EXPECT_TRUE(std::equal(s.begin(), s.begin() + 47, file.begin() + TavikProfile::kSettingsOffset))
      << "the profile file holds what the mouse holds";

  // Direct on the keyboard saved: kept as "Customize" with the colours in the slot's map.
  int key = KeyWithPlace(2);
  c->Send(0, packet::kUpdateSingleLed, sdk::EncodeUpdateSingleLed(key, 0x00ABCDEF));
  ASSERT_TRUE(rig.RunUntil([&] { return KeyShown(rig.Keyboard(), key) == 0x00ABCDEF; }));
  auto k = rig.Data(*c, 0, 3);
  ASSERT_TRUE(k);
  // Saves mode 0, Direct, with the mode exactly as it was read back.
  c->Send(0, packet::kSaveMode, sdk::EncodeModeRequest(0, k->modes[0], 3));
  using namespace emulated::px2202;
  // In the keyboard's memory: the slot's effect and the key's place in the slot's map.
  auto stored = [&](uint32_t* colour) {
    auto mem = rig.Keyboard().Settings();
    size_t slot = mem[kSlot] < 4 ? mem[kSlot] : 0;
    int at = MapIndexOfCode(*EmulatedKeyboard::LayoutCode(key));
    const uint8_t* m = rig.Keyboard().Maps().data() + kMapSize * slot;
    uint8_t rgb[3] = {m[at], m[kMapPlane + at], m[2 * kMapPlane + at]};
    *colour = Rgb(rgb);
    return mem[SlotEffect(slot)] == kCustomiseEffect;
  };
  uint32_t inMemory = 0;
  // std::hex prints the last colour seen if the wait fails.
  ASSERT_TRUE(rig.RunUntil([&] { return stored(&inMemory) && inMemory == 0x00ABCDEF; })) << std::hex << inMemory;
  auto& kb = static_cast<TClassDeviceQuorl&>(rig.Model(0));
  uint32_t inRecord = 0;
  // The program's record of the active profile must hold the same colour for the key, and the
  // .Quorl file must be exactly that record, kSize bytes long.
  const QuorlProfile& p = kb.Profile(kb.ActiveProfile);
  ASSERT_TRUE(p.MapColour(p.CurrentSlot(), *EmulatedKeyboard::LayoutCode(key), &inRecord));
  EXPECT_EQ(inRecord, 0x00ABCDEFu);
  Bytes quorlFile = rig.File("Default" + std::to_string(kb.ActiveProfile + 1) + ".Quorl");
  ASSERT_EQ(quorlFile.size(), QuorlProfile::kSize);
  EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), quorlFile.begin())) << "the profile file holds the record";
}

TEST(SdkServer, ProfileRequestsMapToTheFiveProfiles) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 2);
  c->Send(0, packet::kRequestProfileList);
  auto list = rig.Await(*c, packet::kRequestProfileList);
  ASSERT_TRUE(list);
  // Five fixed profile names are listed whatever the devices hold.
  EXPECT_EQ(sdk::DecodeProfileList(list->payload),
            (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3", "Profile 4", "Profile 5"}));
  // The profile "Profile 3" is loaded by its name as null-terminated text. Every device must move
  // to ActiveProfile 2, and Config_Tavik.ini records ActiveProfile=2.
  c->Send(0, packet::kRequestLoadProfile, sdk::EncodeNullText("Profile 3"));
  ASSERT_TRUE(rig.RunUntil([&] {
    for (int i = 0; i < 3; ++i)
      if (rig.Model(i).ActiveProfile != 2) return false;
    return true;
  }));
  Bytes settings = rig.File("Config_Tavik.ini");
  std::string ini(settings.begin(), settings.end());
  EXPECT_NE(ini.find("ActiveProfile=2"), std::string::npos) << ini;
}

// ---------------------------------------------------------------- device list and clients

TEST(SdkServer, PlugAndUnplugTellClientsThatKnowTheNotice) {
  ServerRig rig;
  auto c = rig.Connect();
  auto old = rig.Connect();
  // c negotiates version 1; old never asks, so it is treated as a version-0 client.
  ASSERT_EQ(rig.Hello(*c, 1), 3u);
  ASSERT_EQ(rig.Hello(*old, 0), 3u);
  // Unplugging the hub must send kDeviceListUpdated to c, and both clients must then count two
  // controllers.
  rig.bus.Unplug(*rig.devices[2]);
  ASSERT_TRUE(rig.Await(*c, packet::kDeviceListUpdated));
  EXPECT_EQ(rig.Hello(*c, 1), 2u);
  EXPECT_EQ(rig.Hello(*old, 0), 2u) << "a version-0 client learns it from the count";
  EXPECT_FALSE(old->Take(packet::kDeviceListUpdated)) << "a version-0 client is not sent a packet it does not know";
  rig.bus.Plug(*rig.devices[2]);
  // The notice after the hub is plugged back in gets 10 s. The hub must then appear at index 2
  // again.
  ASSERT_TRUE(rig.Await(*c, packet::kDeviceListUpdated, 10000));
  EXPECT_EQ(rig.Hello(*c, 1), 3u);
  auto hub = rig.Data(*c, 2, 1);
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->name, "PX-2203");
}

TEST(SdkServer, TwoClientsAtOnceEachDriveADevice) {
  ServerRig rig;
  auto a = rig.Connect();
  auto b = rig.Connect();
  rig.Hello(*a, 4);
  rig.Hello(*b, 3);
  a->Send(0, packet::kSetClientName, sdk::EncodeNullText("effects engine"));
  int key = KeyWithPlace(1);
  // The two clients drive different devices at the same time; each change must show on its own
  // device.
  a->Send(0, packet::kUpdateSingleLed, sdk::EncodeUpdateSingleLed(key, 0x00445566));
  b->Send(1, packet::kUpdateLeds, sdk::EncodeUpdateLeds(std::vector<uint32_t>{0x00665544}));
  ASSERT_TRUE(rig.RunUntil([&] {
    return KeyShown(rig.Keyboard(), key) == 0x00445566 &&
           Rgb(&rig.Mouse().EffectiveSettings()[tavik_settings::kEffectColour]) == 0x00665544;
  }));
  // Each sees the other's change.
  auto kb = rig.Data(*b, 0, 3);
  auto ms = rig.Data(*a, 1, 4);
  ASSERT_TRUE(kb && ms);
  // Each client reads the other client's colour through controller data.
  EXPECT_EQ(kb->colors[static_cast<size_t>(key)], 0x00445566u);
  EXPECT_EQ(ms->colors[0], 0x00665544u);
  EXPECT_EQ(rig.server->Service().ClientCount(), 2u);
}

// ---------------------------------------------------------------- bad input

TEST(SdkServer, BadInputIsAnsweredOrDroppedPerConnection) {
  ServerRig rig;
  auto watcher = rig.Connect();
  rig.Hello(*watcher, 4);
  Bytes hubBefore(rig.Hub().LastPreview().begin(), rig.Hub().LastPreview().end());

  // Two copies of a valid nine-LED request are made. One has its own size field 4 too big, and the
  // other a count of 3 followed by nine colours.
  Bytes wrongSize = sdk::EncodeUpdateLeds(std::vector<uint32_t>(9, 0x00FF0000));
  wrongSize[0] += 4;  // its own size disagrees with the packet
  Bytes wrongCount = sdk::EncodeUpdateLeds(std::vector<uint32_t>(9, 0x00FF0000));
  wrongCount[4] = 3;  // the count disagrees with the colours that follow
  Bytes badMagic = sdk::EncodePacket(0, packet::kRequestControllerCount);
  badMagic[3] = 'X';
  Bytes huge = sdk::EncodePacket(0, packet::kUpdateLeds);
  // The size is a little-endian u32 at header bytes 12..15. 0x20 in byte 14 announces 0x20 × 65536
  // = 2,097,152 bytes.
  huge[14] = 0x20;  // 2 MiB announced

  struct Case {
    const char* what;
    Bytes bytes;
    bool dropped;
  };
  // Only framing errors (wrong magic, a size over 1 MiB) close the connection. Every case that
  // gets past the framing leaves it open.
  const Case cases[] = {
      {"bad magic", badMagic, true},
      {"size beyond 1 MiB", huge, true},
      {"size that disagrees with its content", sdk::EncodePacket(2, packet::kUpdateLeds, wrongSize), false},
      {"count that disagrees with its content", sdk::EncodePacket(2, packet::kUpdateLeds, wrongCount), false},
      {"unknown packet id", sdk::EncodePacket(0, 4242, Bytes{1, 2, 3}), false},
      {"device index out of range", sdk::EncodePacket(7, packet::kUpdateLeds, sdk::EncodeUpdateLeds(std::vector<uint32_t>(9, 1))), false},
      {"LED count that does not match", sdk::EncodePacket(2, packet::kUpdateLeds, sdk::EncodeUpdateLeds(std::vector<uint32_t>(5, 1))), false},
      {"LED index out of range", sdk::EncodePacket(2, packet::kUpdateSingleLed, sdk::EncodeUpdateSingleLed(9, 1)), false},
      {"mode index out of range", sdk::EncodePacket(2, packet::kUpdateMode, sdk::EncodeModeRequest(40, sdk::Mode{}, 0)), false},
      {"zone out of range", sdk::EncodePacket(2, packet::kUpdateZoneLeds, sdk::EncodeUpdateZoneLeds(3, std::vector<uint32_t>(9, 1))), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets a new connection, negotiated at version 4 before the bad bytes.
    auto c = rig.Connect();
    rig.Hello(*c, 4);
    c->SendRaw(k.bytes);
    if (k.dropped) {
      EXPECT_TRUE(rig.RunUntil([&] { return c->Closed(); }));
    } else {
      // The same connection goes on being answered.
      EXPECT_EQ(rig.Hello(*c, 4), 3u);
      EXPECT_FALSE(c->Closed());
    }
    // Others are served all the while, and the hub showed nothing of it.
    EXPECT_EQ(rig.Hello(*watcher, 4), 3u);
    // The watcher must still be answered, and the hub's last preview must be the one from before
    // the cases.
    EXPECT_EQ(Bytes(rig.Hub().LastPreview().begin(), rig.Hub().LastPreview().end()), hubBefore);
  }
  // Controller data for an index the server does not have: an empty answer, not silence.
  watcher->Send(9, packet::kRequestControllerData, sdk::EncodeU32(4));
  auto empty = rig.Await(*watcher, packet::kRequestControllerData);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->payload.empty());
  EXPECT_EQ(empty->header.device, 9u);
}

TEST(SdkServer, SilentAndStalledClientsAreClosedWhileOthersAreServed) {
  ServerRig rig;
  // Replaces the rig's server with one whose two timeouts are both 300 ms, set before Start.
  rig.server->Stop();
  rig.server = std::make_unique<SdkTcpServer>(rig.runtime, rig.program.Devices());
  rig.server->SetTimeouts(300, 300);
  ASSERT_TRUE(rig.server->Start("127.0.0.1", 0));
  auto silent = rig.Connect();
  auto stalled = rig.Connect();
  Bytes half = sdk::EncodePacket(0, packet::kRequestControllerCount);
  // Only the first 9 of the 16 header bytes are sent, and nothing more follows.
  stalled->SendRaw({half.data(), 9});
  auto good = rig.Connect();
  EXPECT_EQ(rig.Hello(*good, 4), 3u);
  // Both the client that sent nothing and the one stuck inside a header are closed, while `good`
  // is answered.
  EXPECT_TRUE(rig.RunUntil([&] { return silent->Closed() && stalled->Closed(); }));
  // A client that has been answered stays, however quiet it is afterwards.
  EXPECT_FALSE(good->Closed());
  EXPECT_EQ(rig.Hello(*good, 4), 3u);
}

TEST(SdkServer, AClientGoneInTheMiddleOfAPacketCostsNothing) {
  ServerRig rig;
  auto c = rig.Connect();
  rig.Hello(*c, 4);
  // A full 117-LED white frame, of which only the first half is sent.
  Bytes p = sdk::EncodePacket(0, packet::kUpdateLeds, sdk::EncodeUpdateLeds(std::vector<uint32_t>(117, 0x00FFFFFF)));
  c->SendRaw({p.data(), p.size() / 2});
  // Waits until the connection is seen, so the disconnect comes after the partial frame.
  ASSERT_TRUE(rig.RunUntil([&] { return rig.server->LiveConnections() == 1; }));
  c->Disconnect();
  // Both the connection and its client record must be gone.
  EXPECT_TRUE(rig.RunUntil([&] { return rig.server->LiveConnections() == 0 && rig.server->Service().ClientCount() == 0; }));
  auto next = rig.Connect();
  EXPECT_EQ(rig.Hello(*next, 4), 3u);
  // No part of the half frame reached the keyboard, so its effect is not Customize.
  EXPECT_NE(KeyboardEffectShown(rig.Keyboard()), quorl_settings::kCustomize) << "half a frame shows nothing";
}

TEST(SdkServer, AHundredClientsAtOnceAreEachAnswered) {
  ServerRig rig;
  std::vector<std::unique_ptr<SdkTestClient>> clients;
  // All 100 requests are sent before the runtime runs, so the server faces them all at once.
  for (int i = 0; i < 100; ++i) {
    clients.push_back(rig.Connect());
    clients.back()->Send(0, packet::kRequestControllerCount);
  }
  size_t answered = 0;
  std::vector<bool> got(clients.size());
  rig.RunUntil([&] {
    for (size_t i = 0; i < clients.size(); ++i)
      if (!got[i] && clients[i]->Take(packet::kRequestControllerCount)) got[i] = true, ++answered;
    return answered == clients.size();
  }, 20000);
  EXPECT_EQ(answered, clients.size());
  // Past the limit a client is turned away at once, and the rest stay served.
  std::vector<std::unique_ptr<SdkTestClient>> more;
  // Opens connections until the total reaches kMaxConnections + 1, so only the last one is over
  // the limit.
  for (size_t i = clients.size(); i < SdkTcpServer::kMaxConnections + 1; ++i) more.push_back(rig.Connect());
  ASSERT_TRUE(rig.RunUntil([&] { return more.back()->Closed(); }));
  EXPECT_EQ(rig.Hello(*clients.front(), 4), 3u);
}

TEST(SdkServer, ListensOnlyWhereItIsTold) {
  ServerRig rig;
  SdkTcpServer bad(rig.runtime, rig.program.Devices());
  // A host name is refused, and the error mentions "numeric".
  EXPECT_FALSE(bad.Start("localhost.example", 0));
  EXPECT_NE(bad.Error().find("numeric"), std::string::npos);
  SdkTcpServer taken(rig.runtime, rig.program.Devices());
  // Port 0 picked a port that the rig's server now holds; binding it again fails.
  EXPECT_FALSE(taken.Start("127.0.0.1", rig.server->Port())) << "the port is in use";
  SdkTcpServer v6(rig.runtime, rig.program.Devices());
  // IPv6 loopback may be missing on the machine, so the port is checked only when Start succeeds.
  if (v6.Start("::1", 0)) {
    EXPECT_NE(v6.Port(), 0);
  }
}

}  // namespace
}  // namespace merovane::testing
