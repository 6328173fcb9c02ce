// Element names of the game profile manager ("skin_profile_manager.ini").
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::profile_manager {

// The profile manager's face file, a name relative to the skin folder like the other faces' files.
inline constexpr char kFile[] = "skin_profile_manager.ini";

inline constexpr char kCaptionTitle[] = "Caption Title";
inline constexpr char kCaptionProfileList[] = "Caption Profile List";
inline constexpr char kCaptionProfileItem[] = "Caption Profile Item";
inline constexpr char kCaptionProfileName[] = "Caption Profile Name";
inline constexpr char kCaptionHintProfileName[] = "Caption Hint Profile Name";
inline constexpr char kCaptionProfilePath[] = "Caption Profile Path";
inline constexpr char kOk[] = "Ok";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kExit[] = "Exit";
inline constexpr char kProfileApply[] = "Profile Apply";
inline constexpr char kNameEdit[] = "Profile name";
inline constexpr char kPathEdit[] = "Gaming path to executeable";
inline constexpr char kBrowser[] = "browser";
inline constexpr char kImport[] = "Import";
inline constexpr char kExport[] = "Export";

// One radio group captioned with the five names, and the partners captioned "PROFILE1".."PROFILE5".
inline constexpr std::array kProfiles{"Profile1", "Profile2", "Profile3", "Profile4", "Profile5"};
// Same order as kProfiles, so index i pairs a profile tab with its number partner: "Profile3" at
// index 2 goes with "Profile3_1".
inline constexpr std::array kProfileNumbers{"Profile1_1", "Profile2_1", "Profile3_1", "Profile4_1", "Profile5_1"};

// The fifteen fixed elements of the dialog, apart from the two five-name profile lists.
inline constexpr std::array kDialog{kCaptionTitle, kCaptionProfileList, kCaptionProfileItem, kCaptionProfileName,
                                    kCaptionHintProfileName, kCaptionProfilePath, kOk, kCancel, kExit,
                                    kProfileApply, kNameEdit, kPathEdit, kBrowser, kImport, kExport};
// Join takes only NameList parts, so the profile lists are passed as NameList<5>; the result holds
// 15 + 5 + 5 = 25 names, in the order dialog, tabs, partners.
inline constexpr auto kAll = Join(kDialog, NameList<5>(kProfiles), NameList<5>(kProfileNumbers));

}  // namespace merovane::skin_names::profile_manager
