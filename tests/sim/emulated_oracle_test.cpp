// The emulated devices judge what the host writes by their own layout and checksum knowledge: an
// area whose checksum the host computed from a wrong start value is refused and the device keeps
// what it had, so a mistake shared by host code and emulator cannot pass unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/bytes.h"
#include "device/memory_protocol.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_mouse.h"
#include "support/rig.h"

namespace merovane {
namespace {

using testing::Rig;
using M = EmulatedModel;

// One checksummed area of each product as the host addresses it.
struct AreaCase {
  const char* name;
  M model;
  uint16_t address;
  size_t size;
  uint16_t checksumStart;
};

const AreaCase kAreas[] = {
    {"mouse settings", M::Px2201, kTavikSettingsAddress, kTavikSettingsSize, kTavikAreaChecksumStart},
    {"keyboard settings", M::Px2202, kQuorlSettingsAddress, kQuorlSettingsSize, kQuorlAreaChecksumStart},
    {"hub block", M::Px2203, kBriselBlockAddress, kBriselBlockSize, kBriselChecksumStart},
};

// The area as the emulated device holds it in its own memory.
std::vector<uint8_t> DeviceArea(CommandDevice& device, const AreaCase& c) {
  std::span<const uint8_t> area;
  if (auto* mouse = dynamic_cast<EmulatedMouse*>(&device)) area = mouse->Settings();
  if (auto* keyboard = dynamic_cast<EmulatedKeyboard*>(&device)) area = keyboard->Settings();
  if (auto* hub = dynamic_cast<EmulatedHub*>(&device)) area = hub->Block();
  EXPECT_EQ(area.size(), c.size) << c.name;
  return {area.begin(), area.end()};
}

// The host writes `bytes` to the area inside a write bracket, through the model's own commands.
bool WriteArea(TClassDevice& model, const AreaCase& c, std::vector<uint8_t>& bytes) {
  if (!model.SendCommand(kCmdBeginWrite, 0, nullptr, 0)) return false;
  bool ok = WriteDeviceMemory(model, c.address, bytes.size(), bytes.data(), true);
  return model.SendCommand(kCmdEndWrite, 0, nullptr, 0) && ok;
}

TEST(EmulatedOracle, AreasSealedFromAWrongStartAreRefusedAndTheRightOnesKept) {
  for (const AreaCase& c : kAreas) {
    for (int startError : {0, 1, -0x100}) {
      Rig rig;
      ASSERT_TRUE(rig.program.Start());
      CommandDevice& device = rig.Plug(c.model);
      TClassDevice& model = rig.Model(c.model);
      ASSERT_TRUE(model.IsConnected()) << c.name;
      int rejectedBefore = device.RejectedAreas();
      const std::vector<uint8_t> before = DeviceArea(device, c);

      std::vector<uint8_t> bytes(c.size);
      for (size_t i = 0; i + 2 < c.size; ++i) bytes[i] = static_cast<uint8_t>(0x11 + 7 * i);
      if (c.model == M::Px2203) bytes[0] = 1;  // keep the hub lit, whatever else changes
      SealChecksum(static_cast<uint16_t>(c.checksumStart + startError), bytes);

      ASSERT_TRUE(WriteArea(model, c, bytes)) << c.name;
      rig.Settle();
      int refused = device.RejectedAreas() - rejectedBefore;
      EXPECT_EQ(refused, startError == 0 ? 0 : 1) << c.name << " start error " << startError;
      EXPECT_EQ(DeviceArea(device, c), startError == 0 ? bytes : before) << c.name << " start error " << startError;
    }
  }
}

TEST(EmulatedOracle, TheHostsOwnWritesPassTheDevicesChecks) {
  for (M m : {M::Px2201, M::Px2202, M::Px2203}) {
    Rig rig;
    ASSERT_TRUE(rig.program.Start());
    CommandDevice& device = rig.Plug(m);
    TClassDevice& model = rig.Model(m);
    ASSERT_TRUE(model.Ready) << EmulatedModelName(m);
    // A forced write sends every area the host keeps for the device.
    bool wrote = false;
    if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(&model)) wrote = mouse->WriteProfileToDevice(false, true);
    if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(&model)) wrote = keyboard->WriteProfileToDevice(false, true);
    if (auto* hub = dynamic_cast<TClassDeviceBrisel*>(&model)) wrote = hub->WriteProfileToDevice(false, true);
    rig.Settle();
    EXPECT_TRUE(wrote) << EmulatedModelName(m);
    EXPECT_EQ(device.RejectedAreas(), 0) << EmulatedModelName(m);
  }
}

}  // namespace
}  // namespace merovane
