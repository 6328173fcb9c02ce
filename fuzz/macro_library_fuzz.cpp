// The macro library file on arbitrary contents: parsing, loading (a bad file becomes an empty
// library), and adopting arbitrary device and imported entries into whatever was loaded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/files.h"
#include "macros/macro_library.h"

namespace {
std::filesystem::path Folder() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto p = base / ("merovane-macro-library-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace merovane;
  std::span<const uint8_t> bytes(data, size);
  if (auto image = ParseMacroLibrary(bytes)) {
    if (image->count > kMacroLibraryCapacity) std::abort();
    if (SerializeMacroLibrary(*image) != std::vector<uint8_t>(data, data + size)) std::abort();
  }
  // Small inputs: the first 300 bytes are a device entry, the library starts from a valid file.
  MacroLibrary lib(Folder());
  if (size == kMacroLibraryFileSize) {
    WriteFileAtomic(lib.FilePath(), bytes);
  } else {
    std::filesystem::remove(lib.FilePath());
  }
  lib.LoadMacroLibrary(true);
  if (lib.Count() > kMacroLibraryCapacity || lib.ListNames().size() != static_cast<size_t>(lib.Count())) std::abort();
  MacroRecord entry{};
  std::memcpy(entry.data(), data, size < entry.size() ? size : entry.size());
  MacroRecord imported = entry;
  lib.AdoptDeviceMacro(entry);
  lib.AdoptImportedMacro(imported);
  lib.DeriveShortcutFlags(entry);
  lib.NameUnnamedMacro(true);
  if (lib.Count() > kMacroLibraryCapacity) std::abort();
  auto written = ReadFileBytes(lib.FilePath());
  if (!written || !ParseMacroLibrary(*written)) std::abort();
  return 0;
}
