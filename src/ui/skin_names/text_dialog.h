// Element names of the text dialog's faces: the program to launch ("skin_lanuch_program.ini", the
// file name's spelling is the one the skin folder carries) and the text to type
// ("skin_send_string.ini").
#pragma once

#include <array>

namespace merovane::skin_names::text_dialog {

inline constexpr char kLaunchProgramFile[] = "skin_lanuch_program.ini";
inline constexpr char kSendStringFile[] = "skin_send_string.ini";

inline constexpr char kCaptionTitle[] = "Caption Title";
inline constexpr char kHintCaption[] = "Hint Caption";    // the prompt
inline constexpr char kHint1Caption[] = "Hint1 Caption";  // the remark
inline constexpr char kOk[] = "Ok";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kExit[] = "Exit";
inline constexpr char kPathEdit[] = "Gaming path to executeable";
inline constexpr char kBrowser[] = "browser";
// The dialog also offers its name edit here; these faces leave it out, so the empty edit stays
// hidden.
inline constexpr char kNameEdit[] = "Profile name";

inline constexpr std::array kLaunchProgramAll{kCaptionTitle, kHintCaption, kHint1Caption, kOk,
                                              kCancel,       kExit,        kPathEdit,     kBrowser};
inline constexpr std::array kSendStringAll{kCaptionTitle, kHintCaption, kHint1Caption, kOk, kCancel, kExit, kPathEdit};

}  // namespace merovane::skin_names::text_dialog
