/*
 * Turns command-line words into catalogue models and profile numbers, and gives each model its
 * printable name and its device word. The device word and the model word come from the model's
 * concrete class, tested with dynamic_cast in a fixed order.
 */
#include "cli/device_words.h"

#include "cli/model_profiles.h"
#include "core/wide_text.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"

namespace merovane::cli {

std::string DeviceName(TClassDevice& device) { return Utf16ToUtf8(device.GetDisplayName()); }

std::string DeviceWord(TClassDevice& device) {
  if (dynamic_cast<TClassDeviceTavik*>(&device)) return "mouse";
  if (dynamic_cast<TClassDeviceQuorl*>(&device)) return "keyboard";
  if (dynamic_cast<TClassDeviceBrisel*>(&device)) return "hub";
  return "device";
}

namespace {

std::string ModelWord(TClassDevice& device) {
  if (dynamic_cast<TClassDeviceTavik*>(&device)) return "tavik";
  if (dynamic_cast<TClassDeviceQuorl*>(&device)) return "quorl";
  if (dynamic_cast<TClassDeviceBrisel*>(&device)) return "brisel";
  return "";
}

}  // namespace

// Tries the models in index order and returns the first one the word matches by index, device
// word, model word or the NameKey of its name. Null models are skipped. On failure, the message
// lists every model that was tried, as "mouse (NAME, 1)".
TClassDevice* FindDevice(Catalogue& catalogue, const std::string& word, std::string* message) {
  long index = -1;
  std::string key = NameKey(word);
  std::string valid;
  for (int i = 0; i < catalogue.DeviceCount; ++i) {
    TClassDevice* m = catalogue.Model(i);
    if (!m) continue;
    if ((ParseInt(word, &index) && index == i) || key == DeviceWord(*m) || key == ModelWord(*m) ||
        key == NameKey(DeviceName(*m)))
      return m;
    valid += (valid.empty() ? "" : ", ") + DeviceWord(*m) + " (" + DeviceName(*m) + ", " + std::to_string(i) + ")";
  }
  if (message) *message = "unknown device \"" + word + "\"; the devices are " + valid;
  return nullptr;
}

// Accepts 0 up to kProfileCount - 1. A sign is allowed, so "+2" gives 2, while "-1" and "x" fail.
bool ParseProfile(const std::string& word, int* profile, std::string* message) {
  long p = -1;
  if (ParseInt(word, &p) && p >= 0 && p < TClassDevice::kProfileCount) {
    *profile = static_cast<int>(p);
    return true;
  }
  if (message) *message = "no profile \"" + word + "\"; profiles are numbered 0..4";
  return false;
}

bool DeviceUsable(TClassDevice& device) {
  return device.IsConnected() && device.Ready && device.FirmwareSupported;
}

}  // namespace merovane::cli
