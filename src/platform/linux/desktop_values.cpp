/*
 * Converts between the profile's step values and the desktop's units with closed-form formulas.
 * Every conversion clamps its input to the valid range first, so an out-of-range value maps to the
 * nearest end instead of failing.
 */
#include "platform/linux/desktop_values.h"

#include <algorithm>
#include <cmath>

namespace merovane::desktop_values {

namespace {
int Clamp(long v, int lo, int hi) { return static_cast<int>(std::clamp<long>(v, lo, hi)); }
// A straight line from 2.5 characters per second at step 0 to 30 at step 31.
double CharsPerSecond(int rateStep) { return rateStep * 27.5 / 31.0 + 2.5; }
}  // namespace

int RepeatDelayMs(int delayStep) { return (Clamp(delayStep, 0, 3) + 1) * 250; }
int RepeatDelayStep(int ms) { return Clamp(std::lround(ms / 250.0) - 1, 0, 3); }

int RepeatIntervalMs(int rateStep) {
  // Step 31 gives 1000/30, rounded to 33 ms. Step 0 gives 1000/2.5 = 400 ms.
  return static_cast<int>(std::lround(1000.0 / CharsPerSecond(Clamp(rateStep, 0, 31))));
}
int RepeatRateStep(int intervalMs) {
  // A zero or negative interval counts as the fastest step instead of dividing by zero.
  if (intervalMs <= 0) return 31;
  double cps = 1000.0 / intervalMs;
  return Clamp(std::lround((cps - 2.5) * 31.0 / 27.5), 0, 31);
}

double LibinputSpeed(int speed) {
  speed = Clamp(speed, 1, 20);
  // Below the default the ten steps spread over -1..0, above it over 0..1.
  return speed <= 10 ? (speed - 10) / 9.0 : (speed - 10) / 10.0;
}
int SpeedFromLibinput(double value) {
  if (!std::isfinite(value)) return 10;
  value = std::clamp(value, -1.0, 1.0);
  return Clamp(std::lround(value < 0 ? value * 9.0 + 10.0 : value * 10.0 + 10.0), 1, 20);
}

double ConstantDeceleration(int speed) { return 10.0 / Clamp(speed, 1, 20); }
int SpeedFromDeceleration(double value) {
  // Non-finite or non-positive values fall back to the default 10. Otherwise 0.5 → 20 and 1.0 →
  // 10.
  if (!std::isfinite(value) || value <= 0) return 10;
  return Clamp(std::lround(10.0 / value), 1, 20);
}

bool ValidSpeed(int speed) { return speed >= 1 && speed <= 20; }
bool ValidDoubleClick(int ms) { return ms >= 200 && ms <= 900; }
bool ValidRepeatDelay(int step) { return step >= 0 && step <= 3; }
bool ValidRepeatRate(int step) { return step >= 0 && step <= 31; }

}  // namespace merovane::desktop_values
