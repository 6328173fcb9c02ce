// Element names of the keyboard's Performance page ("Quorl\skin_performance.ini").
#pragma once

#include <array>

namespace merovane::skin_names::quorl_performance {

// The keyboard's Performance face, in the Quorl subfolder of the skin folder; "\\" is one
// backslash.
inline constexpr char kFile[] = "Quorl\\skin_performance.ini";

inline constexpr char kKeyStdMode[] = "Key Std Mode";
inline constexpr char kKeyGameMode[] = "Key Game Mode";
inline constexpr char kKeyStdModeCaption[] = "Key Std Mode Caption";
inline constexpr char kKeyGameModeCaption[] = "Key Game Mode Caption";
inline constexpr char kKeyModeCaption[] = "Key Mode Caption";
inline constexpr char kRepeatDelay[] = "Repeat Delay";
inline constexpr char kRepeatDelayCaption[] = "Repeat Delay Caption";
inline constexpr char kRepeatSpeed[] = "Repeat Speed";
inline constexpr char kRepeatSpeedCaption[] = "Repeat Speed Caption";
inline constexpr char kRepeatDelayTest[] = "Repeat Delay Test";
// The label above the test box (text 85).
inline constexpr char kRepeatDelayTestCaption[] = "Repeat Delay Test Caption";

// A plain array of the eleven names with no Join, because nothing is merged here; class template
// argument deduction decays each char array, so the elements are const char*.
inline constexpr std::array kAll{kKeyStdMode,  kKeyGameMode,        kKeyStdModeCaption, kKeyGameModeCaption,
                                 kKeyModeCaption, kRepeatDelay,     kRepeatDelayCaption, kRepeatSpeed,
                                 kRepeatSpeedCaption, kRepeatDelayTest, kRepeatDelayTestCaption};

}  // namespace merovane::skin_names::quorl_performance
