// What an emulated device keeps while it is unplugged, in files of a folder, so that a sequence of
// program runs meets one device: "<name>.memory" (its settings memory) and, for a device with a
// bootloader, "<name>.flash" (its 64 KiB flash). A missing file leaves the device as shipped; a
// file of the wrong size is ignored the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sim/command_device.h"
#include "sim/emulated_bootloader.h"

namespace merovane {

// The settings memory of an emulated mouse, keyboard or hub; empty for another device.
std::vector<uint8_t> EmulatedMemoryImage(CommandDevice& device);
// Puts an image taken by EmulatedMemoryImage back; false (nothing changed) when it does not fit.
bool RestoreEmulatedMemory(CommandDevice& device, std::span<const uint8_t> image);

// `core` may be none (a device without a bootloader). False when a file could not be written.
bool SaveEmulatedState(const std::filesystem::path& folder, const std::string& name, CommandDevice& device,
                       EmulatedBootCore* core);
// Before the device is plugged in. True when something was restored.
bool LoadEmulatedState(const std::filesystem::path& folder, const std::string& name, CommandDevice& device,
                       EmulatedBootCore* core);

}  // namespace merovane
