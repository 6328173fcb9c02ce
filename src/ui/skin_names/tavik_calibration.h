// Element names and step pictures of the mouse's surface calibration dialog
// ("Tavik\skin_calibration.ini").
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::tavik_calibration {

// The calibration dialog's face file, in the Tavik subfolder; "\\" is one backslash.
inline constexpr char kFile[] = "Tavik\\skin_calibration.ini";

inline constexpr char kTitle[] = "TITLE";
inline constexpr char kCaptionAttention[] = "CAPTION ATTENTION";
inline constexpr char kCaptionStep[] = "CAPTION STEP";
inline constexpr char kCaptionAttention1[] = "CAPTION ATTENTION1";
inline constexpr char kCaptionAttention2[] = "CAPTION ATTENTION2";
inline constexpr char kCaptionAttentionI1[] = "CAPTION ATTENTION_I1";
inline constexpr char kCaptionAttentionI2[] = "CAPTION ATTENTION_I2";
inline constexpr char kCaptionStep1[] = "CAPTION STEP1";
inline constexpr char kCaptionStep2[] = "CAPTION STEP2";
inline constexpr char kCaptionStep3[] = "CAPTION STEP3";
// The three step "I" names do not follow one pattern ("CAPTION STEP1_I1", then "CAPTION STEP_I2"
// and "CAPTION STEP_I3"), so each is written out rather than derived from a number.
inline constexpr char kCaptionStepI1[] = "CAPTION STEP1_I1";
inline constexpr char kCaptionStepI2[] = "CAPTION STEP_I2";
inline constexpr char kCaptionStepI3[] = "CAPTION STEP_I3";
inline constexpr char kCaptionActionHint[] = "CAPTION ACTION HINT";
inline constexpr char kCaptionResult[] = "CAPTION RESULT";
inline constexpr char kCaptionDefault[] = "CAPTION DEFAULT";
inline constexpr char kCaptionDefault1[] = "CAPTION DEFAULT1";
inline constexpr char kButtonStart[] = "BUTTON_START";
inline constexpr char kButtonDefault[] = "BUTTON_DEFAULT";
inline constexpr char kButtonComplete[] = "BUTTON_COMPLETE";
inline constexpr char kButtonCancel[] = "BUTTON_CANCEL";
inline constexpr char kButtonRetry[] = "BUTTON_RETRY";
inline constexpr char kProgressBar[] = "PROGRESS_BAR";
inline constexpr char kActionImage[] = "ACTION IMAGE";
inline constexpr char kChangeArea[] = "BUTTON_CHANGE_AREA";
inline constexpr char kExit[] = "Exit";

// Step pictures of "BUTTON_CHANGE_AREA": prefix + step word + state suffix, relative to the skin
// folder.
inline constexpr char kStepPicturePrefix[] = "Tavik\\SurfaceCalibrationBtn";
// A picture path is built as prefix + word + suffix: "P3Fail" with "_over.bmp" gives
// "Tavik\SurfaceCalibrationBtnP3Fail_over.bmp". Four words times three suffixes gives twelve
// pictures.
inline constexpr std::array kStepWords{"P1", "P2", "P3", "P3Fail"};
// Only three states (normal, over, down) are listed here, with no disable picture.
inline constexpr std::array kStepStateSuffixes{"_normal.bmp", "_over.bmp", "_down.bmp"};

// All 26 element names of the dialog. The step pictures are file names rather than element names,
// so they are not in this list.
inline constexpr std::array kAll{
    kTitle, kCaptionAttention, kCaptionStep, kCaptionAttention1, kCaptionAttention2, kCaptionAttentionI1,
    kCaptionAttentionI2, kCaptionStep1, kCaptionStep2, kCaptionStep3, kCaptionStepI1, kCaptionStepI2,
    kCaptionStepI3, kCaptionActionHint, kCaptionResult, kCaptionDefault, kCaptionDefault1, kButtonStart,
    kButtonDefault, kButtonComplete, kButtonCancel, kButtonRetry, kProgressBar, kActionImage, kChangeArea, kExit};

}  // namespace merovane::skin_names::tavik_calibration
