// The Light Sync values a keyboard or hub takes over when several devices show one effect: the
// Light Sync effect 0..3, speed 0..3, brightness 0..3 and the colour in host form. The shared
// Light Sync record fills it; each model maps the values onto its own lighting settings.
#pragma once

#include <cstdint>

namespace merovane {

struct LightSyncView {
  uint8_t effect = 0;
  uint8_t speed = 0;
  uint8_t brightness = 0;
  uint32_t colour = 0;
};

}  // namespace merovane
