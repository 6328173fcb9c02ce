#include "app/program.h"

#include "core/process_environment.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"

namespace merovane {

Program::Program(Runtime& runtime, ProgramOptions options)
    : runtime_(runtime),
      options_(std::move(options)),
      hid_(runtime),
      host_{runtime, hid_, update_, options_.configDir},
      catalogue_(host_),
      macros_(options_.configDir),
      lightSync_(runtime, catalogue_, options_.configDir),
      lightSyncHooks_(lightSync_) {
  lightSync_.Busy = [this] { return update_.FirmwareUpdateRunning; };
  catalogue_.DemoMode = options_.demo;
  catalogue_.ShowFirstTime = !options_.hideAtStart;
  hooks_.Add(&lightSyncHooks_);
  hooks_.Add(&firmwareUpdate_);
  catalogue_.SetHooks(&hooks_);
  // A model whose built-in firmware image is badly defined says so the way start-up failures do.
  update_.ReportFatalMessage = [this](const std::string& text) { catalogue_.ShowFatalMessage(text); };
  if (options_.programFolder.empty()) options_.programFolder = ThisProcess().ExecutableFolder();
  firmwareUpdate_.SetKeys(LoadDefaultBootloaderKeys(options_.programFolder));
}

Program::~Program() { Stop(); }

bool Program::Start() {
  // Light Sync is read before the devices exist; both files are replaced when missing or damaged.
  lightSync_.LoadLightSync();
  macros_.LoadMacroLibrary(true);
  if (!catalogue_.CreateCatalogue()) return false;
  // Macros the mouse and keyboard read from their memory join the library.
  for (int i = 0; i < catalogue_.DeviceCount; ++i) {
    TClassDevice* model = catalogue_.Model(i);
    if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(model)) mouse->SetMacroAdopter(&macroAdopter_);
    if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(model)) keyboard->SetMacroAdopter(&macroAdopter_);
  }
  hid_.OnDeviceChange = [this] { catalogue_.HidCtrlDeviceChange(); };
  hid_.OnDeviceData = [this](HidDevice& device, uint8_t reportId, const uint8_t* data, size_t size) {
    catalogue_.HidCtrlDeviceData(device, reportId, data, size);
  };
  catalogue_.Initialised = true;
  catalogue_.HidCtrlDeviceChange();
  lightSync_.StartTickTimer();
  return true;
}

void Program::Stop() {
  lightSync_.StopTickTimer();
  hid_.OnDeviceChange = nullptr;
  hid_.OnDeviceData = nullptr;
  catalogue_.Initialised = false;
  catalogue_.DestroyCatalogue();
}

}  // namespace merovane
