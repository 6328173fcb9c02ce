// The conversions between the values a profile stores (Windows-style steps) and the values the
// Linux desktop keeps: milliseconds for key repeat, libinput's -1..1 acceleration speed, the X
// server's constant deceleration. Each pair round-trips, so a value read back from the desktop
// compares equal to the profile's value it was written from and is not written again.
#pragma once

#include <optional>

namespace merovane::desktop_values {

// Key repeat delay step 0..3 ↔ 250..1000 ms.
int RepeatDelayMs(int delayStep);
int RepeatDelayStep(int ms);
// Key repeat speed step 0..31 (2.5..30 characters per second) ↔ the interval between repeats.
int RepeatIntervalMs(int rateStep);
int RepeatRateStep(int intervalMs);
// Pointer speed 1..20 (10 is the desktop's default) ↔ libinput's acceleration speed -1..1.
double LibinputSpeed(int speed);
int SpeedFromLibinput(double value);
// Pointer speed 1..20 ↔ the X server's constant deceleration of a pointer (10 → 1.0, 20 → 0.5).
double ConstantDeceleration(int speed);
int SpeedFromDeceleration(double value);

bool ValidSpeed(int speed);
bool ValidDoubleClick(int ms);
bool ValidRepeatDelay(int step);
bool ValidRepeatRate(int step);

}  // namespace merovane::desktop_values
