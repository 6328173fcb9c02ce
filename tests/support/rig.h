// A program on the virtual clock with the emulated bus and the three emulated products.
#pragma once

#include <memory>
#include <vector>

#include "app/program.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "support/temp_dir.h"

namespace merovane::testing {

struct Rig {
  explicit Rig(bool demo = false, bool hide = false)
      : program(runtime, ProgramOptions{dir.path(), demo, hide}), bus(program.Hid()) {}
  // With the configuration folder somewhere else (below the test's folder, say, or where it cannot
  // be made).
  explicit Rig(const std::filesystem::path& configDir)
      : program(runtime, ProgramOptions{configDir, false, false}), bus(program.Hid()) {}

  // Runs the virtual clock until every queued device event has been handled.
  void Settle(uint32_t ms = 20) { runtime.RunFor(ms); }

  // Plugs the product in and lets the program see it.
  CommandDevice& Plug(EmulatedModel model) {
    auto& slot = DeviceOf(model);
    if (!slot) slot = CreateEmulatedDevice(model, 0x10000u + static_cast<uint32_t>(model));
    bus.Plug(*slot);
    Settle();
    return *slot;
  }
  // Plugs in an interface of any identity (it lives as long as the rig).
  CommandDevice& PlugCustom(EmulatedIdentity identity, uint8_t reportId) {
    extra.push_back(std::make_unique<CommandDevice>(std::move(identity), reportId));
    bus.Plug(*extra.back());
    Settle();
    return *extra.back();
  }
  void Unplug(EmulatedModel model) {
    if (DeviceOf(model)) bus.Unplug(*DeviceOf(model));
    Settle();
  }
  std::unique_ptr<CommandDevice>& DeviceOf(EmulatedModel model) {
    return devices[static_cast<size_t>(model)];
  }
  // Catalogue order equals the order of EmulatedModel: keyboard, mouse, hub.
  TClassDevice& Model(EmulatedModel model) { return *program.Devices().Model(static_cast<int>(model)); }

  VirtualRuntime runtime;
  TempDir dir;
  std::unique_ptr<CommandDevice> devices[3];  // outlive the bus
  std::vector<std::unique_ptr<CommandDevice>> extra;
  Program program;
  EmulatedBus bus;
};

}  // namespace merovane::testing
