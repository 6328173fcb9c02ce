// The mouse model's input report handler on arbitrary reports: status, memory answers, calibration
// status and button functions, with the device image and the records kept in their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/runtime.h"
#include "device/hid_controller.h"
#include "mouse/mouse_device.h"

using namespace merovane;

namespace {

struct CountingWindow : DeviceWindowServices {
  uint32_t last = 0;
  void EnterBusy() override {}
  void LeaveBusy() override {}
  void PostHostFunction(uint32_t wParam) override { last = wParam; }
  WindowState QueryWindowState(const TClassDevice&) override { return {}; }
};

struct Model {
  Model()
      : hid(runtime),
        host{runtime, hid, update, std::filesystem::temp_directory_path() / "mouse_input_fuzz_unused"},
        mouse(host) {
    mouse.SetWindowServices(&window);
  }
  VirtualRuntime runtime;
  HidController hid;
  UpdateState update;
  DeviceHost host;
  CountingWindow window;
  TClassDeviceTavik mouse;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Model* model = new Model();
  TClassDeviceTavik& mouse = model->mouse;
  if (size == 0) return 0;
  // Byte 0 is the report id; the rest, cut into reports of its announced lengths, is handed in.
  uint8_t reportId = data[0];
  size_t pos = 1;
  while (pos < size) {
    size_t n = std::min<size_t>(data[pos] % 70, size - pos - 1);
    const uint8_t* report = data + pos + 1;
    bool taken = mouse.HandleInputReport(reportId, n ? report : nullptr, static_cast<uint16_t>(n));
    if (taken != (reportId == 9 && n == 63)) std::abort();
    // A status that names a level makes it current, enabled and part of the image.
    if (taken && report[0] == 1 && report[2] < 6) {
      const TavikProfile& active = mouse.Profile(mouse.ActiveProfile);
      if (active.Setting(tavik_settings::kDpiLevel) != report[2] ||
          active.Setting(tavik_settings::DpiEnabled(report[2])) != 1 || mouse.DeviceImage()[1] != report[2])
        std::abort();
    }
    pos += 1 + n;
  }
  return 0;
}
