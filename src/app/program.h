// The program-wide objects in one place: runtime, HID controller, update state, configuration
// folder and the device catalogue. Tests create as many independent programs as they like.
#pragma once

#include <filesystem>
#include <memory>

#include "app/catalogue.h"
#include "core/runtime.h"
#include "device/hid_controller.h"
#include "device/update_state.h"
#include "update/firmware_update.h"
#include "lighting/light_sync.h"
#include "macros/macro_library.h"

namespace merovane {

struct ProgramOptions {
  std::filesystem::path configDir;
  bool demo = false;        // every model virtual: all listed without hardware
  bool hideAtStart = false;  // the window does not open by itself at the first device arrival
  // Where the program's shipped files are found (the bootloader key file); empty: the running
  // executable's folder.
  std::filesystem::path programFolder{};
};

class Program {
 public:
  Program(Runtime& runtime, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Creates the catalogue, connects the controller's events, marks start-up finished and looks
  // for the devices already plugged in. False when the catalogue cannot be created.
  bool Start();
  // Ends the program: no device event is handled any more, the models let go of their devices.
  void Stop();

  Runtime& runtime() { return runtime_; }
  HidController& Hid() { return hid_; }
  UpdateState& Update() { return update_; }
  DeviceHost& Host() { return host_; }
  Catalogue& Devices() { return catalogue_; }
  FirmwareUpdater& FirmwareUpdate() { return firmwareUpdate_; }
  MacroLibrary& Macros() { return macros_; }
  LightSync& Lighting() { return lightSync_; }
  const ProgramOptions& Options() const { return options_; }

 private:
  Runtime& runtime_;
  ProgramOptions options_;
  HidController hid_;
  UpdateState update_;
  DeviceHost host_;
  Catalogue catalogue_;
  MacroLibrary macros_;
  LibraryMacroAdopter macroAdopter_{macros_};
  LightSync lightSync_;
  LightSyncHooks lightSyncHooks_;
  FirmwareUpdater firmwareUpdate_{host_, catalogue_};
  CatalogueHooksFan hooks_;
};

}  // namespace merovane
