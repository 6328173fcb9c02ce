/*
 * Saves and restores what an emulated device keeps across unplugging: its memory image, and for a
 * device with a bootloader core, its flash, as files named after the device in a folder. The
 * device type is found with dynamic_cast, so only the mouse, keyboard and hub take part. Restores
 * demand an exact size, and a rejected file leaves the device unchanged.
 */
#include "sim/emulated_state.h"

#include <algorithm>

#include "core/files.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_mouse.h"

namespace merovane {

namespace {

std::filesystem::path MemoryFile(const std::filesystem::path& folder, const std::string& name) {
  return folder / (name + ".memory");
}
std::filesystem::path FlashFile(const std::filesystem::path& folder, const std::string& name) {
  return folder / (name + ".flash");
}

}  // namespace

std::vector<uint8_t> EmulatedMemoryImage(CommandDevice& device) {
  // Each image is a copy, and an unrecognised device yields an empty image.
  if (auto* m = dynamic_cast<EmulatedMouse*>(&device)) return {m->Memory().begin(), m->Memory().end()};
  if (auto* k = dynamic_cast<EmulatedKeyboard*>(&device)) return {k->Memory().begin(), k->Memory().end()};
  if (auto* h = dynamic_cast<EmulatedHub*>(&device)) return {h->Block().begin(), h->Block().end()};
  return {};
}

bool RestoreEmulatedMemory(CommandDevice& device, std::span<const uint8_t> image) {
  auto copy = [&](std::span<uint8_t> memory) {
    // An image must match the memory size exactly; no partial restore is made.
    if (image.size() != memory.size()) return false;
    std::copy(image.begin(), image.end(), memory.begin());
    return true;
  };
  if (auto* m = dynamic_cast<EmulatedMouse*>(&device)) return copy(m->Memory());
  if (auto* k = dynamic_cast<EmulatedKeyboard*>(&device)) return copy(k->Memory());
  if (auto* h = dynamic_cast<EmulatedHub*>(&device)) {
    // The hub's block is size-checked here, because SetBlock receives the image directly.
    if (image.size() != EmulatedHub::kBlockSize) return false;
    // Kept as the hub held it, damaged checksum included.
    h->SetBlock(image, false);
    return true;
  }
  return false;
}

bool SaveEmulatedState(const std::filesystem::path& folder, const std::string& name, CommandDevice& device,
                       EmulatedBootCore* core) {
  std::error_code ec;
  // Failure is ignored here; it shows up as the following WriteFileAtomic calls failing.
  std::filesystem::create_directories(folder, ec);
  bool ok = true;
  std::vector<uint8_t> memory = EmulatedMemoryImage(device);
  // The write comes before "&& ok", so a failed memory write does not skip the flash write.
  if (!memory.empty()) ok = WriteFileAtomic(MemoryFile(folder, name), memory) && ok;
  if (core) ok = WriteFileAtomic(FlashFile(folder, name), core->Flash()) && ok;
  return ok;
}

bool LoadEmulatedState(const std::filesystem::path& folder, const std::string& name, CommandDevice& device,
                       EmulatedBootCore* core) {
  bool restored = false;
  // Reads are capped at 1 MiB. A mismatched image is rejected inside RestoreEmulatedMemory without
  // affecting the flash step.
  if (auto bytes = ReadFileBytes(MemoryFile(folder, name), 1u << 20))
    restored = RestoreEmulatedMemory(device, *bytes) || restored;
  if (core) {
    auto& flash = core->Flash();
    // Asking for one byte more than the flash size lets an oversized file show up as a size
    // mismatch and be rejected.
    if (auto bytes = ReadFileBytes(FlashFile(folder, name), flash.size() + 1); bytes && bytes->size() == flash.size()) {
      std::copy(bytes->begin(), bytes->end(), flash.begin());
      restored = true;
    }
  }
  return restored;
}

}  // namespace merovane
