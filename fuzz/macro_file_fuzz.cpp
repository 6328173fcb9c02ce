// The ".macro" exchange file on arbitrary contents: a file is taken only when it is a valid
// record, then imported into a library without breaking it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "core/files.h"
#include "macros/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  static const std::filesystem::path dir = [] {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto p = base / ("merovane-macro-file-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  std::span<const uint8_t> bytes(data, size);
  auto record = ParseMacroFile(bytes);
  if (record) {
    auto image = MacroFileImage(*record);
    if (!std::equal(image.begin(), image.end(), data)) std::abort();
  } else if (size != kMacroFileSize) {
    // Only the exact size can be a macro file.
  }
  auto path = dir / "fuzz.macro";
  WriteFileAtomic(path, bytes);
  MacroLibrary lib(dir);
  lib.NewMacroEntry(u"seed");
  int before = lib.Count();
  int index = ImportMacro(lib, path);
  if (!record && (index != -1 || lib.Count() != before)) std::abort();
  if (record && (index < 0 || lib.Selected() != index || lib.ListNames()[static_cast<size_t>(index)].empty())) std::abort();
  return 0;
}
