#pragma once
// The x86-64 instruction sets the hottest loops are also built for, and the features that decide
// which of them this processor runs. A loop built for a set uses the same operations in the same
// order as the baseline build (its files are compiled without fused multiply-adds), so every set
// gives the same bits: only the encoding and the registers differ.
namespace isa {

enum class Set { kBaseline, kAvx2, kAvx512 };

// What the processor offers for each set (cpuid, asked once).
bool hasAvx2();    // AVX2, FMA, BMI1, BMI2, F16C, LZCNT
bool hasAvx512();  // the above and AVX-512 F, VL, DQ, BW
bool runs(Set s);  // this processor runs builds for s
Set best();

}  // namespace isa

// Function attributes for builds of one set: exactly the features hasAvx2 / hasAvx512 check.
#define VELKARIS_TARGET_AVX2 __attribute__((target("avx2,fma,bmi,bmi2,f16c,lzcnt")))
#define VELKARIS_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma,bmi,bmi2,f16c,lzcnt")))
