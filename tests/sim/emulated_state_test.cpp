// What the emulated devices keep between runs: memory and flash saved to a folder and read back
// before the device is plugged in; anything of the wrong size is ignored.
#include <gtest/gtest.h>

#include "core/files.h"
#include "core/runtime.h"
#include "device/hid_controller.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_mouse.h"
#include "sim/emulated_state.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// Saves the state of one mouse and one hub, destroys them, then loads it into fresh objects from
// the same folder, each product under its own name.
TEST(EmulatedState, MemoryAndFlashComeBackInTheNextRun) {
  testing::TempDir dir;
  VirtualRuntime runtime;
  HidController hid(runtime);
  EmulatedBus bus(hid);
  {
    EmulatedFirmwareDevice mouse(bus, EmulatedModel::Px2201, 1);
    auto& memory = dynamic_cast<EmulatedMouse&>(mouse.Config());
    // Byte 6 set to 42 is a marker to find after the reload.
    memory.Memory()[6] = 42;
    // The firmware installed here must be the running version after the load.
    mouse.Core().InstallFactoryFirmware(0x0150);
    EmulatedHub hub(2);
    // Only the first ten bytes are given; the rest of the block is zero.
    std::array<uint8_t, EmulatedHub::kBlockSize> block{1, 5, 2, 1, 0, 9, 8, 7, 0, 0};
    hub.SetBlock(block);
    ASSERT_TRUE(SaveEmulatedState(dir.path(), "PX-2201", mouse.Config(), &mouse.Core()));
    // The hub has no firmware core, so only its block is saved.
    ASSERT_TRUE(SaveEmulatedState(dir.path(), "PX-2203", hub, nullptr));
  }
  EmulatedFirmwareDevice mouse(bus, EmulatedModel::Px2201, 1);
  EmulatedHub hub(2);
  ASSERT_TRUE(LoadEmulatedState(dir.path(), "PX-2201", mouse.Config(), &mouse.Core()));
  ASSERT_TRUE(LoadEmulatedState(dir.path(), "PX-2203", hub, nullptr));
  EXPECT_EQ(dynamic_cast<EmulatedMouse&>(mouse.Config()).Memory()[6], 42);
  EXPECT_EQ(mouse.Core().RunningVersion(), 0x0150);
  EXPECT_EQ(hub.Block()[5], 9);
  EXPECT_EQ(hub.Block()[1], 5);
}

// A memory file one byte short and a flash file of 100 bytes are both refused: Load reports
// failure and the device keeps its shipped memory and version.
TEST(EmulatedState, FilesOfTheWrongSizeLeaveTheDeviceAsShipped) {
  testing::TempDir dir;
  VirtualRuntime runtime;
  HidController hid(runtime);
  EmulatedBus bus(hid);
  EmulatedFirmwareDevice mouse(bus, EmulatedModel::Px2201, 1);
  auto& memory = dynamic_cast<EmulatedMouse&>(mouse.Config());
  std::vector<uint8_t> shipped(memory.Memory().begin(), memory.Memory().end());
  uint16_t version = mouse.Core().RunningVersion();
  // One byte short of the device's memory size.
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "PX-2201.memory", std::vector<uint8_t>(shipped.size() - 1, 0x11)));
  ASSERT_TRUE(WriteFileAtomic(dir.path() / "PX-2201.flash", std::vector<uint8_t>(100, 0x22)));
  EXPECT_FALSE(LoadEmulatedState(dir.path(), "PX-2201", mouse.Config(), &mouse.Core()));
  EXPECT_EQ(std::vector<uint8_t>(memory.Memory().begin(), memory.Memory().end()), shipped);
  EXPECT_EQ(mouse.Core().RunningVersion(), version);
  // A folder that does not exist also makes Load fail.
  EXPECT_FALSE(LoadEmulatedState(dir.path() / "missing", "PX-2201", mouse.Config(), &mouse.Core()));
}

}  // namespace
}  // namespace merovane
