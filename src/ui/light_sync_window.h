// The Light Sync dialog ("skin_synchronize.ini") on the editor window: the effect menu, speed and
// brightness, colour mode, the device kinds that take part, and the colour chooser (standard
// grid, colour panel, red/green/blue bars and edits, nine user colours). Every change is
// previewed on the devices; Ok stores the record, applies it for good and sends the tick
// counts; any other way out gives every device its own lighting back.
#pragma once

#include <filesystem>

#include "lighting/light_sync.h"

namespace merovane {

class LiveModel;
class PageHost;
class Runtime;
class TFormEdit;

// Runs the dialog on a copy of the Light Sync record. True when confirmed; `record` then holds
// what was stored. The user colours live in `configDir`/"customDefineColor.txt".
// With `live`, the dialog holds the Light Sync record and the devices' shown profiles while it is
// open (other views' changes of them are refused) and redraws its device icons as devices come
// and go.
bool RunLightSyncDialog(TFormEdit& form, PageHost& host, LightSync& sync, Runtime& runtime,
                        const std::filesystem::path& configDir, LightSyncData& record, LiveModel* live = nullptr);

}  // namespace merovane
