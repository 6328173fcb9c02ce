// Device-layer code that reaches up into Light Sync, a layer above it.
#include "device/class_device.h"
#include "lighting/light_sync.h"

namespace merovane {

void ProbeUpwardCall(Runtime& runtime, ModelList& models) {
  LightSync sync(runtime, models, "probe");
  sync.LoadLightSync();
}

}  // namespace merovane
