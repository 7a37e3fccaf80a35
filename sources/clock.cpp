#include "clock.h"

#include <cmath>
#include <limits>

#include "numeric.h"

double roundTempo(double bpm) { return std::round(bpm * 1000.0) * 0.001; }

Clock::Clock() {
  // Defined values before the first synchronisation: the default tempo at the default rate and
  // the grid at position 0, as a synchronisation with the host defaults would leave them.
  setTempo(kDefaultTempo);
  for (int r = 0; r < kNumRates; ++r) boundary[r] = 0.0;
  findNextBoundary();
}

void Clock::findNextBoundary() {
  double b = std::numeric_limits<double>::infinity();
  for (int r = 0; r < kNumRates; ++r)
    if (boundary[r] < b) b = boundary[r];  // a NaN boundary is never reached, so never counts
  nextBoundary = b;
}

void Clock::rearm() {
  for (int r = 0; r < kNumRates; ++r) {
    if (position >= boundary[r]) {
      boundary[r] = position + periodExact[r];
      counter[r] = period[r];
    }
  }
  findNextBoundary();
}

void Clock::setTempo(double bpm) {
  tempo = bpm;
  samplesPerBeat = (60.0 / bpm) * sampleRate;
  for (int r = 0; r < kNumRates; ++r) {
    periodExact[r] = syncRate[r] * samplesPerBeat;
    // Saturating: a faulty sample rate cannot make the conversion undefined.
    period[r] = num::toInt(std::floor(periodExact[r] + 0.5));
  }
}

void Clock::synchronize(const iplug::ITimeInfo* info) {
  static const iplug::ITimeInfo kNoInfo;
  if (!info) info = &kNoInfo;

  // A non-finite tempo, or one so small that it can only be a fault, keeps the tempo in use;
  // zero or negative means "no tempo" and counts as 120.
  double bpm = tempo;
  if (std::isfinite(info->mTempo)) {
    const double rounded = roundTempo(info->mTempo);
    if (rounded <= 0.0)
      bpm = kDefaultTempo;
    else if (rounded >= kMinTempo)
      bpm = rounded;
  }
  setTempo(bpm);

  // A non-finite PPQ position carries no position: the clock runs on as if the host had sent
  // the previous one, and lastPPQ keeps the last valid value.
  const double ppq = info->mPPQPos;
  const double ppqPosition = samplesPerBeat * ppq;
  if (!std::isfinite(ppqPosition)) return;

  if (info->mTransportIsRunning) {
    const double samplePos = info->mSamplePos;  // a host in its pre-roll reports it negative
    position = (samplePos < 0.0 && std::isfinite(samplePos)) ? samplePos : ppqPosition;
  }

  if (ppq != lastPPQ) {
    if (ppq < lastPPQ) {  // the host jumped back
      position = 0.0;
      for (int r = 0; r < kNumRates; ++r) counter[r] = period[r];
    }
    for (int r = 0; r < kNumRates; ++r) {
      // The first grid point at or after the position.
      double b = std::floor(position / periodExact[r]) * periodExact[r];
      if (b < position) b += periodExact[r];
      boundary[r] = b;
    }
    findNextBoundary();
  }
  lastPPQ = ppq;
}

void Clock::reset() {
  position = 0.0;
  for (int r = 0; r < kNumRates; ++r) counter[r] = period[r];
}
