// The profile file scheme every model shares: five files "Default1<ext>".."Default5<ext>" in the
// configuration folder, each the exact byte image of one fixed-size record that ends in its own
// 16-bit checksum, and the model's settings file holding "ActiveProfile" in section "Setting".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/storage_status.h"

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
// when the file cannot be written.
bool WriteRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> record);
// The same for a file the user named (an export): only ever a regular file, never through a link
// (see WriteUserFile).
bool WriteUserRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> record);

// "ActiveProfile" of section "Setting" in the model's settings file; false when it cannot be
// written (the setting then holds in memory for this run). The result goes to `status` when given.
bool WriteActiveProfileSetting(const std::filesystem::path& configFile, int profile,
                               StorageStatus* status = nullptr);

// A model's five profile records and their files. Record has `bytes`, `kFormat` and Reset(p).
// Every record comes from its file before any of them is written back; a missing or damaged file
// gives that record its defaults, written at once.
//
// A record whose file could not be written keeps what it should have stored in memory: reading
// the profiles again (Cancel, a reload, the next attach) gives that copy, not the older file or
// defaults, and tries the write again. So a full disk or a read-only folder never takes back an
// applied edit during the run. Every write reports to the storage status when one is given.
template <class Record>
class ProfileStore {
 public:
  static constexpr int kCount = 5;

  ProfileStore(std::filesystem::path configDir, std::string ext, StorageStatus* status = nullptr)
      : configDir_(std::move(configDir)), ext_(std::move(ext)), status_(status) {}

  Record& operator[](size_t p) { return records_[p]; }
  const Record& operator[](size_t p) const { return records_[p]; }
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }

  std::filesystem::path FilePath(int p) const { return ProfileFilePath(configDir_, ext_, p); }
  bool IsOwnFile(const std::filesystem::path& path) const { return IsOwnProfileFile(configDir_, ext_, path); }

  // Profile p, or all with -1, back to its defaults (in memory only).
  void Reset(int which) {
    for (int p = 0; p < kCount; ++p)
      if (which == -1 || which == p) records_[static_cast<size_t>(p)].Reset(p);
  }
  void LoadOne(int p) {
    Record& record = records_[static_cast<size_t>(p)];
    auto& pending = pending_[static_cast<size_t>(p)];
    if (pending) {
      record.bytes = *pending;
      Store(p);
      return;
    }
    if (!ReadRecordFile(FilePath(p), Record::kFormat, record.bytes)) {
      record.Reset(p);
      Store(p);
      return;
    }
    stored_[static_cast<size_t>(p)] = record.bytes;
  }
  bool IsLoaded() const { return loaded_; }
  void EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    for (int p = 0; p < kCount; ++p) LoadOne(p);
  }
  // Profile p, or all with -1, from its file; the first load always reads all five.
  void Load(int which) {
    if (!loaded_) {
      EnsureLoaded();
      return;
    }
    for (int p = 0; p < kCount; ++p)
      if (which == -1 || which == p) LoadOne(p);
  }
  // Record p (0..4) read from its file first, or none outside the five; for the model's queries.
  Record* Loaded(int p) {
    if (p < 0 || p >= kCount) return nullptr;
    EnsureLoaded();
    return &records_[static_cast<size_t>(p)];
  }

  // Takes a record file into profile p (0..4); a damaged file changes nothing.
  bool Import(int p, const std::filesystem::path& path) {
    if (p < 0 || p >= kCount) return false;
    EnsureLoaded();
    Record scratch;
    if (!ReadRecordFile(path, Record::kFormat, scratch.bytes)) return false;
    records_[static_cast<size_t>(p)].bytes = scratch.bytes;
    return true;
  }
  // False when the file could not be written (nothing else changes).
  bool Export(int p, const std::filesystem::path& path) {
    if (p < 0 || p >= kCount) return false;
    EnsureLoaded();
    return WriteUserRecordFile(path, Record::kFormat, records_[static_cast<size_t>(p)].bytes);
  }
  // Profile p, or all with -1, to its file; false when any of them could not be written (those
  // stay in memory as described above).
  bool Save(int which) {
    bool ok = true;
    for (int p = 0; p < kCount; ++p)
      if ((which == -1 || which == p) && !Store(p)) ok = false;
    return ok;
  }
  // True when record p differs from what its file holds (or, when the file could not take it,
  // should hold): an edit not yet applied. The record's own checksums are left out, since edits
  // are sealed only when stored.
  // `derive` brings a copy's derived fields (a colour selection that follows the colour) into
  // the form showing the record gives them, so that showing is never taken for an edit.
  template <class Derive>
  bool Edited(int p, Derive&& derive) {
    if (p < 0 || p >= kCount || !loaded_) return false;
    Record live = records_[static_cast<size_t>(p)];
    Record stored;
    stored.bytes = stored_[static_cast<size_t>(p)];
    for (Record* r : {&live, &stored}) {
      derive(*r);
      SealRecord(Record::kFormat, r->bytes);
    }
    return live.bytes != stored.bytes;
  }
  bool Edited(int p) {
    return Edited(p, [](Record&) {});
  }
  // The record as its file holds it (what a reader of the stored settings sees), with nothing
  // unapplied.
  Record Stored(int p) {
    EnsureLoaded();
    Record r;
    if (p < 0 || p >= kCount) return r;
    r.bytes = stored_[static_cast<size_t>(p)];
    return r;
  }
  // Rewrites a file that is missing or damaged on disk from what the program holds for it (the
  // stored copy, never the unapplied edits); true when every file is sound afterwards.
  bool RepairFiles() {
    if (!loaded_) return true;
    bool ok = true;
    for (int p = 0; p < kCount; ++p) {
      Record probe;
      if (ReadRecordFile(FilePath(p), Record::kFormat, probe.bytes)) continue;
      auto bytes = stored_[static_cast<size_t>(p)];
      bool written = WriteRecordFile(FilePath(p), Record::kFormat, bytes);
      if (status_) status_->Record(FilePath(p), written);
      ok = ok && written;
    }
    return ok;
  }
  // True while record p holds what its file could not take.
  bool Unsaved(int p) const { return p >= 0 && p < kCount && pending_[static_cast<size_t>(p)].has_value(); }

 private:
  bool Store(int p) {
    Record& record = records_[static_cast<size_t>(p)];
    auto& pending = pending_[static_cast<size_t>(p)];
    const std::filesystem::path path = FilePath(p);
    bool ok = WriteRecordFile(path, Record::kFormat, record.bytes);
    stored_[static_cast<size_t>(p)] = record.bytes;
    if (ok) pending.reset();
    else pending = record.bytes;
    if (status_) status_->Record(path, ok);
    return ok;
  }

  std::filesystem::path configDir_;
  std::string ext_;
  StorageStatus* status_ = nullptr;
  std::array<Record, kCount> records_{};
  std::array<std::optional<decltype(Record::bytes)>, kCount> pending_{};
  // What each file holds (or should hold) as last read or written.
  std::array<decltype(Record::bytes), kCount> stored_{};
  bool loaded_ = false;
};

}  // namespace merovane
