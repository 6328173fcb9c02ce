// Single macros exchanged between computers: the ".macro" file holds one 300-byte macro record and
// its checksum.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "macros/macro_library.h"

namespace merovane {

inline constexpr size_t kMacroFileSize = kMacroRecordSize + 2;
inline constexpr uint16_t kMacroFileChecksumStart = 0x9999;
inline constexpr const char* kMacroFileExtension = ".macro";
inline constexpr const char* kMacroFileCaption = "Macro";

std::array<uint8_t, kMacroFileSize> MacroFileImage(std::span<const uint8_t, kMacroRecordSize> record);
// The record of a valid file, or nothing.
std::optional<MacroRecord> ParseMacroFile(std::span<const uint8_t> bytes);

// Export is offered when the library is not empty, a macro is selected, the event list has rows and
// the working record has a name.
bool CanExportMacro(const MacroLibrary& library, size_t eventRows);
// The name the save dialog proposes: the macro's name.
std::u16string ExportFileNameProposal(const MacroLibrary& library);
// Writes the working record; false when export is not allowed or the file cannot be written.
bool ExportMacro(const MacroLibrary& library, size_t eventRows, const std::filesystem::path& path);

// Reads a macro file into the library (in memory; the library file is written when the editor is
// confirmed). Returns the entry the macro went to, selected; -1 when the library is full or the file
// is not valid (nothing changes then). Control characters in the file's macro name (files are
// exchanged between people; an escape sequence in a name would reach every terminal and list that
// shows it) are replaced by "_"; `nameCleaned` tells whether any were.
int ImportMacro(MacroLibrary& library, const std::filesystem::path& path, bool* nameCleaned = nullptr);

// The name with every control character (U+0000..U+001F, U+007F..U+009F) replaced by "_".
std::u16string CleanMacroName(std::u16string_view name);

}  // namespace merovane
