// The profile file scheme every model shares: five files "Default1<ext>".."Default5<ext>" in the
// configuration folder, each the exact byte image of one fixed-size record that ends in its own
// 16-bit checksum, and the model's settings file holding "ActiveProfile" in section "Setting".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace merovane {

// A record kind: its size (checksum included) and the checksum's start value.
struct RecordFormat {
  size_t size;
  uint16_t checksumStart;
};

// configDir / "Default<profile + 1><ext>"; the folder alone for a profile outside 0..4.
std::filesystem::path ProfileFilePath(const std::filesystem::path& configDir, const std::string& ext, int profile);

// True when `path` names, as text, one of the five profile files of that extension.
bool IsOwnProfileFile(const std::filesystem::path& configDir, const std::string& ext,
                      const std::filesystem::path& path);

// Recomputes the checksum in the record's last two bytes.
void SealRecord(const RecordFormat& format, std::span<uint8_t> record);
bool RecordValid(const RecordFormat& format, std::span<const uint8_t> record);

// Reads a record file into `out` (format.size bytes). Accepted only when the file is exactly one
// record long and its checksum matches; otherwise false and `out` is left untouched.
bool ReadRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> out);

// Seals the record's checksum and writes it atomically, creating the folder when missing. False
// when the file cannot be written (callers skip such a file silently).
bool WriteRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> record);

// "ActiveProfile" of section "Setting" in the model's settings file.
bool WriteActiveProfileSetting(const std::filesystem::path& configFile, int profile);

}  // namespace merovane
