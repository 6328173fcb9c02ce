// The keyboard's profile record from arbitrary file contents: the reader's acceptance rule, every
// accessor on whatever bytes a record holds, and the rebuild that must always leave it sealed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keyboard/keyboard_rules.h"
#include "keyboard/quorl_profile.h"

using namespace merovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool accepted = RecordValid(QuorlProfile::kFormat, std::span<const uint8_t>(data, size));
  if (accepted && size != QuorlProfile::kSize) std::abort();
  QuorlProfile p;
  std::copy_n(data, std::min(size, QuorlProfile::kSize), p.bytes.begin());
  (void)p.Name();
  (void)p.ProgramPath();
  for (size_t k = 0; k < 4; ++k) {
    (void)p.LaunchPath(k);
    (void)p.SendString(k);
  }
  for (size_t slot = 0; slot < 4; ++slot)
    for (uint8_t e = 0; e < 22; ++e) {
      (void)p.ColourIndex(e, slot);
      for (size_t i = 0; i < 8; ++i) (void)p.PaletteColour(e, slot, i);
    }
  for (unsigned code = 0; code < 256; ++code) {
    uint32_t c = 0;
    (void)p.MapColour(p.CurrentSlot(), static_cast<uint8_t>(code), &c);
  }
  (void)QuorlCurrentColour(p);
  (void)QuorlSpeedShown(p);
  (void)PaintKeyClick(p, static_cast<uint8_t>(size));
  p.RebuildDeviceArea();
  if (!RecordValid(QuorlProfile::kFormat, p.bytes) || !QuorlAreaValid(p.Settings()) || !QuorlAreaValid(p.Maps()))
    std::abort();
  return 0;
}
