// Element names of the update window's two faces: the list of devices offered an update
// ("skin_update_hint.ini") and the progress face ("skin_update_exe.ini").
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::update_window {

// Each of the update window's faces has its own skin file: the device list here, the progress face
// below.
inline constexpr char kListFile[] = "skin_update_hint.ini";
inline constexpr char kProgressFile[] = "skin_update_exe.ini";

// These two names belong to both faces, so they appear in kListAll and in kProgressAll.
inline constexpr char kCaptionTitle[] = "Caption Title";
inline constexpr char kExit[] = "Exit";

// List face.
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kUpdate[] = "Update";
inline constexpr char kDownload[] = "Download";
// Ten row elements, "DeviceSel1" through "DeviceSel10", one list of the list face.
inline constexpr std::array kDeviceRows{"DeviceSel1", "DeviceSel2", "DeviceSel3", "DeviceSel4", "DeviceSel5",
                                        "DeviceSel6", "DeviceSel7", "DeviceSel8", "DeviceSel9", "DeviceSel10"};

// Progress face.
inline constexpr char kCaptionPath[] = "Caption Path";
inline constexpr char kCaptionState[] = "Caption State";
inline constexpr char kCaptionDownloadFileName[] = "Caption Download FileName";
inline constexpr char kCaptionHint[] = "Caption Hint";
inline constexpr char kClose[] = "Close";
inline constexpr char kBrowse[] = "Borwse";
inline constexpr char kLocalFileName[] = "local file name";
inline constexpr char kProgressBar[] = "ProgressBar";

// Join takes only NameList parts, so the five single names are wrapped in a NameList<5> and the
// rows in a NameList<10>; the result holds 15 names.
inline constexpr auto kListAll =
    Join(NameList<5>{kCaptionTitle, kCancel, kUpdate, kDownload, kExit}, NameList<10>(kDeviceRows));
// The progress face's ten names in a plain array. "Caption Title" and "Exit" are listed again
// because this face is its own file.
inline constexpr std::array kProgressAll{kCaptionTitle, kCaptionPath, kCaptionState, kCaptionDownloadFileName,
                                         kCaptionHint,  kClose,       kExit,         kBrowse,
                                         kLocalFileName, kProgressBar};

}  // namespace merovane::skin_names::update_window
