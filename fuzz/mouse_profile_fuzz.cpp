// The mouse's profile file reader on arbitrary file contents: a file is taken whole or not at all,
// and a taken record is readable field by field and survives a rebuild of its device area.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "mouse/tavik_profile.h"

using namespace merovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("mouse_profile_fuzz_" + std::to_string(::getpid()) + ".Tavik");
  std::vector<uint8_t> bytes(data, data + size);
  // Half the inputs become well-sealed records so the field readers see real content.
  if (size > 0 && (data[0] & 1)) {
    bytes.resize(TavikProfile::kSize, 0);
    SealRecord(TavikProfile::kFormat, bytes);
  }
  if (!WriteFileAtomic(path, bytes)) return 0;

  TavikProfile record;
  record.bytes.fill(0xA5);
  const auto untouched = record.bytes;
  bool taken = ReadRecordFile(path, TavikProfile::kFormat, record.bytes);
  if (!taken) {
    if (record.bytes != untouched) std::abort();  // a refused file changes nothing
    return 0;
  }
  if (bytes.size() != TavikProfile::kSize || !std::equal(bytes.begin(), bytes.end(), record.bytes.begin())) std::abort();
  (void)record.Name();
  (void)record.ProgramPath();
  for (size_t e = 0; e < TavikProfile::kEntryCount; ++e) {
    (void)record.LaunchPath(e);
    (void)record.SendString(e);
    (void)EntryName(record.GetEntry(e));
  }
  (void)record.PointerSpeed();
  (void)record.DoubleClickTime();
  (void)record.EffectColour();
  record.RebuildDeviceArea();
  if (!record.FileChecksumValid() || !SettingsBlockValid(record.Settings())) std::abort();
  for (size_t k = 0; k < kTavikButtonCount; ++k)
    if (!ButtonBlockValid(record.ButtonBlock(k))) std::abort();
  return 0;
}
