// The emulated PX-2201, PX-2202 and PX-2203 as they appear on the bus.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/command_device.h"

namespace merovane {

enum class EmulatedModel { Px2202, Px2201, Px2203 };

// "px2201", "PX-2201", "mouse", ... in any case.
std::optional<EmulatedModel> ParseEmulatedModel(const std::string& name);
const char* EmulatedModelName(EmulatedModel model);

// The model's identity: product id, a supported firmware version, product string, report
// descriptor with its report id, the clock feature report and (hub) the bootloader reports.
EmulatedIdentity EmulatedIdentityOf(EmulatedModel model, uint32_t busNumber);

std::unique_ptr<CommandDevice> CreateEmulatedDevice(EmulatedModel model, uint32_t busNumber);

}  // namespace merovane
