// The key sequences that open the two bootloader families: nine 8-byte feature reports each,
// whose bytes 1-7 are family constants kept in a configuration file shipped with the program
// (bootloader_keys.ini), not in code. The emulated bootloaders read the same file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/process_environment.h"

namespace merovane {

class IniFile;

constexpr size_t kBootKeyReportCount = 9;
constexpr size_t kBootKeyBytes = 7;  // after the report id

using BootKeySequence = std::array<std::array<uint8_t, kBootKeyBytes>, kBootKeyReportCount>;

struct BootloaderKeys {
  std::optional<BootKeySequence> kind1;
  std::optional<BootKeySequence> kind3;
};

constexpr const char* kBootloaderKeyFileName = "bootloader_keys.ini";

// Section "Kind1" or "Kind3", keys Report1..Report9; none unless all nine reports are well formed.
std::optional<BootKeySequence> ParseBootKeySequence(const IniFile& ini, const std::string& section);
BootloaderKeys LoadBootloaderKeys(const std::filesystem::path& file);
// The shipped file, found through the program's folder: beside the program (a build, a portable
// copy), else in the installed layout's "../share/merovane/". Empty when none exists.
std::filesystem::path FindBootloaderKeyFile(const std::filesystem::path& programFolder);
// LoadBootloaderKeys(FindBootloaderKeyFile(programFolder)); by default the running executable's folder.
BootloaderKeys LoadDefaultBootloaderKeys(const std::filesystem::path& programFolder = ThisProcess().ExecutableFolder());

}  // namespace merovane
