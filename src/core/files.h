// Whole-file reading and the atomic replacement every data file is written with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace merovane {

// The file's bytes, or nothing when it cannot be read. Files above maxBytes are not read whole
// (the result then holds maxBytes + 1 bytes, enough to tell it is too long).
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& path,
                                                  size_t maxBytes = 64u << 20);

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over the
// old file, so a crash never leaves a half-written file behind. A regular file that already holds
// exactly these bytes is left untouched (and counts as written).
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);
bool WriteFileAtomic(const std::filesystem::path& path, const std::string& text);

}  // namespace merovane
