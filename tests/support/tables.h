#pragma once
// Wave tables built in a test from a formula.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "mipmap.h"

namespace testsupport {

// Single-cycle waves as f(wave, sample) for buildTable: the saw falls from +1 to -1 over the cycle.
inline double saw(int, int i) { return 1.0 - 2.0 * i / 2048.0; }
inline double sine(int, int i) { return std::sin(2 * std::numbers::pi * i / 2048.0); }

// Builds a ready table of numWaves waves from f(wave, sample) and reports tableId (a user-slot id
// keeps the levels as built; 0..2 select the two-reading oscillator modes).
inline void buildTable(MipMap& m, int numWaves, const std::function<double(int, int)>& f,
                       unsigned tableId = 65531) {
  std::vector<double> data(static_cast<size_t>(numWaves) * 2048);
  for (int w = 0; w < numWaves; ++w)
    for (int i = 0; i < 2048; ++i) data[static_cast<size_t>(w) * 2048 + i] = f(w, i);
  m.numWaves = numWaves;
  m.numSamples = static_cast<uint32_t>(numWaves) * 2048;
  m.createFromWave(data.data());
  m.createMipMap(tableId);
}

}  // namespace testsupport
