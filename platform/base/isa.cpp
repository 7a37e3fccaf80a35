/*
 * Detects at run time which of the builds in isa.h this processor can run. Each check queries the
 * processor once and caches the answer in a function-local static. hasAvx512 is true only when
 * hasAvx2 is. runs and best map each Set onto these checks.
 */
#include "isa.h"

#include <cpuid.h>

namespace isa {
namespace {
// F16C and LZCNT straight from CPUID: clang's __builtin_cpu_supports does not know their names.
bool hasF16cAndLzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 when a leaf is not supported, and a missing leaf counts as the feature
  // being absent.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 29))) return false;  // F16C
  return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5)) != 0;   // LZCNT (ABM)
}
}  // namespace

bool hasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && hasF16cAndLzcnt();
  }();
  return has;
}

bool hasAvx512() {
  static const bool has = hasAvx2() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512bw");
  return has;
}

bool runs(Set s) {
  switch (s) {
    case Set::kAvx512: return hasAvx512();
    case Set::kAvx2: return hasAvx2();
    case Set::kBaseline: return true;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

Set best() { return hasAvx512() ? Set::kAvx512 : (hasAvx2() ? Set::kAvx2 : Set::kBaseline); }

}  // namespace isa
