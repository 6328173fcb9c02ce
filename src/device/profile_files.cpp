/*
 * Names the five profile files and reads and writes fixed-size records that end in a checksum,
 * plus the active-profile setting. Writers seal the checksum before writing. The reader accepts a
 * file only when its size and checksum both match.
 */
#include "device/profile_files.h"

#include <algorithm>
#include <system_error>

#include "core/bytes.h"
#include "core/files.h"
#include "core/ini_file.h"

namespace merovane {

std::filesystem::path ProfileFilePath(const std::filesystem::path& configDir, const std::string& ext, int profile) {
  // Profile 0 gives "Default1" followed by the extension; any profile outside 0..4 yields the
  // folder path, which never equals a profile file.
  if (profile < 0 || profile > 4) return configDir;
  return configDir / ("Default" + std::to_string(profile + 1) + ext);
}

bool IsOwnProfileFile(const std::filesystem::path& configDir, const std::string& ext,
                      const std::filesystem::path& path) {
  for (int p = 0; p < 5; ++p)
    if (path.native() == ProfileFilePath(configDir, ext, p).native()) return true;
  return false;
}

void SealRecord(const RecordFormat& format, std::span<uint8_t> record) {
  // A span of the wrong size, or a format too small to hold the two checksum bytes, is left
  // unsealed.
  if (record.size() != format.size || format.size < 2) return;
  SealChecksum(format.checksumStart, record);
}

bool RecordValid(const RecordFormat& format, std::span<const uint8_t> record) {
  return record.size() == format.size && format.size >= 2 && ChecksumValid(format.checksumStart, record);
}

bool ReadRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> out) {
  if (out.size() != format.size) return false;
  auto bytes = ReadFileBytes(path, format.size);
  // The size is checked again on what was read, so a short file is rejected before its checksum is
  // tested.
  if (!bytes || bytes->size() != format.size || !RecordValid(format, *bytes)) return false;
  // The bytes are copied only after validation, so a rejected file leaves `out` as it was.
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

bool WriteRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> record) {
  if (record.size() != format.size) return false;
  // WriteFileAtomic makes the folder when there is something to write.
  SealRecord(format, record);
  return WriteFileAtomic(path, std::span<const uint8_t>(record.data(), record.size()));
}

bool WriteUserRecordFile(const std::filesystem::path& path, const RecordFormat& format, std::span<uint8_t> record) {
  if (record.size() != format.size) return false;
  // Sealing writes into the caller's record, so its checksum bytes change even when the write
  // fails.
  SealRecord(format, record);
  return WriteUserFile(path, std::span<const uint8_t>(record.data(), record.size()));
}

bool WriteActiveProfileSetting(const std::filesystem::path& configFile, int profile, StorageStatus* status) {
  std::error_code ec;
  // Errors from creating the folder go to `ec` and are not checked; the result comes from the INI
  // write alone.
  if (configFile.has_parent_path()) std::filesystem::create_directories(configFile.parent_path(), ec);
  bool ok = WriteIniInt(configFile, "Setting", "ActiveProfile", profile);
  if (status) status->Record(configFile, ok);
  return ok;
}

}  // namespace merovane
