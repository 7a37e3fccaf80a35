#pragma once
// The tempo clock: follows the host's tempo and musical position and keeps, for each of the 20
// sync rates, a countdown in samples to the next grid point of that note length. Synchronised
// modulation generators read period[] and counter[] once per control tick.
#include <cmath>
#include <cstdint>

#include "iplug/ITimeInfo.h"
#include "labels.h"  // labelSyncRates: the names of the sync rates


// The tempo rounded to a thousandth of a beat per minute.
double roundTempo(double bpm);

class Clock {
 public:
  static constexpr int kNumRates = 20;
  // Length of each rate in quarter notes.
  static constexpr double syncRate[kNumRates] = {
      16.0, 12.0,  8.0,   6.0,    4.0,                 3.0,  2.0,   1.5,    1.3333333333333333, 1.0,
      0.75, 0.6666666666666666, 0.5, 0.375, 0.3333333333333333, 0.25, 0.1875, 0.16666666666666666,
      0.125, 0.0625};
  static constexpr double kDefaultTempo = 120.0;
  // Positive tempos below this are taken as a faulty host value (they would give grid periods
  // beyond the int32 range at high rates); the last valid tempo stays in use.
  static constexpr double kMinTempo = 1.0;

  Clock();

  // Once per block, before its samples: tempo and grid from the host's time information.
  void synchronize(const iplug::ITimeInfo* info);
  // When the host transport starts: position 0 and every countdown at its full period.
  void reset();
  // Once per sample. The countdowns run down together; the boundaries are checked only when
  // the earliest one has been reached.
  inline void tick() {
    position += 1.0;
    for (int r = 0; r < kNumRates; ++r) counter[r] = counter[r] > 0 ? counter[r] - 1 : 0;
    if (position >= nextBoundary) rearm();
  }
  // n samples at once, exactly as n calls of tick(): the countdowns run down together between
  // boundaries. A whole-numbered position (below 2^52) moves in one addition, which is then exact;
  // any other still moves one sample at a time, so that its rounding stays the same.
  inline void tick(int n) {
    while (n > 0) {
      int k = 0;
      if (std::fabs(position) < 0x1p52 &&
          static_cast<double>(static_cast<int64_t>(position)) == position) {
        // Up to the first sample at or past the boundary, never beyond: the whole part of the
        // rounded distance is at most that far (a distance just above a whole number may round
        // down to it, and the next round then takes the last sample alone).
        const double room = nextBoundary - position;
        k = room >= n ? n : (room > 1.0 ? static_cast<int>(room) : 1);
        position += k;
      } else {
        while (k < n) {
          position += 1.0;
          ++k;
          if (position >= nextBoundary) break;
        }
      }
      for (int r = 0; r < kNumRates; ++r) counter[r] = counter[r] > k ? counter[r] - k : 0;
      if (position >= nextBoundary) rearm();
      n -= k;
    }
  }

  int32_t period[kNumRates];       // length of each rate in whole samples
  int32_t counter[kNumRates] = {};  // samples left until the next grid point
  double boundary[kNumRates];      // position of the next grid point, in samples
  double periodExact[kNumRates];   // length of each rate in samples, unrounded
  double position = 0.0;           // musical position in samples
  double sampleRate = 44100.0;     // written by the shell's reset
  double samplesPerBeat = 0.0;
  double lastPPQ = -1.0;           // the host's PPQ position at the previous synchronisation
  double tempo = kDefaultTempo;    // the last valid tempo in use
  double nextBoundary = 0.0;       // the earliest of boundary[]

 private:
  void setTempo(double bpm);
  void rearm();
  void findNextBoundary();
};
