// The fields every product's profile record lays out the same way, written once: the profile name
// and the program path at the start of the record, and for products with button or key entries the
// 300-byte entries with their launch paths and send strings. A record names the offsets (kNameOffset,
// kNameChars, kProgramPathOffset, kPathChars; kEntryCount, EntryOffset(e), kLaunchPathsOffset,
// kSendStringsOffset) and holds `bytes`; these bases give it the typed accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/wide_text.h"
#include "device/assignment.h"

namespace merovane {

template <class Record>
class RecordNameFields {
 public:
  std::u16string Name() const { return ReadWideField(At(Record::kNameOffset), Record::kNameChars); }
  void SetName(std::u16string_view name) { WriteWideField(At(Record::kNameOffset), Record::kNameChars, name); }
  std::u16string ProgramPath() const { return ReadWideField(At(Record::kProgramPathOffset), Record::kPathChars); }
  void SetProgramPath(std::u16string_view path) {
    WriteWideField(At(Record::kProgramPathOffset), Record::kPathChars, path);
  }

 protected:
  uint8_t* At(size_t offset) { return static_cast<Record*>(this)->bytes.data() + offset; }
  const uint8_t* At(size_t offset) const { return static_cast<const Record*>(this)->bytes.data() + offset; }
};

template <class Record>
class RecordEntryFields : public RecordNameFields<Record> {
  using RecordNameFields<Record>::At;

 public:
  uint8_t* Entry(size_t e) { return At(Record::EntryOffset(e)); }
  const uint8_t* Entry(size_t e) const { return At(Record::EntryOffset(e)); }
  AssignmentEntry GetEntry(size_t e) const {
    AssignmentEntry out{};
    std::memcpy(out.data(), Entry(e), kAssignmentEntrySize);
    return out;
  }
  void SetEntry(size_t e, const AssignmentEntry& entry) { std::memcpy(Entry(e), entry.data(), kAssignmentEntrySize); }

  uint8_t* LaunchPathField(size_t e) { return At(Record::kLaunchPathsOffset + 2 * Record::kPathChars * e); }
  const uint8_t* LaunchPathField(size_t e) const { return At(Record::kLaunchPathsOffset + 2 * Record::kPathChars * e); }
  uint8_t* SendStringField(size_t e) { return At(Record::kSendStringsOffset + 2 * Record::kPathChars * e); }
  const uint8_t* SendStringField(size_t e) const { return At(Record::kSendStringsOffset + 2 * Record::kPathChars * e); }

  std::u16string LaunchPath(size_t e) const { return ReadWideField(LaunchPathField(e), Record::kPathChars); }
  void SetLaunchPath(size_t e, std::u16string_view path) { WriteWideField(LaunchPathField(e), Record::kPathChars, path); }
  std::u16string SendString(size_t e) const { return ReadWideField(SendStringField(e), Record::kPathChars); }
  void SetSendString(size_t e, std::u16string_view text) { WriteWideField(SendStringField(e), Record::kPathChars, text); }
};

}  // namespace merovane
