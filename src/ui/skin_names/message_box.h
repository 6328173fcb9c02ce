// Element names of the skinned message box's two faces: the question ("skin_message.ini", with
// "Ok" and "Cancel") and the notice ("skin_message_hint.ini", "Ok" only).
#pragma once

#include <array>

namespace merovane::skin_names::message_box {

inline constexpr char kQuestionFile[] = "skin_message.ini";
inline constexpr char kNoticeFile[] = "skin_message_hint.ini";

inline constexpr char kCaptionTitle[] = "Caption Title";
inline constexpr char kCaptionMessage[] = "Caption Message";
inline constexpr char kCaptionRemark[] = "Caption Message1";
inline constexpr char kOk[] = "Ok";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kExit[] = "Exit";

inline constexpr std::array kQuestionAll{kCaptionTitle, kCaptionMessage, kCaptionRemark, kOk, kCancel, kExit};
inline constexpr std::array kNoticeAll{kCaptionTitle, kCaptionMessage, kCaptionRemark, kOk, kExit};

}  // namespace merovane::skin_names::message_box
