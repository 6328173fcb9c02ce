// How a command names a device and a profile: a model word ("mouse", "Tavik"), a product code
// ("PX-2201", "px2201") or a catalogue index ("1"); profiles are 0..4.
#pragma once

#include <string>

#include "cli/cli_context.h"

namespace merovane::cli {

// The catalogue model a word names, or none (with the valid words in `message`).
TClassDevice* FindDevice(Catalogue& catalogue, const std::string& word, std::string* message);
// A profile number 0..4; false (and why in `message`) otherwise.
bool ParseProfile(const std::string& word, int* profile, std::string* message);
// The model's product code, "PX-2201".
std::string DeviceName(TClassDevice& device);
// The model word, "mouse".
std::string DeviceWord(TClassDevice& device);
// Connected with its settings read and a firmware the program can talk to.
bool DeviceUsable(TClassDevice& device);

}  // namespace merovane::cli
