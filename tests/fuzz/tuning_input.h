#pragma once
// Shared by the tuning fuzzers: the text a fuzz input stands for, and the checks on what a scale
// gives the instrument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "synth.h"
#include "tuning/tuning.h"

namespace fuzzing {

// The first byte picks one of the given heads, put before the rest, so that the search reaches the
// deeper lines of a file soon.
template <size_t N>
std::string textWithHead(const char* const (&heads)[N], const uint8_t* data, size_t size) {
  std::string text;
  if (size > 0) {
    text = heads[data[0] % N];
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  return text;
}

// The scale as pitch indices: every note must stay within the instrument's pitch range.
inline void checkPitchTable(TUN::CSingleScale& scale) {
  int32_t table[128];
  Synth::importTuning(scale, table);
  for (int n = 0; n < 128; ++n)
    if (table[n] < 0 || table[n] > 17280) std::abort();
}

}  // namespace fuzzing
