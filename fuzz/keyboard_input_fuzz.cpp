// The keyboard model's input report handler on arbitrary reports: first byte the report id, the
// rest its data. Whatever arrives, the device image stays within its areas (checked by the
// sanitizers) and reports that are not the keyboard's answers are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/runtime.h"
#include "device/hid_controller.h"
#include "keyboard/keyboard_device.h"

using namespace merovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  static VirtualRuntime runtime;
  static HidController hid(runtime);
  static UpdateState update;
  static DeviceHost host{runtime, hid, update, "/nonexistent/merovane-fuzz"};
  static TClassDeviceQuorl keyboard(host);
  const uint8_t id = data[0];
  const uint16_t n = static_cast<uint16_t>(size - 1);
  bool taken = keyboard.HandleInputReport(id, n ? data + 1 : nullptr, n);
  if (taken && (id != 9 || n != 63)) std::abort();
  return 0;
}
