// The Light Sync values a model takes over for its own lighting, as read from the shared Light
// Sync record: effect index 0..3, speed 0..3, brightness 0..3 (0 dimmest) and the colour in host
// form. The lighting module fills it from its record and hands it to each model.
#pragma once

#include <cstdint>

namespace merovane {

struct LightSyncValues {
  uint8_t effect = 0;
  uint8_t speed = 0;
  uint8_t brightness = 0;
  uint32_t colour = 0;
};

}  // namespace merovane
