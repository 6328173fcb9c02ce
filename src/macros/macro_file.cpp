/*
 * Packs one macro record and a seeded checksum into a file image, checks and unpacks such an
 * image, and moves the library's working record out to a file or a file's events into the library.
 */
#include "macros/macro_file.h"

#include <cstring>

#include "core/bytes.h"
#include "core/files.h"

namespace merovane {

std::array<uint8_t, kMacroFileSize> MacroFileImage(std::span<const uint8_t, kMacroRecordSize> record) {
  std::array<uint8_t, kMacroFileSize> image{};
  std::memcpy(image.data(), record.data(), kMacroRecordSize);
  // The seed must match the one ParseMacroFile checks with, or written files will not read back.
  SealChecksum(kMacroFileChecksumStart, image);
  return image;
}

std::optional<MacroRecord> ParseMacroFile(std::span<const uint8_t> bytes) {
  if (bytes.size() != kMacroFileSize || !ChecksumValid(kMacroFileChecksumStart, bytes)) return std::nullopt;
  MacroRecord r;
  std::memcpy(r.data(), bytes.data(), kMacroRecordSize);
  return r;
}

bool CanExportMacro(const MacroLibrary& library, size_t eventRows) {
  return library.Count() > 0 && library.Selected() >= 0 && eventRows > 0 && !RecordName(library.Working()).empty();
}

std::u16string ExportFileNameProposal(const MacroLibrary& library) { return RecordName(library.Working()); }

bool ExportMacro(const MacroLibrary& library, size_t eventRows, const std::filesystem::path& path) {
  if (!CanExportMacro(library, eventRows)) return false;
  return WriteUserFile(path, MacroFileImage(library.Working()));
}

std::u16string CleanMacroName(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'_';
  return out;
}

int ImportMacro(MacroLibrary& library, const std::filesystem::path& path, bool* nameCleaned) {
  if (nameCleaned) *nameCleaned = false;
  if (library.Full()) return -1;
  auto bytes = ReadFileBytes(path, kMacroFileSize);
  if (!bytes) return -1;
  auto imported = ParseMacroFile(*bytes);
  if (!imported) return -1;

  const std::u16string original = RecordName(*imported);
  const std::u16string name = CleanMacroName(original);
  if (nameCleaned) *nameCleaned = name != original;
  std::u16string chosen = name;
  // A taken name gets the first free suffix, so "Run" becomes "Run#1", or "Run#2" when that is
  // taken too.
  if (library.FindMacroByName(chosen) >= 0) {
    // With n running up to the macro count one of the candidates is always free.
    for (int n = 1; n <= library.Count(); ++n) {
      std::u16string candidate = SuffixedMacroName(name, n);
      if (library.FindMacroByName(candidate) < 0) {
        chosen = candidate;
        break;
      }
    }
  }

  // The window's editor state stays; only the events come from the file.
  const MacroRecord state = library.Working();
  // An entry with an empty name is reused before a new one is appended.
  int target = library.FindMacroByName(u"");
  if (target < 0) target = library.NewMacroEntry(u"");
  if (target < 0) return -1;
  MacroRecord& working = library.Working();
  working = state;
  SetRecordBlock(working, RecordBlock(*imported));
  SetRecordName(working, chosen);
  library.StoreMacro(target);
  // Other rows still unnamed get a "New-" name, and Select reloads the working record from the
  // stored entry.
  library.NameUnnamedMacro(true);
  library.Select(target);
  return target;
}

}  // namespace merovane
