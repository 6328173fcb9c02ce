// Element names and pictures of the main window's face ("skin_main.ini"): header, page tabs, the
// page area and the command elements. The window code and the skin-set check share these.
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::main_window {

inline constexpr char kFile[] = "skin_main.ini";

// Command elements, in the order whose position is the action number.
inline constexpr char kMin[] = "Min";
inline constexpr char kExit[] = "Exit";
inline constexpr char kOk[] = "Ok";
inline constexpr char kApply[] = "Apply";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kHelp[] = "Help";
inline constexpr char kWeb[] = "Web";
inline constexpr char kPagePos[] = "Page Pos";
inline constexpr char kLanguage[] = "Language";
inline constexpr char kPrevDevicePage[] = "Prev Device Page";
inline constexpr char kNextDevicePage[] = "Next Device Page";
inline constexpr char kProfileSelect[] = "Profile Select";
inline constexpr char kProfileManagement[] = "Profile Management";
inline constexpr char kUpdateTool[] = "Update Tool";
inline constexpr char kDeviceSelectPopup[] = "Device Select Popup";
inline constexpr char kResetDefault[] = "RESET DEFAULT";
inline constexpr char kReset[] = "Reset";
inline constexpr char kImport[] = "Import";
inline constexpr char kExport[] = "Export";
inline constexpr char kLightSync[] = "Light Sync";
inline constexpr char kUpdateButton[] = "Update Button";

inline constexpr std::array kCommands{kMin,          kExit,           kOk,
                                      kApply,        kCancel,         kHelp,
                                      kWeb,          kPagePos,        kLanguage,
                                      kPrevDevicePage, kNextDevicePage, kProfileSelect,
                                      kProfileManagement, kUpdateTool, kDeviceSelectPopup,
                                      kResetDefault, kReset,          kImport,
                                      kExport,       kLightSync,      kUpdateButton};

// Page tabs, one radio group.
inline constexpr std::array kPages{"Page1", "Page2", "Page3", "Page4"};

// Header texts the window fills.
inline constexpr char kDeviceCaption1[] = "Device Caption1";
inline constexpr char kDeviceCaption[] = "Device Caption";
inline constexpr char kPageCaption[] = "Page Caption";
inline constexpr char kSwFwVersion[] = "SW/FW Version";
inline constexpr char kSwVersion[] = "SW Version";
inline constexpr char kHwVersion[] = "HW Version";
inline constexpr char kDeviceImage[] = "Device Image";
inline constexpr char kNotSupportCaption[] = "Not Support Caption";

// Firmware update elements of the main face.
inline constexpr char kUpdateFwStateCaption[] = "Update FW State Caption";
inline constexpr char kUpdateFwProgressBar[] = "Update FW ProgressBar";
inline constexpr char kUpdatePathStr[] = "Update PATH str";
inline constexpr char kUpdateFwBrowse[] = "Update FW BORWSE";
inline constexpr char kUpdateFwLocalFileName[] = "Update FW local file name";

inline constexpr std::array kHeader{kDeviceCaption1, kDeviceCaption, kPageCaption, kSwFwVersion,
                                    kSwVersion,      kHwVersion,     kDeviceImage, kNotSupportCaption};
inline constexpr std::array kFirmwareUpdate{kUpdateFwStateCaption, kUpdateFwProgressBar, kUpdatePathStr,
                                            kUpdateFwBrowse, kUpdateFwLocalFileName};

// Pictures of "Update Tool": without updates (no text) and with a count (the count is its text).
inline constexpr std::array kUpdateToolPictures{"Main_UpdateToolButton_normal.bmp", "Main_UpdateToolButton_over.bmp",
                                                "Main_UpdateToolButton_down.bmp"};
inline constexpr std::array kUpdateToolCountPictures{"Main_UpdateToolButton-1_normal.bmp",
                                                     "Main_UpdateToolButton-1_over.bmp",
                                                     "Main_UpdateToolButton-1_down.bmp"};

// Every element the window looks up.
inline constexpr auto kAll = Join(kCommands, NameList<4>(kPages), kHeader, kFirmwareUpdate);

}  // namespace merovane::skin_names::main_window
