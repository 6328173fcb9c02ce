// Element names of the mouse's Performance page ("Tavik\skin_performance.ini").
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::tavik_performance {

// The mouse's Performance face file, in the Tavik subfolder; "\\" is one backslash.
inline constexpr char kFile[] = "Tavik\\skin_performance.ini";

// Six DPI stages. Entry i of kDpiModes and of kDpiEdits carries the same number, so "DPI3 Mode" at
// index 2 pairs with "DPI3 Edit".
inline constexpr std::array kDpiModes{"DPI1 Mode", "DPI2 Mode", "DPI3 Mode", "DPI4 Mode", "DPI5 Mode", "DPI6 Mode"};
inline constexpr std::array kDpiEdits{"DPI1 Edit", "DPI2 Edit", "DPI3 Edit", "DPI4 Edit", "DPI5 Edit", "DPI6 Edit"};
inline constexpr char kDpiLevelSelect[] = "DPI Level Select";
inline constexpr char kClickTrackBar[] = "Click TrackBar";
inline constexpr char kCursorSpeedTrackBar[] = "Cursor Speed TrackBar";
inline constexpr char kCursorAcceleration[] = "Cursor Acceleration";
inline constexpr char kReportRateTrackBar[] = "Report Rate TrackBar";
// The three lift-off choices: auto, low and high.
inline constexpr char kLiftOffAuto[] = "Sensor LiftOff Auto";
inline constexpr char kLiftOffLow[] = "Sensor LiftOff Low";
inline constexpr char kLiftOffHigh[] = "Sensor LiftOff High";
inline constexpr char kAngleSnappingTrackBar[] = "Sensor Angle Snapping TrackBar";
inline constexpr char kSurfaceCalibration[] = "Surface Calibration";
inline constexpr char kLedSim[] = "Led Sim";

inline constexpr char kDpiCaption[] = "DPI Caption";
inline constexpr char kDpiLevelSelectCaption[] = "DPI Level Select Caption";
inline constexpr char kDpiUnitCaption[] = "DPI Uint Caption";
inline constexpr char kDoubleClickCaption[] = "Double Click Caption";
inline constexpr char kCursorSpeedCaption[] = "Cursor Speed Caption";
inline constexpr char kReportRateCaption[] = "Report Rate Caption";
inline constexpr char kLiftOffCaption[] = "Sensor LiftOff Caption";
inline constexpr char kAngleSnappingCaption[] = "Sensor Angle Snapping Caption";
// Four report-rate labels in rising order, 125 to 1000.
inline constexpr std::array kReportRateLabels{"Report Rate 125 Caption", "Report Rate 250 Caption",
                                              "Report Rate 500 Caption", "Report Rate 1000 Caption"};
// End labels of the double-click and pointer-speed sliders (texts 99 "fast" and 98 "slow").
inline constexpr char kClickFastCaption[] = "Click Fast Caption";
// The two end-label pairs are listed in opposite orders: fast then slow for double-click, slow
// then fast for pointer speed. kCaptions keeps this order.
inline constexpr char kClickSlowCaption[] = "Click Slow Caption";
inline constexpr char kCursorSpeedSlowCaption[] = "Cursor Speed Slow Caption";
inline constexpr char kCursorSpeedFastCaption[] = "Cursor Speed Fast Caption";

// The eleven elements the user operates, apart from the DPI lists and the labels.
inline constexpr std::array kControls{kDpiLevelSelect, kClickTrackBar, kCursorSpeedTrackBar, kCursorAcceleration,
                                      kReportRateTrackBar, kLiftOffAuto, kLiftOffLow, kLiftOffHigh,
                                      kAngleSnappingTrackBar, kSurfaceCalibration, kLedSim};
// Twelve text elements, ending with the four slider end labels.
inline constexpr std::array kCaptions{kDpiCaption, kDpiLevelSelectCaption, kDpiUnitCaption, kDoubleClickCaption,
                                      kCursorSpeedCaption, kReportRateCaption, kLiftOffCaption,
                                      kAngleSnappingCaption, kClickFastCaption, kClickSlowCaption,
                                      kCursorSpeedSlowCaption, kCursorSpeedFastCaption};

// 6 + 6 + 11 + 12 + 4 = 39 names. The report-rate labels come last, after the other captions
// rather than among them.
inline constexpr auto kAll = Join(kDpiModes, kDpiEdits, kControls, kCaptions, kReportRateLabels);

}  // namespace merovane::skin_names::tavik_performance
