/*
 * Deletes the user's settings in order: the program-wide files by name, then each model's own
 * files, then the folder if it is empty. The second overload builds a catalogue only to reach the
 * models.
 */
#include "app/user_data.h"

#include "app/catalogue.h"
#include "app/folders.h"
#include "core/runtime.h"
#include "device/hid_controller.h"
#include "device/update_state.h"
#include "lighting/light_sync.h"
#include "lighting/user_colours.h"
#include "macros/macro_library.h"

namespace merovane {
namespace fs = std::filesystem;

void DeleteUserData(Catalogue& catalogue, const fs::path& configFolder) {
  // Errors land in ec and are ignored, so a missing or undeletable file does not stop the rest.
  std::error_code ec;
  for (const char* name : {kMainSettingsFile, kLightSyncFile, kUserColoursFile, kMacroLibraryFile, kFolderLockFile})
    fs::remove(configFolder / name, ec);
  for (int i = 0; i < catalogue.DeviceCount; ++i)
    if (TClassDevice* m = catalogue.Model(i)) m->DeleteSettingsFiles();
  // Only an empty folder goes: anything else in it is not ours to delete.
  if (fs::is_directory(configFolder, ec) && fs::is_empty(configFolder, ec)) fs::remove(configFolder, ec);
}

void DeleteUserData(const fs::path& configFolder) {
  VirtualRuntime runtime;
  HidController hid(runtime);
  UpdateState update;
  DeviceHost host{runtime, hid, update, configFolder};
  Catalogue catalogue(host);
  if (!catalogue.CreateCatalogue()) return;
  DeleteUserData(catalogue, configFolder);
  catalogue.DestroyCatalogue();
}

}  // namespace merovane
