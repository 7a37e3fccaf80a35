#pragma once
// Numeric safety shared by the engine and the platform: one saturating double -> int conversion (a
// plain cast of NaN or of an out-of-range double is undefined behaviour), the one conversion of a
// stepped value to its step, and flush-to-zero for render loops.
#include <climits>
#include <cmath>
#include <cstdint>
#include <xmmintrin.h>

namespace num {

// Truncates toward zero like (int)x, but saturates at the int range and maps NaN to nanValue.
inline int toInt(double x, int nanValue = 0) noexcept {
  if (!(x == x)) return nanValue;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

// Same, clamped to [lo, hi] (NaN gives lo).
inline int toIntClamped(double x, int lo, int hi) noexcept {
  if (!(x == x) || x <= lo) return lo;
  if (x >= hi) return hi;
  return static_cast<int>(x);
}

// std::round (halves away from zero) without the library call that baseline x86-64 makes of it.
// The same value for every finite x except that a result of zero is always +0.
inline double roundHalfAway(double x) noexcept {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52: integral already, or inf/NaN
  const double t = static_cast<double>(static_cast<int64_t>(x));
  const double f = x - t;  // exact
  return f >= 0.5 ? t + 1.0 : (f <= -0.5 ? t - 1.0 : t);
}

// A value held in whole steps (a switch, a source, a pitch, a program number) as its step: the
// nearest whole number, halves away from zero, saturating; NaN gives nanValue. Never truncation:
// hosts hand values back through float, and -1 comes back as -0.9999998.
inline int nearestInt(double x, int nanValue = 0) noexcept { return toInt(roundHalfAway(x), nanValue); }

// Same, clamped to [lo, hi] (NaN gives lo).
inline int nearestIntClamped(double x, int lo, int hi) noexcept {
  return toIntClamped(roundHalfAway(x), lo, hi);
}

// Truncates like toInt, except that a value within float precision below a whole number counts as
// that number: a rate handed back by a host through float (0.50000002 Hz for 0.5) must keep its
// period of 2000 ticks, not lose one to 1999.9999.
inline int wholeTicks(double x, int nanValue = 0) noexcept {
  const double r = roundHalfAway(x);
  return toInt(r > x && r - x <= r * 1e-6 ? r : x, nanValue);
}

// Sets flush-to-zero and denormals-are-zero for the lifetime of the object (render loops, process).
class ScopedFlushDenormals {
 public:
  ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
  unsigned int saved_;
};

}  // namespace num
