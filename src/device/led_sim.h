// The on-screen LED simulation the mouse and keyboard pages share: the live colour read from the
// device is painted at an intensity chosen by the profile's brightness byte.
#pragma once

#include <cstdint>

namespace merovane {

// Brightness 1, 2, 3, 4 → 60, 80, 100, 120; 0 → 60; above 4 → 120.
constexpr int LedSimIntensity(uint8_t brightness) {
  return brightness <= 1 ? 60 : brightness >= 4 ? 120 : 60 + 20 * (brightness - 1);
}

}  // namespace merovane
