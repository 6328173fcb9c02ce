// The macro library: up to 100 named macros kept in memory and in the file "macro.yor", the names
// list the editor shows (one row per entry), its selection, and the editor's working record. The
// mouse and keyboard models hand every macro they read from a device to AdoptDeviceMacro; the main
// window hands imported profile macros to AdoptImportedMacro.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/storage_status.h"
#include "device/model_services.h"

#include "macros/macro_record.h"

namespace merovane {

inline constexpr int kMacroLibraryCapacity = 100;
inline constexpr size_t kMacroLibraryFileSize = 2 + kMacroLibraryCapacity * kMacroRecordSize + 2;
inline constexpr uint16_t kMacroLibraryChecksumStart = 0xDBDB;

// The file in the configuration folder that keeps the library.
inline constexpr const char* kMacroLibraryFile = "macro.yor";
// The library's file image: the count, all 100 records (unused ones included), the checksum.
// Nothing when the bytes are not a valid library.
struct MacroLibraryImage {
  uint16_t count = 0;
  std::array<MacroRecord, kMacroLibraryCapacity> entries{};
};
std::optional<MacroLibraryImage> ParseMacroLibrary(std::span<const uint8_t> bytes);
std::vector<uint8_t> SerializeMacroLibrary(const MacroLibraryImage& image);

// The name cut so that "#" and the number n appended still fit the 15 code units of a name.
std::u16string SuffixedMacroName(std::u16string_view name, int n);

class MacroLibrary {
 public:
  // `status` (optional) hears whether every write of the file reached the disk.
  explicit MacroLibrary(std::filesystem::path configDir, StorageStatus* status = nullptr);

  // Reads the file; a missing or invalid one becomes an empty library, written at once. With
  // fillList the names list is rebuilt (every in-use name then ends within its field).
  // The library in memory is never given up for less: after a write that failed it stays as it
  // is (the file is older), and once loaded, a file that has gone missing or been damaged is
  // written again from memory instead of emptying the library.
  // True once the library was read (at start); later readers never read the file again under
  // the views that change it.
  bool IsLoaded() const { return loaded_; }
  void LoadMacroLibrary(bool fillList);
  // Creates the folder when missing and replaces the file; false when it cannot be written (the
  // library stays in memory, the storage status is told).
  bool SaveMacroLibrary();
  // True while the library in memory holds what the file could not take.
  bool Unsaved() const { return unsaved_; }

  int FindMacroByName(std::u16string_view name) const;
  // First entry at or after start whose block has the same event count and words.
  int FindMacroByContent(std::span<const uint8_t, kAssignmentBlockSize> block, int start) const;
  int NewMacroEntry(std::u16string_view name);
  int AppendMacroWithBlock(std::u16string_view name, std::span<const uint8_t, kMacroRecordSize> record);
  bool StoreMacro(int index);
  bool RenameMacro(int index, std::u16string_view name);
  bool RemoveMacro(int index);
  void NameUnnamedMacro(bool allRows);

  // A button entry of kind 8 read from a device: gets its name and editor state, and the macro
  // joins the library when it is new.
  void AdoptDeviceMacro(std::span<uint8_t, kMacroRecordSize> entry);
  // An assignment entry of kind 8 from an imported profile: keeps its name where possible.
  void AdoptImportedMacro(std::span<uint8_t, kMacroRecordSize> entry);
  // A shortcut entry read from a device: the modifier flags follow the block's modifier slots.
  void DeriveShortcutFlags(std::span<uint8_t, kMacroRecordSize> entry) const;

  // The editor's selection: Select loads entry i into the working record (-1: none).
  void Select(int index);
  int Selected() const { return selected_; }
  MacroRecord& Working() { return working_; }
  const MacroRecord& Working() const { return working_; }
  // Composes kind 8 from the event list into the working record and stores it into the selected
  // entry; false when more than 125 words or no entry is selected.
  bool CommitEvents(std::span<const uint16_t> words, std::u16string_view repeatText);
  // The macro manager confirmed: unnamed macros get names and the library file is written.
  bool ConfirmMacroManager();

  int Count() const { return image_.count; }
  bool Full() const { return image_.count >= kMacroLibraryCapacity; }
  const MacroRecord& Entry(int index) const { return image_.entries.at(static_cast<size_t>(index)); }
  // List row i: the name of entry i.
  const std::vector<std::u16string>& ListNames() const { return list_; }
  std::filesystem::path FilePath() const;
  const MacroLibraryImage& Image() const { return image_; }

  // Raised after a device or import adoption so that an open editor reloads its list.
  std::function<void()> OnLibraryChanged;

 private:
  MacroRecord& At(int index) { return image_.entries[static_cast<size_t>(index)]; }
  void RebuildList();
  int FreeNumberedName(const char* format, int first, int last) const;
  void Refresh();

  std::filesystem::path configDir_;
  StorageStatus* status_ = nullptr;
  bool loaded_ = false;
  bool unsaved_ = false;
  MacroLibraryImage image_;
  std::vector<std::u16string> list_;
  int selected_ = -1;
  MacroRecord working_ = NewMacroRecord();
};

// The library as the mouse and keyboard models see it when they read macros from a device.
class LibraryMacroAdopter : public MacroAdopter {
 public:
  explicit LibraryMacroAdopter(MacroLibrary& library) : library_(library) {}
  void AdoptDeviceMacro(AssignmentEntry& entry) override {
    library_.AdoptDeviceMacro(std::span<uint8_t, kMacroRecordSize>(entry));
  }
  void DeriveShortcutFlags(AssignmentEntry& entry) override {
    library_.DeriveShortcutFlags(std::span<uint8_t, kMacroRecordSize>(entry));
  }

 private:
  MacroLibrary& library_;
};

}  // namespace merovane
