// The key sequences that open the two bootloader families: nine 8-byte feature reports each,
// whose bytes 1-7 are family constants kept in a configuration file shipped with the program
// (bootloader_keys.ini), not in code. The emulated bootloaders read the same file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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
// The shipped file: beside the executable, else in the build folder, else in the source tree's
// resources. Empty when none exists.
std::filesystem::path FindBootloaderKeyFile();
// LoadBootloaderKeys(FindBootloaderKeyFile()).
BootloaderKeys LoadDefaultBootloaderKeys();

}  // namespace merovane
