#pragma once
// A low-frequency modulation generator: one value in -1 .. +1 per control tick, in one of six
// waveforms, running freely with a period in ticks or locked to a sync rate of the tempo clock.
//
// What the generator reads from its owner: the tempo clock and the owner's samples-per-tick count.
// setVelkaris hands it pointers to both (the plug-in passes its clock and its tick-length field);
// both live as long as the owner. Without them (the chorus's generator) sync does nothing.
#include <cstdint>

#include "random.h"

class Clock;

class MG {
 public:
  enum Waveform { kSine = 0, kTriangle, kSawDown, kSawUp, kRectangle, kSampleHold, kNumWaveforms };

  MG() = default;

  // Wires the generator to its owner's clock and tick length (samples per control tick).
  void setVelkaris(const Clock* ownerClock, const int* ownerSamplesPerTick) {
    clock = ownerClock;
    samplesPerTick = ownerSamplesPerTick;
  }
  bool hasOwner() const { return clock != nullptr && samplesPerTick != nullptr; }

  // Free-running period in ticks; the phase is carried over proportionally.
  void setPeriod(int ticks);
  void setSync(bool on);
  // One control tick.
  void update();

  // The process-wide sample-and-hold generator (every MG draws from it).
  static ParkMiller& random();
  // For tests: start the sample-and-hold sequence again from the seed at program start.
  static void resetRandom() { random().reset(); }

  double value = 0.0;  // current output; readers keep a pointer to it
  const Clock* clock = nullptr;
  const int* samplesPerTick = nullptr;
  int32_t type = kSine;
  // Period and countdown are 64-bit: synchronised, they are the clock's samples times twice the
  // tick length, which passes the int32 range for long rates at slow tempos and high rates.
  int64_t period = 1;
  int32_t requestedPeriod = 1;
  int32_t syncRateIndex = 9;  // "1/4"
  int64_t counter = 0;
  double inv = 0.0;  // 1 / (period - 1), 0 while period < 2
  double held = 0.0;
  double lastPhase = 0.0;
  bool sync = false;

 private:
  void rescaleTo(int64_t ticks);
};
