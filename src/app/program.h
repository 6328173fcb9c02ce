// The program-wide objects in one place: runtime, HID controller, update state, configuration
// folder and the device catalogue. Tests create as many independent programs as they like.
#pragma once

#include <filesystem>
#include <memory>

#include "app/catalogue.h"
#include "app/live_model.h"
#include "app/profile_switcher.h"
#include "app/window_watch.h"
#include "core/runtime.h"
#include "core/storage_status.h"
#include "device/desktop_services.h"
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
  // The same in two steps, for the desktop program that builds its window in between: Prepare
  // reads Light Sync and the macro library and creates the catalogue (false when it cannot be
  // created); Begin connects the controller, marks start-up finished, looks for the devices
  // already plugged in and starts the Light Sync clock.
  bool Prepare();
  void Begin();
  // Ends the program: no device event is handled any more, the models let go of their devices.
  void Stop();

  // Whether the files the program keeps reach the disk. Set Storage().OnProblem before Start to
  // hear each problem once (the configuration folder unusable, a file that could not be stored);
  // the command-line tool prints it on stderr, the window shows it. Whatever could not be stored
  // stays in memory for the rest of the run.
  StorageStatus& Storage() { return storage_; }

  // Imports a profile file into profile `profile` (-1: the shown one) of `model`: on success every
  // macro the imported buttons or keys carry joins the macro library (keeping its name where it
  // can, the entry taking the name the library gave), and the shown profile is selected again so
  // it is redrawn and previewed. False, with nothing changed, when the file is not a profile of
  // that model.
  bool ImportProfile(TClassDevice& model, int32_t profile, const std::filesystem::path& file);

  // The desktop around the program, either may be null: its services go to the models that
  // change pointer and key-repeat settings, the watcher feeds automatic profile switching.
  // Called before Start, or after it to change them. Both must outlive the program (or be
  // replaced by null before they go).
  void SetDesktop(DesktopServices* desktop, WindowWatcher* watcher);

  Runtime& runtime() { return runtime_; }
  HidController& Hid() { return hid_; }
  UpdateState& Update() { return update_; }
  DeviceHost& Host() { return host_; }
  Catalogue& Devices() { return catalogue_; }
  FirmwareUpdater& FirmwareUpdate() { return firmwareUpdate_; }
  MacroLibrary& Macros() { return macros_; }
  LightSync& Lighting() { return lightSync_; }
  // What every view changes and follows (see app/live_model.h).
  LiveModel& Live() { return live_; }
  ProfileSwitcher& Switcher() { return switcher_; }
  DesktopServices* Desktop() { return desktop_; }
  const ProgramOptions& Options() const { return options_; }

 private:
  Runtime& runtime_;
  ProgramOptions options_;
  StorageStatus storage_;
  HidController hid_;
  UpdateState update_;
  DeviceHost host_;
  Catalogue catalogue_;
  MacroLibrary macros_;
  LibraryMacroAdopter macroAdopter_{macros_};
  LightSync lightSync_;
  LightSyncHooks lightSyncHooks_;
  FirmwareUpdater firmwareUpdate_{host_, catalogue_};
  ProfileSwitcher switcher_{runtime_, catalogue_, &lightSync_};
  CatalogueHooksFan hooks_;
  LiveModel live_;
  // Plug and unplug reach every view that shows devices.
  struct DeviceEvents : CatalogueHooks {
    explicit DeviceEvents(LiveModel& live) : live(live) {}
    void SetLightSyncDeviceKinds(int32_t) override { live.Changed({ModelSubject::kDevices, nullptr, -1}); }
    LiveModel& live;
  } deviceEvents_{live_};
  DesktopServices* desktop_ = nullptr;
  WindowWatcher* watcher_ = nullptr;
  bool started_ = false;
  void GiveModelsDesktop();
};

}  // namespace merovane
