#pragma once
// Numeric safety shared by the engine: one saturating double -> int conversion (a plain cast of
// NaN or of an out-of-range double is undefined behaviour) and flush-to-zero for render loops.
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
